#include <algorithm>
#include <cmath>

#include "base/number_text.h"
#include "base/text_facts.h"
#include "report/report_formats.h"

namespace braxel {

namespace {

// The screen's rules for the report, with LF line ends, into a report stream.
class TextSink : public LineSink {
 public:
  explicit TextSink(ReportStream& out) : LineSink(kPageWidth, "\n"), out_(out) {}

 protected:
  void emit(std::string_view bytes) override { out_.text() += bytes; }
  void lineEnded() override { out_.lineDone(); }

 private:
  ReportStream& out_;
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

}  // namespace

void textReport(const ReportSummary& summary, ReportStream& stream) {
  TextSink sink(stream);
  ReportOutputs out(sink, nullptr, nullptr);
  const std::string from = coveredText(summary.coveredFrom);
  const std::string to = coveredText(summary.coveredTo);
  bool first = true;
  for (const SeriesReport& series : summary.series) {
    if (!first) out.endLine();
    first = false;
    const TextLayout layout = rulesOf(summary.axis).text;
    if (layout == TextLayout::kGraph && !summary.mean()) {
      const std::string callsigns = series.selection.callsText();
      const ReportLabels labels{series.selection.direction.label, callsigns, from, to};
      writeReportLines(labels, series.counts, out);
    } else if (layout == TextLayout::kWeekGrid) {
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
}

}  // namespace braxel
