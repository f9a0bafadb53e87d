/*
 * Checks the metrics text that promReport() makes from summaries built by hand. Some tests look
 * for exact lines, which also fixes the order of the labels; others read the text back with
 * parse() and compare samples by name and label map, where order does not count. The helpers take
 * a summary by value and return the changed copy, so they can be nested. The central rule tested
 * is that reports made with different options can be collected side by side without two samples of
 * the same identity.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/report_formats.h"

namespace braxel {
namespace {

// --- the metrics -------------------------------------------------------------------------------

struct Series {
  std::string direction;
  Selection selection;
};

const Selection kAll{kBothWays, CallsignSet::kAll, {}};
const Selection kGb7{kBothWays, CallsignSet::kGb7, {}};

Selection prefix(std::string text) { return {kBothWays, CallsignSet::kPrefix, std::move(text)}; }

// A report of the series on `axis`, every bin counted once more than the one before it.
ReportSummary summaryOf(const std::vector<Series>& series, Axis axis = Axis::kHours) {
  ReportSummary summary;
  summary.axis = axis;
  summary.coveredFrom = CalendarDate{1993, 3, 1};
  summary.coveredTo = CalendarDate{1993, 3, 31};
  for (const Series& s : series) {
    BinCounts counts(axis);
    for (std::size_t bin = 0; bin < counts.bins.size(); ++bin) {
      // Bin 7 counts 7, so an expected sample can be told from its bin label alone.
      counts.bins[bin] = static_cast<std::int64_t>(bin);
      counts.total += counts.bins[bin];
    }
    counts.setPeak();
    summary.series.push_back({s.direction, s.selection, counts, {}, {}, 733535341});
  }
  return summary;
}

// Gives each bin 31 days to average over, so bin 7 becomes 7 / 31. REQUIRES: at least one series,
// as the number of bins is taken from the first.
ReportSummary withMean(ReportSummary summary) {
  summary.meanDays.assign(summary.series.front().counts.bins.size(), 31);
  return summary;
}

// The list has no rows, as promReport() reads only the number asked for and the number of distinct
// callsigns from it.
ReportSummary withTop(ReportSummary summary, int top) {
  summary.top = TopCallsigns{{}, 84, false, top};
  return summary;
}

// One sample as the exposition format means it: the metric's name and its labels (unescaped),
// whatever their order.
struct Sample {
  std::string name;
  std::map<std::string, std::string> labels;
  // Compares the name, then the labels in the map's sorted order, which lets a Sample be the key
  // of a map.
  auto operator<=>(const Sample&) const = default;
};

// The samples of a file and the HELP and TYPE lines of its metrics; a line it cannot read fails.
struct Metrics {
  std::vector<Sample> samples;
  // By metric name: its HELP and TYPE lines joined in the order met, so a family announced twice
  // gives a longer text than one announced once.
  std::map<std::string, std::string> helpAndType;
};

Metrics parse(const std::string& text) {
  Metrics metrics;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) {
      // Both prefixes are seven characters long, so the metric's name starts at 7 in either. The
      // name is left out of the stored text.
      const std::size_t name = line.find(' ', 7);
      metrics.helpAndType[line.substr(7, name - 7)] += line.substr(0, 7) + line.substr(name) + ";";
      continue;
    }
    Sample sample;
    std::size_t at = line.find('{');
    sample.name = line.substr(0, at);
    ++at;
    while (line[at] != '}') {
      const std::size_t equals = line.find('=', at);
      const std::string name = line.substr(at, equals - at);
      at = equals + 2;  // past ="
      std::string value;
      // An escaped quote is passed inside the loop, so only a bare one ends the value. Backslash
      // and n give a line feed; a backslash before another character gives that character.
      for (; line[at] != '"'; ++at) {
        if (line[at] == '\\') {
          ++at;
          value += line[at] == 'n' ? '\n' : line[at];
        } else {
          value += line[at];
        }
      }
      ++at;
      if (line[at] == ',') ++at;
      // emplace() does not replace an entry, so a label name repeated in one sample shows up here.
      EXPECT_TRUE(sample.labels.emplace(name, value).second) << "label twice: " << line;
    }
    // The loop ended on the closing brace; a blank and the value follow. The value is not kept, as
    // it is no part of a sample's identity.
    EXPECT_EQ(line[at + 1], ' ') << line;
    metrics.samples.push_back(sample);
  }
  return metrics;
}

// Puts the samples of all the reports into one map, where a second sample with the same name and
// labels fails, whether it comes from another report or the same one. Each entry differs from the
// others in axis, mean, top, series or labels, and that difference has to reach the text.
TEST(PromReportTest, FilesOfOtherOptionsNeverShareAMetricAndItsLabels) {
  const std::vector<Series> in = {{"in", kAll}};
  const std::vector<Series> inOut = {{"in", kAll}, {"out", kAll}};
  const std::vector<Series> inTwoSets = {{"in", kAll}, {"in", kGb7}};
  ReportSummary labelled = summaryOf(in);
  labelled.labels = {{"site", "GB7XYZ"}};
  const std::vector<std::pair<std::string, ReportSummary>> files = {
      {"hours", summaryOf(in)},
      {"days", summaryOf(in, Axis::kWeekdays)},
      {"dates", summaryOf(in, Axis::kDates)},
      {"hours mean", withMean(summaryOf(in))},
      {"days mean", withMean(summaryOf(in, Axis::kWeekdays))},
      {"top 5", withTop(summaryOf(in), 5)},
      {"top 10", withTop(summaryOf(in), 10)},
      {"mean, top 5", withTop(withMean(summaryOf(in)), 5)},
      {"in and out", summaryOf(inOut)},
      {"in and out, top 5", withTop(summaryOf(inOut), 5)},
      {"in of all and GB7", summaryOf(inTwoSets)},
      {"a prefix ALL", summaryOf({{"in", prefix("ALL")}})},
      {"the set and a prefix ALL", summaryOf({{"in", kAll}, {"in", prefix("ALL")}})},
      {"a label", labelled},
  };
  std::map<Sample, std::string> seen;  // each sample, and the file it came from
  std::map<std::string, std::string> helpAndType;
  for (const auto& [what, summary] : files) {
    const Metrics metrics = parse(promReport(summary));
    // Without this, a report that gave no samples would pass the checks below unnoticed.
    ASSERT_FALSE(metrics.samples.empty()) << what;
    for (const Sample& sample : metrics.samples) {
      const auto [at, added] = seen.emplace(sample, what);
      EXPECT_TRUE(added) << sample.name << " of " << what << " is also in " << at->second;
      EXPECT_TRUE(metrics.helpAndType.contains(sample.name)) << sample.name;
    }
    for (const auto& [name, lines] : metrics.helpAndType) {
      // The first report with a metric stores its HELP and TYPE; later ones must match them, as a
      // metric has one description wherever it is written.
      const auto [at, added] = helpAndType.emplace(name, lines);
      EXPECT_EQ(at->second, lines) << name << " of " << what;
    }
  }
  // Means are metrics of their own: no mean under the name of a count.
  for (const auto& [sample, what] : seen) {
    // Goes by the report's name in the table above, so a case with means needs "mean" in its name
    // and no other case may have it.
    const bool mean = what.find("mean") != std::string::npos;
    if (sample.name == "braxel_connections" || sample.name == "braxel_series_peak_connections") {
      EXPECT_FALSE(mean) << sample.name << " of " << what;
    }
    if (sample.name.ends_with("_mean_per_day")) {
      EXPECT_TRUE(mean) << sample.name << " of " << what;
    }
  }
}

TEST(PromReportTest, LabelsOfASeries) {
  const std::string one = promReport(withTop(summaryOf({{"in", kGb7}}), 5));
  // The labels stand in a fixed order: the series' own, then the bin, then those shared by the
  // whole report, here top.
  EXPECT_NE(one.find("braxel_connections{direction=\"in\",calls=\"GB7\",axis=\"hours\",bin=\"07\","
                     "top=\"5\"} 7\n"),
            std::string::npos)
      << one;
  // A metric of the whole series has the same labels but no bin.
  EXPECT_NE(one.find("braxel_series_last_connection_timestamp_seconds{direction=\"in\",calls="
                     "\"GB7\",axis=\"hours\",top=\"5\"} 733535341\n"),
            std::string::npos)
      << one;
  // 1993-03-01 and 1993-03-31 at 00:00 UTC: 8460 and 8490 days after 1970-01-01.
  EXPECT_NE(one.find("braxel_log_covered_from_timestamp_seconds{direction=\"in\",calls=\"GB7\","
                     "axis=\"hours\",top=\"5\"} 730944000\n"),
            std::string::npos);
  // The start of the last day, not its end: 8490 * 86400 = 733536000.
  EXPECT_NE(one.find("braxel_log_covered_to_timestamp_seconds{direction=\"in\",calls=\"GB7\","
                     "axis=\"hours\",top=\"5\"} 733536000\n"),
            std::string::npos);
  // The mean over 31 days of bin 7.
  const std::string mean = promReport(withMean(summaryOf({{"in", kAll}})));
  // 7 / 31 is 0.2258, written with two decimals.
  EXPECT_NE(mean.find("braxel_connections_mean_per_day{direction=\"in\",calls=\"ALL\",axis="
                      "\"hours\",bin=\"07\",mean=\"true\"} 0.23\n"),
            std::string::npos)
      << mean;

  // The short form needs directions times sets to equal the number of series: 2 * 2 = 4 in the
  // first case and 1 * 2 = 2 in the second. The third has 2 * 2 = 4 pairs but 2 series, so each is
  // listed. The star keeps a prefix ALL apart from the set ALL.
  const struct {
    std::vector<Series> series;
    std::string label;
  } lists[] = {
      {{{"in", kAll}, {"in", kGb7}, {"out", kAll}, {"out", kGb7}}, "in,out ALL,GB7"},
      {{{"both", prefix("G4")}, {"both", prefix("ALL")}}, "both G4,ALL*"},
      // Not all pairs of its directions and sets: each series.
      {{{"in", kAll}, {"out", kGb7}}, "in ALL,out GB7"},
  };
  for (const auto& list : lists) {
    const Metrics metrics = parse(promReport(summaryOf(list.series)));
    for (const Sample& sample : metrics.samples) {
      EXPECT_EQ(sample.labels.at("series"), list.label) << sample.name;
    }
  }
}

TEST(PromReportTest, TextOfPrefixesAndLabelsIsEscapedSoThatNoTwoReadAlike) {
  // The second prefix is itself the text A\x5C. Its backslash becomes \x5C, giving A\x5Cx5C, so it
  // cannot be taken for a prefix of A and one backslash, which gives A\x5C. The format's escaping
  // then doubles each backslash.
  ReportSummary summary = summaryOf({{"in", prefix("A\\,\"\x01\xC3")}, {"in", prefix("A\\x5C")}});
  summary.labels = {{"note", "say \"hi\"\\\nbye"}};
  const std::string text = promReport(summary);
  // Bytes of the prefix that are not printable ASCII, and its backslash and comma, as \xHH;
  // then the format's escapes of backslash, double quote and line feed.
  EXPECT_NE(text.find("calls=\"A\\\\x5C\\\\x2C\\\"\\\\x01\\\\xC3\""), std::string::npos) << text;
  EXPECT_NE(text.find("calls=\"A\\\\x5Cx5C\""), std::string::npos) << text;
  // A label given by the user has only the format's escapes, not \xHH, and the brace shows that it
  // comes last.
  EXPECT_NE(text.find(",note=\"say \\\"hi\\\"\\\\\\nbye\"}"), std::string::npos) << text;
  // Undoing the escapes must give back the label's text exactly.
  for (const Sample& sample : parse(text).samples) {
    EXPECT_EQ(sample.labels.at("note"), "say \"hi\"\\\nbye");
  }
}

TEST(PromReportTest, NoSampleWithoutAValueAndNoFamilyWithoutASample) {
  ReportSummary summary = summaryOf({{"in", kAll}, {"out", kAll}}, Axis::kDates);
  // Only the second series loses its time, so the family stays, with a sample for "in" alone.
  summary.series[1].lastConnection.reset();
  summary.coveredFrom.reset();
  summary.coveredTo.reset();
  const Metrics metrics = parse(promReport(summary));
  std::set<std::string> names;
  for (const Sample& sample : metrics.samples) names.insert(sample.name);
  // A calendar axis over no date has no bin.
  EXPECT_EQ(names,
            (std::set<std::string>{"braxel_series_connections", "braxel_series_peak_connections",
                                   "braxel_series_last_connection_timestamp_seconds"}));
  // The other direction: no HELP or TYPE for a metric that has no sample.
  for (const auto& [name, lines] : metrics.helpAndType) EXPECT_TRUE(names.contains(name)) << name;
  int last = 0;
  for (const Sample& sample : metrics.samples) {
    if (sample.name == "braxel_series_last_connection_timestamp_seconds") {
      ++last;
      EXPECT_EQ(sample.labels.at("direction"), "in");
    }
  }
  EXPECT_EQ(last, 1);
}

TEST(PromReportTest, LabelNames) {
  for (const char* name : {"site", "_x", "Site_2", "a"})
    EXPECT_TRUE(isMetricLabelName(name)) << name;
  // Refused in turn: empty, a digit first, a hyphen, two leading underscores, a letter outside
  // ASCII, a blank.
  for (const char* name : {"", "2site", "si-te", "__site", "sité", "a b"}) {
    EXPECT_FALSE(isMetricLabelName(name)) << name;
  }
  // The names that promReport() writes itself are told apart from free ones, since a label may
  // appear only once in a sample.
  EXPECT_TRUE(isProgramLabel("calls"));
  EXPECT_FALSE(isProgramLabel("site"));
}

}  // namespace
}  // namespace braxel
