#include "report/report_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#if defined(BRAXEL_HAVE_JSON)
#include <nlohmann/json.hpp>
#endif

#include "base/number_text.h"
#include "base/screen_safe.h"
#include "base/text_facts.h"
#include "report/svg_chart.h"

namespace braxel {

namespace {

// The screen's rules for the report, into a string with LF line ends.
class TextSink : public StringSink {
 public:
  explicit TextSink(bool terminal) : StringSink(kPageWidth, "\n"), terminal_(terminal) {}
  void printLogText(std::string_view text) override {
    printText(terminal_ ? screenSafe(text) : std::string(text));
  }

 private:
  bool terminal_;
};

std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// dd/mm/yy, as the log's date field reads rearranged; "//" for none, as the menu's report.
std::string coveredText(const std::optional<CalendarDate>& date) {
  if (!date) return "//";
  return twoDigits(date->day) + "/" + twoDigits(date->month) + "/" + twoDigits(date->year % 100);
}

std::string headingText(const SeriesReport& s) {
  return s.heading() + ". Total is" + signedNumberText(s.counts.total);
}

// A value as the reports write it: a count as it is, a mean with two decimals.
std::string valueText(double value, bool mean) {
  if (!mean) return std::to_string(static_cast<std::int64_t>(value));
  char text[40];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The largest value of a series as shown.
double peakOf(const ReportSummary& summary, const BinCounts& counts) {
  double peak = 0;
  for (std::size_t bin = 0; bin < counts.bins.size(); ++bin) {
    peak = std::max(peak, summary.valueOf(counts, bin));
  }
  return peak;
}

// The heading lines of a series' text report: what it counts with its total, the covered
// period, the peak, an empty line; and when nothing was counted, the line that says so. Returns
// the peak.
double writeHeading(const ReportSummary& summary, const SeriesReport& series, ReportOutputs& out) {
  const double peak = peakOf(summary, series.counts);
  out.printText(headingText(series));
  out.endLine();
  out.printText("Mailbox log covers ");
  out.printLogText(coveredText(summary.coveredFrom));
  out.printText(" to ");
  out.printLogText(coveredText(summary.coveredTo));
  out.printText(".");
  out.endLine();
  out.printText(summary.mean() ? "The peak mean per day is " + valueText(peak, true)
                               : "The peak number of connections is" +
                                     paddedNumberText(static_cast<std::int64_t>(peak)));
  out.endLine();
  out.endLine();
  if (peak <= 0) {
    out.printText(kNoConnectionsText);
    out.endLine();
  }
  return peak;
}

// Bins as a table that fits 80 columns: the label, the value, and a bar scaled to the peak.
void writeTable(const ReportSummary& summary, const SeriesReport& series, ReportOutputs& out) {
  const double peak = writeHeading(summary, series, out);
  if (peak <= 0) return;
  const std::vector<std::string> labels = binLabels(summary);
  constexpr int kValueWidth = 14;
  constexpr int kBarWidth = kPageWidth - 1 - 10 - kValueWidth - 2;
  std::string line;  // one buffer for every row, as a long axis has thousands
  for (std::size_t bin = 0; bin < labels.size(); ++bin) {
    const double value = summary.valueOf(series.counts, bin);
    const std::string text = valueText(value, summary.mean());
    line.assign(labels[bin]);
    line.resize(10, ' ');
    line.append(static_cast<std::size_t>(std::max<int>(0, kValueWidth - text.size())), ' ');
    line += text;
    line += "  ";
    line.append(static_cast<std::size_t>(std::lround(kBarWidth * value / peak)), 'X');
    out.printText(line);
    out.endLine();
  }
}

// The week's hours as 7 rows of 24 cells, each the tenths of the peak that its value reaches
// (1 to 9, 9 also for the peak; "." for none).
void writeWeekGrid(const ReportSummary& summary, const SeriesReport& series, ReportOutputs& out) {
  const double peak = writeHeading(summary, series, out);
  if (peak <= 0) return;
  std::string header = "    ";
  for (int hour = 0; hour < 24; ++hour) {
    header += ' ';
    header += twoDigits(hour);
  }
  out.printText(header);
  out.endLine();
  for (int day = 0; day < 7; ++day) {
    std::string row(dayNames[static_cast<std::size_t>(day + 1)]);
    row += " ";
    for (int hour = 0; hour < 24; ++hour) {
      const double value =
          summary.valueOf(series.counts, static_cast<std::size_t>(day * 24 + hour));
      const int tenths =
          value <= 0 ? 0 : std::clamp(static_cast<int>(std::ceil(9 * value / peak)), 1, 9);
      row += "  ";
      row += tenths == 0 ? '.' : static_cast<char>('0' + tenths);
    }
    out.printText(row);
    out.endLine();
  }
  out.endLine();
  out.printText("Each cell: 1 to 9 ninths of the peak (" + valueText(peak, summary.mean()) +
                "); . none.");
  out.endLine();
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// A label value of the exposition format: backslash, double quote and line feed escaped, and
// anything that is not printable ASCII as "?".
std::string promLabel(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else {
      out += code < 32 || code >= 127 ? '?' : c;
    }
  }
  return out;
}

// Days since 1970-01-01 as seconds, for a time stamp metric.
std::int64_t epochSeconds(const CalendarDate& date) { return daysFromCivil(date) * 86400LL; }

}  // namespace

std::string SeriesReport::heading() const {
  return std::string(selection.direction.label) + "mailbox connections for " +
         selection.callsText() + " callsigns";
}

double ReportSummary::valueOf(const BinCounts& counts, std::size_t bin) const {
  const auto count = static_cast<double>(counts.bins[bin]);
  if (!mean()) return count;
  return meanDays[bin] > 0 ? count / static_cast<double>(meanDays[bin]) : 0.0;
}

std::string isoDateText(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::vector<std::string> binLabels(const ReportSummary& summary) {
  std::vector<std::string> labels;
  if (summary.series.empty()) return labels;
  const BinCounts& counts = summary.series.front().counts;
  labels.reserve(counts.bins.size());
  for (std::size_t bin = 0; bin < counts.bins.size(); ++bin) {
    labels.push_back(binLabel(summary.axis, static_cast<int>(bin), counts.span));
  }
  return labels;
}

std::string textReport(const ReportSummary& summary, bool terminal) {
  TextSink sink(terminal);
  // A row a bin, of 80 columns at most, and some lines more a series.
  if (!summary.series.empty()) {
    sink.reserve(summary.series.size() * (summary.series.front().counts.bins.size() + 30) * 81);
  }
  ReportOutputs out(sink, nullptr, nullptr);
  const std::string from = coveredText(summary.coveredFrom);
  const std::string to = coveredText(summary.coveredTo);
  bool first = true;
  for (const SeriesReport& series : summary.series) {
    if (!first) out.endLine();
    first = false;
    const bool graph = summary.axis == Axis::kHours || summary.axis == Axis::kWeekdays;
    if (graph && !summary.mean()) {
      const std::string callsigns = series.selection.callsText();
      const ReportLabels labels{series.selection.direction.label, callsigns, from, to};
      writeReportLines(labels, series.counts, out);
    } else if (summary.axis == Axis::kWeekHours) {
      writeWeekGrid(summary, series, out);
    } else {
      writeTable(summary, series, out);
    }
  }
  if (summary.top) {
    if (!first) out.endLine();
    out.printText("The busiest callsigns (" + std::to_string(summary.top->distinct) +
                  " different):");
    out.endLine();
    for (const auto& [callsign, lines] : summary.top->rows) {
      std::string row = "  ";
      row += callsign;
      row.resize(12, ' ');
      const std::string count = std::to_string(lines);
      row += std::string(count.size() < 12 ? 12 - count.size() : 0, ' ') + count;
      out.printLogText(row);
      out.endLine();
    }
  }
  return sink.take();
}

std::string csvReport(const ReportSummary& summary) {
  std::string csv(binWord(summary.axis));
  if (!summary.series.empty()) {
    csv.reserve(64 + summary.series.front().counts.bins.size() * (12 + 10 * summary.series.size()));
  }
  if (summary.series.size() == 1) {
    csv += ",connections";
  } else {
    for (const SeriesReport& series : summary.series) {
      csv += ',';
      csv += series.name();
    }
  }
  csv += "\n";
  const std::vector<std::string> labels = binLabels(summary);
  for (std::size_t bin = 0; bin < labels.size(); ++bin) {
    csv += labels[bin];
    for (const SeriesReport& series : summary.series) {
      csv += ',';
      csv += valueText(summary.valueOf(series.counts, bin), summary.mean());
    }
    csv += "\n";
  }
  if (summary.top) {
    csv += "\ncallsign,connections\n";
    for (const auto& [callsign, lines] : summary.top->rows) {
      csv += callsign + "," + std::to_string(lines) + "\n";
    }
    csv += "\ndistinct callsigns," + std::to_string(summary.top->distinct) + "\n";
  }
  return csv;
}

#if defined(BRAXEL_HAVE_JSON)
namespace {

nlohmann::ordered_json isoDate(const std::optional<CalendarDate>& date) {
  if (!date) return nullptr;
  return isoDateText(*date);
}

void putSeries(nlohmann::ordered_json& json, const ReportSummary& summary,
               const SeriesReport& series, const std::vector<std::string>& labels) {
  json["total"] = series.counts.total;
  if (summary.mean()) {
    json["peak"] = peakOf(summary, series.counts);
  } else {
    json["peak"] = series.counts.peak;
  }
  nlohmann::ordered_json bins = nlohmann::ordered_json::array();
  for (std::size_t bin = 0; bin < labels.size(); ++bin) {
    nlohmann::ordered_json entry = {{"label", labels[bin]}};
    if (summary.mean()) {
      entry["count"] = std::round(summary.valueOf(series.counts, bin) * 100) / 100;
    } else {
      entry["count"] = series.counts.bins[bin];
    }
    bins.push_back(entry);
  }
  json["bins"] = bins;
}

}  // namespace

std::string jsonReport(const ReportSummary& summary) {
  nlohmann::ordered_json json;
  const std::vector<std::string> labels = binLabels(summary);
  const bool one = summary.series.size() == 1;
  if (one) {
    json["direction"] = summary.series.front().direction;
    json["calls"] = summary.series.front().selection.callsText();
  }
  json["axis"] = axisName(summary.axis);
  json["logs"] = summary.logs;
  json["from"] = isoDate(summary.from);
  json["to"] = isoDate(summary.to);
  json["covered"] = {{"from", isoDate(summary.coveredFrom)}, {"to", isoDate(summary.coveredTo)}};
  if (summary.mean()) json["mean"] = true;
  if (one) {
    putSeries(json, summary, summary.series.front(), labels);
  } else {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const SeriesReport& series : summary.series) {
      nlohmann::ordered_json entry = {{"direction", series.direction},
                                      {"calls", series.selection.callsText()}};
      putSeries(entry, summary, series, labels);
      all.push_back(entry);
    }
    json["series"] = all;
  }
  if (summary.top) {
    nlohmann::ordered_json top = nlohmann::ordered_json::array();
    for (const auto& [callsign, lines] : summary.top->rows) {
      top.push_back({{"callsign", callsign}, {"count", lines}});
    }
    json["top"] = top;
    json["distinct"] = summary.top->distinct;
  }
  // Names and callsigns that are not UTF-8 keep their place, with the replacement character.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
#endif

std::string promReport(const ReportSummary& summary) {
  const std::string axis(axisName(summary.axis));
  const auto labelsOf = [&](const SeriesReport& series) {
    return "direction=\"" + promLabel(series.direction) + "\",calls=\"" +
           promLabel(series.selection.callsText()) + "\",axis=\"" + axis + "\"";
  };
  const std::vector<std::string> bins = binLabels(summary);
  std::string out;
  out += summary.mean()
             ? "# HELP braxel_connections Mean connections per day in the mailbox log, per bin.\n"
             : "# HELP braxel_connections Connections in the mailbox log, per bin of the axis.\n";
  out += "# TYPE braxel_connections gauge\n";
  for (const SeriesReport& series : summary.series) {
    for (std::size_t bin = 0; bin < bins.size(); ++bin) {
      out += "braxel_connections{" + labelsOf(series) + ",bin=\"" + promLabel(bins[bin]) + "\"} " +
             number(summary.valueOf(series.counts, bin)) + "\n";
    }
  }
  out += "# HELP braxel_series_connections Connections of each series in the period read.\n";
  out += "# TYPE braxel_series_connections gauge\n";
  for (const SeriesReport& series : summary.series) {
    out += "braxel_series_connections{" + labelsOf(series) + "} " +
           std::to_string(series.counts.total) + "\n";
  }
  out += "# HELP braxel_series_peak_connections The largest bin of each series.\n";
  out += "# TYPE braxel_series_peak_connections gauge\n";
  for (const SeriesReport& series : summary.series) {
    out += "braxel_series_peak_connections{" + labelsOf(series) + "} " +
           number(peakOf(summary, series.counts)) + "\n";
  }
  if (summary.coveredFrom && summary.coveredTo) {
    out += "# HELP braxel_log_covered_from_timestamp_seconds Start of the first day read (UTC).\n";
    out += "# TYPE braxel_log_covered_from_timestamp_seconds gauge\n";
    out += "braxel_log_covered_from_timestamp_seconds " +
           std::to_string(epochSeconds(*summary.coveredFrom)) + "\n";
    out += "# HELP braxel_log_covered_to_timestamp_seconds Start of the last day read (UTC).\n";
    out += "# TYPE braxel_log_covered_to_timestamp_seconds gauge\n";
    out += "braxel_log_covered_to_timestamp_seconds " +
           std::to_string(epochSeconds(*summary.coveredTo)) + "\n";
  }
  if (summary.top) {
    out += "# HELP braxel_distinct_callsigns Different callsigns among the counted lines.\n";
    out += "# TYPE braxel_distinct_callsigns gauge\n";
    out += "braxel_distinct_callsigns " + std::to_string(summary.top->distinct) + "\n";
  }
  return out;
}

namespace {

std::string periodText(const ReportSummary& s) {
  if (!s.coveredFrom || !s.coveredTo) return "";
  return isoDateText(*s.coveredFrom) + " to " + isoDateText(*s.coveredTo);
}

// The heading of a picture and a page's chart, its total with thousands separators.
std::string chartHeading(const SeriesReport& s) {
  return s.heading() + ". Total is " + groupedNumberText(s.counts.total);
}

ChartStack stackOf(const ReportSummary& summary, std::string name, const BinCounts& counts) {
  ChartStack stack{std::move(name), {}};
  for (std::size_t bin = 0; bin < counts.bins.size(); ++bin) {
    stack.values.push_back(summary.valueOf(counts, bin));
  }
  return stack;
}

// The bars of a series: incoming and outgoing stacked for a series of both directions.
BarChart barChart(const ReportSummary& summary, const SeriesReport& series) {
  BarChart chart;
  chart.labels = binLabels(summary);
  if (series.incoming && series.outgoing) {
    chart.stacks.push_back(stackOf(summary, "incoming", *series.incoming));
    chart.stacks.push_back(stackOf(summary, "outgoing", *series.outgoing));
  } else {
    chart.stacks.push_back(stackOf(summary, series.direction, series.counts));
  }
  chart.means = summary.mean();
  chart.xTitle = std::string(axisTitle(summary.axis));
  chart.yTitle = summary.mean() ? "connections per day" : "connections";
  return chart;
}

}  // namespace

std::string svgReport(const ReportSummary& summary) {
  const SeriesReport& series = summary.series.front();
  BarChart chart = barChart(summary, series);
  chart.title = summary.title;
  chart.subtitle = chartHeading(series);
  chart.period = periodText(summary);
  return svgBarChart(chart, SvgFrame::kDocument);
}

}  // namespace braxel
