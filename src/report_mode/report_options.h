#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar.h"
#include "core/axis.h"
#include "core/selection.h"

namespace braxel {

enum class ReportFormat { kText, kCsv, kJson, kProm, kSvg, kHtml };

// One series as asked: the direction's name on the command line and the selection.
struct SeriesRequest {
  std::string direction;  // "in", "out" or "both"
  Selection selection;
};

// One report as asked on the command line.
struct ReportRequest {
  std::vector<SeriesRequest> series;  // the directions times the callsign sets, in that order
  bool seriesGiven = false;           // asked for, not the default
  Axis axis = Axis::kHours;
  bool mean = false;
  int top = 0;  // the busiest callsigns to show; 0 for none
  ReportFormat format = ReportFormat::kText;
  std::string output;  // empty: standard output
  std::string title = "Mailbox connections";
  std::optional<CalendarDate> from;
  std::optional<CalendarDate> to;
  std::vector<std::string> logs;  // "-" is standard input
  int threads = 0;                // 0: one per core available
  // The store of history the report is made from (the logs, if any, ingested into it first);
  // empty for a report from the logs alone.
  std::string store;
};

// What the command line of `braxel report` asked: a request, help, the version, or a usage
// error.
struct ReportArguments {
  ReportRequest request;
  bool help = false;
  bool version = false;
  std::string usageError;  // empty when the arguments were right
};

// Why `axis` may not run over `span`: its bins are more than kMostCalendarBins ("too many bins:
// 3652059 dates from 0000-01-01 to 9999-12-31; ..."); empty where it may.
std::string tooManyBins(Axis axis, const DaySpan& span);

// Parses the arguments of `braxel report`; argv[0] is "report". Options may follow the log
// names, "--" ends them; option values are taken in any case, the prefix as it is. Relative
// dates count back from `today`.
ReportArguments parseReportArguments(int argc, char** argv, const CalendarDate& today);

// The program's command (`report`) that `word` is likely a mistyping of: one at most two
// letters away (a letter added, left out, changed, or two swapped), in any case; empty when
// none is, or when `word` is a command as it stands.
std::optional<std::string> commandLike(std::string_view word);

// The program's usage text: the menu's command line, then the report mode's options with
// examples, as --help shows it. It names only the formats this build can write.
std::string usageText();

}  // namespace braxel
