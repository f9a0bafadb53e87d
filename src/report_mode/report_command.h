#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/clock.h"

namespace braxel {

enum class ReportFormat { kText, kCsv, kJson, kSvg, kHtml };

// One report as asked on the command line.
struct ReportRequest {
  std::string directionName = "both";
  Direction direction = kBothWays;
  std::string callsigns{kAllCallsigns};  // a set's name, or the prefix
  bool prefix = false;
  bool hours = true;
  ReportFormat format = ReportFormat::kText;
  std::string title = "Mailbox connections";  // of the page and the picture
  std::string output;                         // empty: standard output
  std::optional<CalendarDate> from;
  std::optional<CalendarDate> to;
  std::vector<std::string> logs;  // "-" is standard input
  int threads = 0;                // 0: one per core available
};

// What the command line of `braxel report` asked: a request, help, or a usage error.
struct ReportArguments {
  ReportRequest request;
  bool help = false;
  std::string usageError;  // empty when the arguments were right
};

// Parses the arguments of `braxel report`; argv[0] is "report".
ReportArguments parseReportArguments(int argc, char** argv);

// Makes the report: reads every log in order, counts them together, and writes the report to
// the output. Errors go to standard error as "braxel: NAME: reason". Returns the exit status:
// 0, 1 after an error, 130 after a break signal.
int runReport(const ReportRequest& request);

}  // namespace braxel
