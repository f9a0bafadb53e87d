#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/clock.h"
#include "platform/log_files.h"

namespace braxel {

enum class ReportFormat { kText, kCsv, kJson, kSvg };

// One report as asked on the command line.
struct ReportRequest {
  std::string directionName = "both";
  Direction direction = kBothWays;
  std::string callsigns{kAllCallsigns};  // a set's name, or the prefix
  bool prefix = false;
  bool hours = true;
  ReportFormat format = ReportFormat::kText;
  std::string output;  // empty: standard output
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

// How a report ended: the exit status (0; 1 after an error; 130 after a break signal) and, after
// a failure, the line for standard error, "braxel: NAME: reason".
struct ReportEnd {
  int status = 0;
  std::string errorLine;
};

// Makes the report: opens every log, reads them in order and counts them together, and writes
// the report whole to the output, all through `files`.
ReportEnd runReport(const ReportRequest& request, LogFiles& files);

}  // namespace braxel
