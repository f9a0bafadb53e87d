#include "report/report_formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/number_text.h"
#include "base/text_facts.h"
#include "base/utf8_text.h"
#include "report/json_stream.h"
#include "report/svg_chart.h"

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

// Appends `text` as a label value of the exposition format: backslash, double quote and line
// feed escaped.
void appendLabelValue(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

// A callsign set as the metrics name it: its text, each byte that is not printable ASCII, and
// each backslash and comma, as \xHH. So no two sets read alike, in `calls` or in a list, and
// the text is UTF-8.
std::string callsLabel(const Selection& selection) {
  std::string text;
  for (const char c : selection.callsText()) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code >= 127 || c == '\\' || c == ',') {
      constexpr char kDigits[] = "0123456789ABCDEF";
      text += "\\x";
      text += kDigits[code >> 4];
      text += kDigits[code & 15];
    } else {
      text += c;
    }
  }
  return text;
}

// The series of a report of more than one: "in,out ALL,GB7", its directions and its callsign
// sets in order, where the series are all of their pairs (as the command line makes them);
// else each series, "in ALL,out GB7".
std::string seriesLabel(const ReportSummary& summary) {
  std::vector<std::string> directions;
  std::vector<std::string> calls;
  for (const SeriesReport& series : summary.series) {
    const std::string set = callsLabel(series.selection);
    if (std::find(directions.begin(), directions.end(), series.direction) == directions.end()) {
      directions.push_back(series.direction);
    }
    if (std::find(calls.begin(), calls.end(), set) == calls.end()) calls.push_back(set);
  }
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ",") + part;
    return text;
  };
  if (directions.size() * calls.size() == summary.series.size()) {
    return joined(directions) + " " + joined(calls);
  }
  std::vector<std::string> each;
  for (const SeriesReport& series : summary.series) {
    each.push_back(series.direction + " " + callsLabel(series.selection));
  }
  return joined(each);
}

// The metrics as they are written: a family's HELP and TYPE before its first sample, none for a
// family of no sample.
class MetricsText {
 public:
  explicit MetricsText(std::size_t samples) { out_.reserve(samples * 128 + 1024); }

  void family(std::string_view name, std::string_view help) {
    name_ = name;
    help_ = help;
    started_ = false;
  }
  void sample(std::string_view labels, std::string_view value) {
    if (!started_) {
      started_ = true;
      out_ += "# HELP ";
      out_ += name_;
      out_ += ' ';
      out_ += help_;
      out_ += "\n# TYPE ";
      out_ += name_;
      out_ += " gauge\n";
    }
    out_ += name_;
    out_ += '{';
    out_ += labels;
    out_ += "} ";
    out_ += value;
    out_ += '\n';
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  std::string_view name_;
  std::string_view help_;
  bool started_ = false;
};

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

#if defined(BRAXEL_HAVE_JSON)
namespace {

void putDate(JsonStream& json, std::string_view name, const std::optional<CalendarDate>& date) {
  json.key(name);
  if (date) {
    json.value(isoDateText(*date));
  } else {
    json.null();
  }
}

void putSeries(JsonStream& json, const ReportSummary& summary, const SeriesReport& series,
               const std::vector<std::string>& labels) {
  json.member("total", series.counts.total);
  if (summary.mean()) {
    json.member("peak", peakOf(summary, series.counts));
  } else {
    json.member("peak", series.counts.peak);
  }
  json.key("bins");
  json.beginArray();
  for (std::size_t bin = 0; bin < labels.size(); ++bin) {
    json.beginObject();
    json.member("label", labels[bin]);
    if (summary.mean()) {
      json.member("count", std::round(summary.valueOf(series.counts, bin) * 100) / 100);
    } else {
      json.member("count", series.counts.bins[bin]);
    }
    json.endObject();
  }
  json.endArray();
}

}  // namespace

void jsonReport(const ReportSummary& summary, ReportStream& out) {
  JsonStream json(out);
  const std::vector<std::string> labels = binLabels(summary);
  const bool one = summary.series.size() == 1;
  json.beginObject();
  if (one) {
    json.member("direction", summary.series.front().direction);
    json.member("calls", summary.series.front().selection.callsText());
  }
  json.member("axis", axisName(summary.axis));
  json.key("logs");
  json.beginArray();
  for (const std::string& log : summary.logs) json.value(log);
  json.endArray();
  putDate(json, "from", summary.from);
  putDate(json, "to", summary.to);
  json.key("covered");
  json.beginObject();
  putDate(json, "from", summary.coveredFrom);
  putDate(json, "to", summary.coveredTo);
  json.endObject();
  if (summary.mean()) json.member("mean", true);
  if (one) {
    putSeries(json, summary, summary.series.front(), labels);
  } else {
    json.key("series");
    json.beginArray();
    for (const SeriesReport& series : summary.series) {
      json.beginObject();
      json.member("direction", series.direction);
      json.member("calls", series.selection.callsText());
      putSeries(json, summary, series, labels);
      json.endObject();
    }
    json.endArray();
  }
  if (summary.top) {
    json.key("top");
    json.beginArray();
    for (const auto& [callsign, lines] : summary.top->rows) {
      json.beginObject();
      json.member("callsign", callsign);
      json.member("count", lines);
      json.endObject();
    }
    json.endArray();
    json.member("distinct", summary.top->distinct);
  }
  json.endObject();
  json.finish();
}
#endif

bool isMetricLabelName(std::string_view name) {
  const auto letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  };
  if (name.empty() || !letter(name[0]) || name.starts_with("__")) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

bool isProgramLabel(std::string_view name) {
  for (std::string_view own : {"direction", "calls", "axis", "bin", "series", "top", "mean"}) {
    if (name == own) return true;
  }
  return false;
}

std::string promReport(const ReportSummary& summary) {
  // What tells this report from one of other options, after a series' own labels.
  std::string shared;
  if (summary.series.size() > 1) {
    shared += ",series=\"";
    appendLabelValue(shared, seriesLabel(summary));
    shared += '"';
  }
  if (summary.top) shared += ",top=\"" + std::to_string(summary.top->asked) + "\"";
  if (summary.mean()) shared += ",mean=\"true\"";
  for (const auto& [name, value] : summary.labels) {
    shared += "," + name + "=\"";
    appendLabelValue(shared, value);
    shared += '"';
  }
  const std::string axis(axisName(summary.axis));
  std::vector<std::string> labels;  // of each series: its own, then the shared ones
  for (const SeriesReport& series : summary.series) {
    std::string own = "direction=\"" + series.direction + "\",calls=\"";
    appendLabelValue(own, callsLabel(series.selection));
    labels.push_back(own + "\",axis=\"" + axis + "\"");
  }
  const std::vector<std::string> bins = binLabels(summary);
  const bool mean = summary.mean();
  MetricsText metrics(summary.series.size() * (bins.size() + 8));

  if (mean) {
    metrics.family("braxel_connections_mean_per_day",
                   "Mean connections per day in the mailbox log, per bin of the axis.");
  } else {
    metrics.family("braxel_connections", "Connections in the mailbox log, per bin of the axis.");
  }
  std::string sample;  // one buffer for every bin's labels, as a long axis has thousands
  for (std::size_t s = 0; s < summary.series.size(); ++s) {
    for (std::size_t bin = 0; bin < bins.size(); ++bin) {
      sample.assign(labels[s]);
      sample += ",bin=\"";
      appendLabelValue(sample, bins[bin]);
      sample += '"';
      sample += shared;
      metrics.sample(sample, number(summary.valueOf(summary.series[s].counts, bin)));
    }
  }
  for (std::string& own : labels) own += shared;
  const auto perSeries = [&](std::string_view name, std::string_view help, const auto& valueOf) {
    metrics.family(name, help);
    for (std::size_t s = 0; s < summary.series.size(); ++s) {
      const std::optional<std::string> value = valueOf(summary.series[s]);
      if (value) metrics.sample(labels[s], *value);
    }
  };
  using Value = std::optional<std::string>;
  perSeries(
      "braxel_series_connections", "Connections of each series in the period read.",
      [](const SeriesReport& series) -> Value { return std::to_string(series.counts.total); });
  perSeries(
      mean ? "braxel_series_peak_connections_mean_per_day" : "braxel_series_peak_connections",
      mean ? "The largest mean per day of a bin of each series."
           : "The largest bin of each series.",
      [&](const SeriesReport& series) -> Value { return number(peakOf(summary, series.counts)); });
  perSeries("braxel_series_last_connection_timestamp_seconds",
            "Time of the latest connection line of each series, its date and time of day read "
            "in local time.",
            [](const SeriesReport& series) -> Value {
              if (!series.lastConnection) return std::nullopt;
              return std::to_string(*series.lastConnection);
            });
  const auto covered = [&summary](const std::optional<CalendarDate>& date) {
    return [&summary, date](const SeriesReport&) -> Value {
      if (!summary.coveredFrom || !summary.coveredTo) return std::nullopt;
      return std::to_string(epochSeconds(*date));
    };
  };
  perSeries("braxel_log_covered_from_timestamp_seconds", "Start of the first day read (UTC).",
            covered(summary.coveredFrom));
  perSeries("braxel_log_covered_to_timestamp_seconds", "Start of the last day read (UTC).",
            covered(summary.coveredTo));
  if (summary.top) {
    perSeries("braxel_distinct_callsigns", "Different callsigns among the counted lines.",
              [&](const SeriesReport&) -> Value { return std::to_string(summary.top->distinct); });
  }
  return metrics.take();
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
