#include "report/report_formats.h"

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

#if defined(BRAXEL_HAVE_JSON)
nlohmann::ordered_json isoDate(const std::optional<CalendarDate>& date) {
  if (!date) return nullptr;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
  return text;
}
#endif

std::string headingText(const ReportSummary& s) {
  return s.directionLabel + "mailbox connections for " + s.callsigns + " callsigns. Total is" +
         signedNumberText(s.counts.connectionTotal);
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
  // The plot area; a bar of the peak count fills its height.
  constexpr double kLeft = 70, kRight = 780, kTop = 80, kBottom = 350;
  const std::vector<std::string> labels = binLabels(summary.hours);
  const std::vector<std::int64_t> counts = binCounts(summary);
  const std::int64_t peak = summary.counts.peakCount;
  const double slot = (kRight - kLeft) / static_cast<double>(labels.size());
  const auto yOf = [&](std::int64_t value) {
    return kBottom - (kBottom - kTop) * static_cast<double>(value) / static_cast<double>(peak);
  };

  std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 800 400\" width=\"800\" "
      "height=\"400\" font-family=\"sans-serif\">\n";
  const std::string title = svgText(headingText(summary));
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
             "\" font-size=\"" + (summary.hours ? "9" : "12") + "\" text-anchor=\"middle\">" +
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
         (summary.hours ? "hour of the day" : "day of the week") + "</text>\n";
  svg +=
      "<text x=\"18\" y=\"215\" font-size=\"12\" text-anchor=\"middle\" "
      "transform=\"rotate(-90 18 215)\">connections</text>\n";
  svg += "</svg>\n";
  return svg;
}

}  // namespace braxel
