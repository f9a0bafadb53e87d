#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/clock.h"
#include "report/report.h"

namespace braxel {

// One report as the command line makes it: the counts of one scan over one or more logs, and
// what was asked.
struct ReportSummary {
  std::string title = "Mailbox connections";  // the page's and the picture's
  std::string direction;                      // "in", "out" or "both", as asked
  std::string directionLabel;
  std::string callsigns;  // the heading's text: "ALL", "GB7", "NON-GB7" or the prefix
  bool hours = true;
  std::vector<std::string> logs;     // as named; "-" is standard input
  std::optional<CalendarDate> from;  // the date window asked for, if any
  std::optional<CalendarDate> to;
  std::optional<CalendarDate> coveredFrom;  // the earliest and latest date read, if any
  std::optional<CalendarDate> coveredTo;
  ConnectionCounts counts;
};

// The report as the menu's graph shows it on the screen, lines ended by LF. With `terminal`,
// control characters of text from the log are shown as "?".
std::string textReport(const ReportSummary& summary, bool terminal);

// `hour,connections` (or `day,connections`) and a row for each bin, lines ended by LF.
std::string csvReport(const ReportSummary& summary);

#if defined(BRAXEL_HAVE_JSON)
// One JSON object with what was asked, the covered period, the total, the peak and the bins.
std::string jsonReport(const ReportSummary& summary);
#endif

// A self-contained bar chart of the counts: an 800 x 400 picture, narrower in a narrower
// window, with no script and no outside reference.
std::string svgReport(const ReportSummary& summary);

// One self-contained HTML page: the title, the logs, the period and `madeAt`, the chart of the
// counts with a table of its bins, and the totals; or, when nothing was counted, a page that
// says so.
std::string htmlReport(const ReportSummary& summary, const std::string& madeAt);

// The label of each bin in order: "00" to "23", or "Mon" to "Sun".
std::vector<std::string> binLabels(bool hours);
// The count of each bin in the order of binLabels.
std::vector<std::int64_t> binCounts(const ReportSummary& summary);

}  // namespace braxel
