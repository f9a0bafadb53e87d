#include "report/report_formats.h"

#include <cstdio>
#if defined(BRAXEL_HAVE_JSON)
#include <nlohmann/json.hpp>
#endif

#include "base/number_text.h"
#include "base/screen_safe.h"
#include "base/text_facts.h"
#include "report/html_page.h"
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

std::string isoText(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

#if defined(BRAXEL_HAVE_JSON)
nlohmann::ordered_json isoDate(const std::optional<CalendarDate>& date) {
  if (!date) return nullptr;
  return isoText(*date);
}
#endif

// "1993-03-01 to 1993-03-30", or empty when no line had a date.
std::string periodText(const ReportSummary& s) {
  if (!s.coveredFrom || !s.coveredTo) return "";
  return isoText(*s.coveredFrom) + " to " + isoText(*s.coveredTo);
}

// A page's table of more rows than this is shown folded, as the chart's labels show its counts.
constexpr std::size_t kOpenTableRows = 12;

std::string axisTitle(bool hours) { return hours ? "hour of the day" : "day of the week"; }

// The heading of the SVG and the page, its total with thousands separators.
std::string chartHeading(const ReportSummary& s) {
  return s.directionLabel + "mailbox connections for " + s.callsigns + " callsigns. Total is " +
         groupedNumberText(s.counts.connectionTotal);
}

BarChart barChart(const ReportSummary& s, std::vector<std::string> labels) {
  BarChart chart;
  chart.labels = std::move(labels);
  ChartStack stack{s.direction, {}};
  for (std::int64_t count : binCounts(s)) stack.values.push_back(static_cast<double>(count));
  chart.stacks.push_back(std::move(stack));
  chart.xTitle = axisTitle(s.hours);
  chart.yTitle = "connections";
  return chart;
}

}  // namespace

std::vector<std::string> binLabels(bool hours) {
  std::vector<std::string> labels;
  if (hours) {
    for (int hour = 0; hour < 24; ++hour) labels.push_back(twoDigits(hour));
  } else {
    for (std::size_t day = 1; day < dayNames.size(); ++day) labels.emplace_back(dayNames[day]);
  }
  return labels;
}

std::vector<std::int64_t> binCounts(const ReportSummary& summary) {
  const ConnectionCounts& c = summary.counts;
  if (summary.hours) return {c.hourCounts.begin(), c.hourCounts.end()};
  return {c.dayCounts.begin() + 1, c.dayCounts.end()};
}

std::string textReport(const ReportSummary& summary, bool terminal) {
  TextSink sink(terminal);
  ReportOutputs out(sink, nullptr, nullptr);
  const std::string from = coveredText(summary.coveredFrom);
  const std::string to = coveredText(summary.coveredTo);
  const ReportLabels labels{summary.directionLabel, summary.callsigns, from, to, summary.hours};
  writeReportLines(labels, summary.counts, out);
  return sink.text();
}

std::string csvReport(const ReportSummary& summary) {
  std::string csv = summary.hours ? "hour,connections\n" : "day,connections\n";
  const std::vector<std::string> labels = binLabels(summary.hours);
  const std::vector<std::int64_t> counts = binCounts(summary);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    csv += labels[i] + "," + std::to_string(counts[i]) + "\n";
  }
  return csv;
}

#if defined(BRAXEL_HAVE_JSON)
std::string jsonReport(const ReportSummary& summary) {
  nlohmann::ordered_json json;
  json["direction"] = summary.direction;
  json["calls"] = summary.callsigns;
  json["axis"] = summary.hours ? "hours" : "days";
  json["logs"] = summary.logs;
  json["from"] = isoDate(summary.from);
  json["to"] = isoDate(summary.to);
  json["covered"] = {{"from", isoDate(summary.coveredFrom)}, {"to", isoDate(summary.coveredTo)}};
  json["total"] = summary.counts.connectionTotal;
  json["peak"] = summary.counts.peakCount;
  nlohmann::ordered_json bins = nlohmann::ordered_json::array();
  const std::vector<std::string> labels = binLabels(summary.hours);
  const std::vector<std::int64_t> counts = binCounts(summary);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    bins.push_back({{"label", labels[i]}, {"count", counts[i]}});
  }
  json["bins"] = bins;
  // Names and callsigns that are not UTF-8 keep their place, with the replacement character.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
#endif

std::string svgReport(const ReportSummary& summary) {
  BarChart chart = barChart(summary, binLabels(summary.hours));
  chart.title = summary.title;
  chart.subtitle = chartHeading(summary);
  chart.period = periodText(summary);
  return svgBarChart(chart, SvgFrame::kDocument);
}

std::string htmlReport(const ReportSummary& summary, const std::string& madeAt) {
  ReportPage page;
  page.title = summary.title;
  page.logs = summary.logs;
  page.period = periodText(summary);
  page.madeAt = madeAt;
  page.noConnections = summary.counts.connectionTotal == 0;
  if (page.noConnections) return htmlPage(page);

  const std::vector<std::string> labels = binLabels(summary.hours);
  BarChart chart = barChart(summary, labels);
  chart.title = chartHeading(summary);
  PageTable bins{summary.directionLabel + "connections per " + axisTitle(summary.hours),
                 {summary.hours ? "hour" : "day", "connections"},
                 {}};
  const std::vector<std::int64_t> counts = binCounts(summary);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    bins.rows.push_back({labels[i], groupedNumberText(counts[i])});
  }
  bins.folded = bins.rows.size() > kOpenTableRows;
  page.sections.push_back({"Connections per " + axisTitle(summary.hours),
                           chart.title + ".",
                           svgBarChart(chart, SvgFrame::kWide),
                           svgBarChart(chart, SvgFrame::kNarrow),
                           {std::move(bins)}});
  PageTable totals{"Connections counted", {"direction", "callsigns", "total", "peak"}, {}, 2};
  totals.rows.push_back({summary.direction, summary.callsigns,
                         groupedNumberText(summary.counts.connectionTotal),
                         groupedNumberText(summary.counts.peakCount)});
  page.sections.push_back({"Totals", "", "", "", {std::move(totals)}});
  return htmlPage(page);
}

}  // namespace braxel
