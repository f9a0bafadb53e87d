#pragma once

#include "report_mode/report_options.h"

namespace braxel {

// Makes the report: reads every log in order, counts them together in one pass, and writes the
// report to the output. Errors go to standard error as "braxel: NAME: reason". Returns the
// exit status: 0, 1 after an error, 130 after a break signal.
int runReport(const ReportRequest& request);

}  // namespace braxel
