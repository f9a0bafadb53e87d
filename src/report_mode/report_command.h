#pragma once

#include <string>

#include "platform/platform.h"
#include "report_mode/report_options.h"

namespace braxel {

// How a report ended: the exit status (0; 1 after an error; 2 after a usage error that only the
// logs' dates show; 130 after a break signal) and, after a failure, the line for standard
// error, "braxel: NAME: reason".
struct ReportEnd {
  int status = 0;
  std::string errorLine;
};

// Makes the report: identifies every log, then opens and reads them one at a time in order and
// counts them together in one pass (on a thread for each of the host's processors unless the
// request says how many), and writes the report whole to the output, all through `platform`:
// its files, its host's break, its clock for a page's time of making. A log that holds lines
// but no connection line is told in a warning on stderr.
ReportEnd runReport(const ReportRequest& request, Platform& platform);

}  // namespace braxel
