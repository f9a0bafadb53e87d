/*
 * Turns a report summary into one SVG bar chart. svgReport takes the first series only: barChart
 * makes its counts into stacks of values with labels and axis titles, then the texts above the
 * chart are added and svgBarChart renders it. Bar heights come from the summary's valueOf, so
 * counts and means take the same path.
 */
#include "base/number_text.h"
#include "report/report_formats.h"
#include "report/svg_chart.h"

namespace braxel {

namespace {

std::string periodText(const ReportSummary& s) {
  // Both ends or nothing, as each optional is dereferenced below.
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
  // summaryOn fills the two parts only when asked to stack; without both, the series' own counts
  // make a single stack.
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
  // There must be at least one series, as front() of an empty vector is undefined.
  const SeriesReport& series = summary.series.front();
  BarChart chart = barChart(summary, series);
  chart.title = summary.title;
  chart.subtitle = chartHeading(series);
  chart.period = periodText(summary);
  return svgBarChart(chart, SvgFrame::kDocument);
}

}  // namespace braxel
