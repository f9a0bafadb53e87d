#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bin_counts.h"
#include "core/selection.h"
#include "platform/clock.h"
#include "report/report.h"
#include "report/report_stream.h"

namespace braxel {

// One series of a report: what it counts, as asked, and its counts.
struct SeriesReport {
  std::string direction;  // "in", "out" or "both"
  Selection selection;
  BinCounts counts;
  // With -d both on a picture: the incoming and the outgoing part, drawn stacked.
  std::optional<BinCounts> incoming;
  std::optional<BinCounts> outgoing;
  // For the metrics: the Unix time of its latest connection line, if any was dated.
  std::optional<std::int64_t> lastConnection;

  // "in ALL", "both GB7": the series' name in a CSV header or a picture's legend.
  std::string name() const { return direction + " " + selection.callsText(); }
  // "Incoming mailbox connections for ALL callsigns"
  std::string heading() const;
};

// The busiest callsigns and the number of different ones among the counted lines.
struct TopCallsigns {
  std::vector<std::pair<std::string, std::int64_t>> rows;  // most first
  std::size_t distinct = 0;
  // More callsigns than are told apart: no rows, and `distinct` is that bound. A page says so;
  // the other formats never get here (the report is an error).
  bool tooMany = false;
  int asked = 0;  // the N of --top
};

// A report as the command line makes it: the counts of one scan over one or more logs, and what
// was asked.
struct ReportSummary {
  Axis axis = Axis::kHours;
  std::vector<std::string> logs;     // as named; "-" is standard input
  std::optional<CalendarDate> from;  // the date window asked for, if any
  std::optional<CalendarDate> to;
  std::optional<CalendarDate> coveredFrom;  // the earliest and latest date read, if any
  std::optional<CalendarDate> coveredTo;
  std::vector<SeriesReport> series;  // one or more, each on `axis`
  // With --mean: the number of days each bin's count is spread over (the same for every series).
  std::vector<std::int64_t> meanDays;
  std::optional<TopCallsigns> top;
  std::string title = "Mailbox connections";  // of a page or a picture
  std::string madeAt;                         // local time the report was made, for a page
  // The user's labels of every metric, names and values, in order.
  std::vector<std::pair<std::string, std::string>> labels;

  bool mean() const { return !meanDays.empty(); }
  // Bin `bin` of a series as shown: the count, or with --mean the mean per day.
  double valueOf(const BinCounts& counts, std::size_t bin) const;
};

// Each renderer below is a file of its own (text_report.cpp, csv_report.cpp, json_report.cpp,
// prom_report.cpp, svg_report.cpp); the page is htmlReport in report_page.h.

// The report as the menu's graph shows it on the screen, lines ended by LF, one after the other
// for several series; an axis whose bins do not fit the graph, and any mean, as a table with
// bars; the week-hours as a grid of 7 days x 24 hours. Its bytes from the log and the command
// line are as they are: a terminal is shown them safe where the report is written.
void textReport(const ReportSummary& summary, ReportStream& out);

// One table in the form of RFC 4180, lines ended by LF, with one header line. Without the
// busiest callsigns: the bin column (`hour`, `day`, `date`, ...) and a column a series
// (`hour,connections` for one series), a row a bin. With them, they alone:
// `rank,callsign,connections,distinct`, a row a callsign, the number of different callsigns the
// same in every row. Fields from the log or the command line are well-formed UTF-8 (each
// unreadable character as U+FFFD), quoted where they hold a comma, a double quote or a line end.
void csvReport(const ReportSummary& summary, ReportStream& out);

#if defined(BRAXEL_HAVE_JSON)
// One JSON object with what was asked, the covered period, and the total, the peak and the bins
// of the series (of the one series at the top level), as the JSON library prints a document with
// an indent of 2, written as it is made.
void jsonReport(const ReportSummary& summary, ReportStream& out);
#endif

// The metrics in the text exposition format of a monitoring system's textfile collector. The
// files of any two reports of other options (series, axis, --mean, --top) never hold the same
// metric with the same labels, and a metric's HELP and TYPE read the same in every file, so
// that such files may share a collector's directory. Each sample of a series is labelled
// direction, calls and axis (and bin for a bin); then, where the report has them, series (the
// series of a report of more than one: "in,out ALL,GB7", the directions and the callsign sets
// in order, else each series), top (the N of --top) and mean ("true"); then the user's labels
// in order. The means have metrics of their own. A callsign set's bytes other than printable
// ASCII, and its backslashes and commas, read \xHH.
std::string promReport(const ReportSummary& summary);

// Whether `name` may be a label's name in the metrics: a letter or _, then letters, digits and
// _, not __ first (names kept for the monitoring system).
bool isMetricLabelName(std::string_view name);
// Whether promReport writes a label of that name of its own.
bool isProgramLabel(std::string_view name);

// A self-contained bar chart of the first series (incoming and outgoing stacked for both
// directions): an 800 x 400 picture, narrower in a narrower window, with no script and no
// outside reference.
std::string svgReport(const ReportSummary& summary);

// The label of each bin of the summary's axis, in order.
std::vector<std::string> binLabels(const ReportSummary& summary);

// A date as YYYY-MM-DD.
std::string isoDateText(const CalendarDate& date);

// A value as the reports write it: a count as it is, a mean with two decimals.
std::string valueText(double value, bool mean);
// The largest value of a series as shown (with --mean, the largest mean).
double peakOf(const ReportSummary& summary, const BinCounts& counts);

}  // namespace braxel
