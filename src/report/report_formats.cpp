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

// The word for one bin of the axis, for a CSV header.
std::string_view binWord(Axis axis) {
  switch (axis) {
    case Axis::kHours:
      return "hour";
    case Axis::kWeekdays:
      return "day";
    case Axis::kDates:
      return "date";
    case Axis::kWeeks:
      return "week";
    case Axis::kMonths:
      return "month";
    case Axis::kWeekHours:
      return "week-hour";
  }
  return "bin";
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
// period, the peak, an empty line.
void writeHeading(const ReportSummary& summary, const SeriesReport& series, double peak,
                  ReportOutputs& out) {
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
}

// Bins as a table that fits 80 columns: the label, the value, and a bar scaled to the peak.
void writeTable(const ReportSummary& summary, const SeriesReport& series, ReportOutputs& out) {
  const double peak = peakOf(summary, series.counts);
  writeHeading(summary, series, peak, out);
  if (peak <= 0) {
    out.printText("Can't draw graph as no connections found!");
    out.endLine();
    return;
  }
  const std::vector<std::string> labels = binLabels(summary);
  constexpr int kValueWidth = 14;
  constexpr int kBarWidth = kPageWidth - 1 - 10 - kValueWidth - 2;
  for (std::size_t bin = 0; bin < labels.size(); ++bin) {
    const double value = summary.valueOf(series.counts, bin);
    std::string text = valueText(value, summary.mean());
    std::string line = labels[bin];
    line.resize(10, ' ');
    line +=
        std::string(static_cast<std::size_t>(std::max<int>(0, kValueWidth - text.size())), ' ') +
        text + "  " +
        std::string(static_cast<std::size_t>(std::lround(kBarWidth * value / peak)), 'X');
    out.printText(line);
    out.endLine();
  }
}

// The week's hours as 7 rows of 24 cells, each the tenths of the peak that its value reaches
// (1 to 9, 9 also for the peak; "." for none).
void writeWeekGrid(const ReportSummary& summary, const SeriesReport& series, ReportOutputs& out) {
  const double peak = peakOf(summary, series.counts);
  writeHeading(summary, series, peak, out);
  if (peak <= 0) {
    out.printText("Can't draw graph as no connections found!");
    out.endLine();
    return;
  }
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

// Text for an SVG document: markup characters as references, and anything that is not
// printable ASCII as "?", so the document stays well-formed whatever a name holds.
std::string svgText(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += code < 32 || code >= 127 ? '?' : c;
    }
  }
  return out;
}

// A step of 1, 2 or 5 times a power of ten that gives at most five gridlines up to `peak`.
std::int64_t gridStep(std::int64_t peak) {
  std::int64_t step = 1;
  for (;;) {
    for (std::int64_t factor : {1, 2, 5}) {
      if (peak / (step * factor) <= 5) return step * factor;
    }
    step *= 10;
  }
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
  for (std::size_t bin = 0; bin < counts.bins.size(); ++bin) {
    labels.push_back(binLabel(summary.axis, static_cast<int>(bin), counts.span));
  }
  return labels;
}

std::string textReport(const ReportSummary& summary, bool terminal) {
  TextSink sink(terminal);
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
  return sink.text();
}

std::string csvReport(const ReportSummary& summary) {
  std::string csv(binWord(summary.axis));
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

std::string svgReport(const ReportSummary& summary) {
  // The plot area; a bar of the peak count fills its height.
  constexpr double kLeft = 70, kRight = 780, kTop = 80, kBottom = 350;
  const SeriesReport& series = summary.series.front();
  const std::vector<std::string> labels = binLabels(summary);
  const std::vector<std::int64_t>& counts = series.counts.bins;
  const std::int64_t peak = series.counts.peak;
  const bool hours = summary.axis == Axis::kHours;
  const double slot = (kRight - kLeft) / static_cast<double>(labels.size());
  const auto yOf = [&](std::int64_t value) {
    return kBottom - (kBottom - kTop) * static_cast<double>(value) / static_cast<double>(peak);
  };

  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 800 400\" width=\"800\" "
      "height=\"400\" font-family=\"sans-serif\">\n";
  const std::string title = svgText(headingText(series));
  svg += "<title>" + title + "</title>\n";
  svg += "<rect x=\"0\" y=\"0\" width=\"800\" height=\"400\" fill=\"#ffffff\"/>\n";
  svg += "<text x=\"400\" y=\"28\" font-size=\"17\" text-anchor=\"middle\">" + title + "</text>\n";
  svg += "<text x=\"400\" y=\"52\" font-size=\"13\" text-anchor=\"middle\">Mailbox log covers " +
         coveredText(summary.coveredFrom) + " to " + coveredText(summary.coveredTo) + ".</text>\n";
  if (peak > 0) {
    const std::int64_t step = gridStep(peak);
    for (std::int64_t value = 0; value <= peak; value += step) {
      const std::string y = number(yOf(value));
      svg += "<line x1=\"" + number(kLeft) + "\" y1=\"" + y + "\" x2=\"" + number(kRight) +
             "\" y2=\"" + y + "\" stroke=\"#999999\" stroke-width=\"1\"" +
             (value == 0 ? "" : " stroke-dasharray=\"4 3\"") + "/>\n";
      svg += "<text x=\"" + number(kLeft - 6) + "\" y=\"" + number(yOf(value) + 4) +
             "\" font-size=\"11\" text-anchor=\"end\">" + std::to_string(value) + "</text>\n";
    }
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const double x = kLeft + slot * static_cast<double>(i) + slot * 0.15;
      const double top = yOf(counts[i]);
      if (counts[i] > 0) {
        svg += "<rect x=\"" + number(x) + "\" y=\"" + number(top) + "\" width=\"" +
               number(slot * 0.7) + "\" height=\"" + number(kBottom - top) +
               "\" fill=\"#404040\"/>\n";
      }
      svg += "<text x=\"" + number(x + slot * 0.35) + "\" y=\"" + number(top - 4) +
             "\" font-size=\"" + (hours ? "9" : "12") + "\" text-anchor=\"middle\">" +
             std::to_string(counts[i]) + "</text>\n";
    }
  } else {
    svg += "<line x1=\"70\" y1=\"350\" x2=\"780\" y2=\"350\" stroke=\"#999999\"/>\n";
    svg +=
        "<text x=\"400\" y=\"215\" font-size=\"15\" text-anchor=\"middle\">"
        "Can&apos;t draw graph as no connections found!</text>\n";
  }
  svg += "<line x1=\"70\" y1=\"80\" x2=\"70\" y2=\"350\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
  for (std::size_t i = 0; i < labels.size(); ++i) {
    svg += "<text x=\"" + number(kLeft + slot * (static_cast<double>(i) + 0.5)) +
           "\" y=\"367\" font-size=\"12\" text-anchor=\"middle\">" + labels[i] + "</text>\n";
  }
  svg += std::string("<text x=\"425\" y=\"392\" font-size=\"12\" text-anchor=\"middle\">") +
         (hours ? "hour of the day" : "day of the week") + "</text>\n";
  svg +=
      "<text x=\"18\" y=\"215\" font-size=\"12\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 18 215)\">connections</text>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace braxel
