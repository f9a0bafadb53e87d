#include "base/utf8_text.h"
#include "report/report_formats.h"

namespace braxel {

namespace {

// A field from the log or the command line as RFC 4180 writes it: in double quotes, each of its
// own doubled, where it holds a comma, a double quote or a line end; as well-formed UTF-8, so
// that a reader that decodes it takes it as it is.
void appendCsvField(std::string& csv, std::string_view field) {
  const std::string text = validUtf8(field);
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    csv += text;
    return;
  }
  csv += '"';
  for (char c : text) {
    if (c == '"') csv += '"';
    csv += c;
  }
  csv += '"';
}

// The busiest callsigns as a table of their own, with the number of different callsigns in a
// column, so that the file stays one table.
void csvTopReport(const TopCallsigns& top, ReportStream& out) {
  std::string& csv = out.text();
  csv += "rank,callsign,connections,distinct\n";
  const std::string distinct = std::to_string(top.distinct);
  for (std::size_t row = 0; row < top.rows.size(); ++row) {
    csv += std::to_string(row + 1);
    csv += ',';
    appendCsvField(csv, top.rows[row].first);
    csv += ',';
    csv += std::to_string(top.rows[row].second);
    csv += ',';
    csv += distinct;
    csv += '\n';
    out.lineDone();
  }
}

}  // namespace

void csvReport(const ReportSummary& summary, ReportStream& out) {
  if (summary.top) {
    csvTopReport(*summary.top, out);
    return;
  }
  std::string& csv = out.text();
  csv += binWord(summary.axis);
  if (summary.series.size() == 1) {
    csv += ",connections";
  } else {
    for (const SeriesReport& series : summary.series) {
      csv += ',';
      appendCsvField(csv, series.name());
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
    out.lineDone();
  }
}

}  // namespace braxel
