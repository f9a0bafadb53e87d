#include <algorithm>
#include <cstdio>

#include "report/report_formats.h"

namespace braxel {

namespace {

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

}  // namespace braxel
