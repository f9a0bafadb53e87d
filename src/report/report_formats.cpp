/*
 * Turns a summary's bins into the values and short texts that reports print. A value is a plain
 * count or a mean per day, as valueOf decides, and peakOf reads through it so that a peak is in
 * the same unit as the values shown.
 */
#include "report/report_formats.h"

#include <algorithm>
#include <cstdio>

namespace braxel {

std::string valueText(double value, bool mean) {
  if (!mean) return std::to_string(static_cast<std::int64_t>(value));
  char text[40];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

double peakOf(const ReportSummary& summary, const BinCounts& counts) {
  double peak = 0;
  for (std::size_t bin = 0; bin < counts.bins.size(); ++bin) {
    peak = std::max(peak, summary.valueOf(counts, bin));
  }
  return peak;
}

std::string SeriesReport::heading() const {
  return std::string(selection.direction.label) + "mailbox connections for " +
         selection.callsText() + " callsigns";
}

double ReportSummary::valueOf(const BinCounts& counts, std::size_t bin) const {
  const auto count = static_cast<double>(counts.bins[bin]);
  if (!mean()) return count;
  // A bin spread over no days reads 0 instead of dividing by zero; 2 connections over 3 days give
  // 0.666..., which valueText writes as 0.67.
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
  // All series share one axis, so the bins of the first one label them all.
  const BinCounts& counts = summary.series.front().counts;
  labels.reserve(counts.bins.size());
  for (std::size_t bin = 0; bin < counts.bins.size(); ++bin) {
    labels.push_back(binLabel(summary.axis, static_cast<int>(bin), counts.span));
  }
  return labels;
}

}  // namespace braxel
