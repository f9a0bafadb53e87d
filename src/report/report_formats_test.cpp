/*
 * Checks the layout and values of the JSON report, and that long text, CSV and JSON reports leave
 * the stream in bounded parts. Small builders make the summaries by hand, with no log read; each
 * is rendered through a ReportStream whose callback checks the parts and joins them again. The
 * JSON cases compare the joined text with the library's own print, then read single values out of
 * it.
 */
#include "report/report_formats.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace braxel {
namespace {

using Json = nlohmann::ordered_json;

SeriesReport series(std::string direction, Selection selection, BinCounts counts) {
  // Bins filled by hand carry no peak or total yet, so both are set before the counts are moved
  // into the result. The sum is added to the total already there, which must therefore come in as
  // zero.
  counts.setPeak();
  for (std::int64_t count : counts.bins) counts.total += count;
  return {std::move(direction), std::move(selection), std::move(counts),
          std::nullopt,         std::nullopt,         std::nullopt};
}

BinCounts hours(std::initializer_list<std::pair<int, std::int64_t>> counts) {
  BinCounts bins(Axis::kHours);
  for (const auto& [hour, count] : counts) bins.bins[static_cast<std::size_t>(hour)] = count;
  return bins;
}

// A report's parts as `write` hands them on, each checked to end at a line end and to hold
// little more than a part's size.
template <typename Write>
std::string parts(const ReportSummary& summary, Write write) {
  std::string whole;
  ReportStream stream([&](std::string_view part) {
    EXPECT_TRUE(part.ends_with('\n')) << "a part ends inside a line";
    EXPECT_LE(part.size(), ReportStream::kPartSize + 1024) << "a part of most of the report";
    whole += part;
  });
  write(summary, stream);
  // The stream has to be finished before `whole` is read, as the last text may still wait for its
  // part to fill.
  stream.finish();
  return whole;
}

ReportSummary oneSeries() {
  ReportSummary summary;
  summary.logs = {"LOG.0", "-"};
  summary.coveredFrom = CalendarDate{1993, 3, 1};
  summary.coveredTo = CalendarDate{1993, 3, 31};
  summary.series.push_back(
      series("in", {kIncoming, CallsignSet::kAll, {}}, hours({{9, 2}, {14, 5}})));
  return summary;
}

// What the JSON report must be for each case, besides its values: the library's own print of
// the same document with an indent of 2, byte for byte.
TEST(JsonReport, IsLaidOutAsTheLibraryPrintsTheSameDocument) {
  ReportSummary plain = oneSeries();

  ReportSummary several = oneSeries();
  several.from = CalendarDate{1993, 3, 1};
  // The prefix mixes a quote, a backslash, a control character and a byte that is not UTF-8, to
  // exercise escaping and replacement together.
  several.series.push_back(
      series("out", {kOutgoing, CallsignSet::kPrefix, "a\"\\\x1b\xff"}, hours({{0, 1}})));
  // Three days for each of the 24 hours; mean() only asks whether meanDays has entries, so this
  // alone turns the means on.
  several.meanDays.assign(24, 3);
  several.top = TopCallsigns{{{"A,B\"C", 4}, {"\xE9t\xE9", 1}}, 2, false};

  ReportSummary empty;  // a calendar axis with no span: no bins, nothing covered, no callsigns
  empty.axis = Axis::kDates;
  empty.logs = {"empty.log"};
  empty.series.push_back(series("both", {}, BinCounts(Axis::kDates)));
  empty.top = TopCallsigns{{}, 0, false};

  for (const ReportSummary* summary : {&plain, &several, &empty}) {
    const std::string text = parts(*summary, jsonReport);
    const Json json = Json::parse(text);
    // An ordered_json keeps the keys as they were written; the library's default type would sort
    // them and the texts could not match.
    EXPECT_EQ(text, json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  }

  const Json one = Json::parse(parts(plain, jsonReport));
  EXPECT_EQ(one["direction"], "in");
  EXPECT_EQ(one["logs"], (Json{"LOG.0", "-"}));
  EXPECT_TRUE(one["from"].is_null());
  EXPECT_EQ(one["covered"], (Json{{"from", "1993-03-01"}, {"to", "1993-03-31"}}));
  EXPECT_EQ(one["total"], 7);
  EXPECT_EQ(one["peak"], 5);
  EXPECT_EQ(one["bins"][14], (Json{{"label", "14"}, {"count", 5}}));

  const Json two = Json::parse(parts(several, jsonReport));
  EXPECT_EQ(two["mean"], true);
  EXPECT_EQ(two["series"][1]["calls"], "a\"\\\x1b\xEF\xBF\xBD");
  // The peak keeps its full precision, 5 connections over 3 days, while a bin's mean is rounded: 2
  // over 3 reads 0.67.
  EXPECT_EQ(two["series"][0]["peak"], 5.0 / 3);
  EXPECT_EQ(two["series"][0]["bins"][9]["count"], 0.67);
  EXPECT_EQ(two["top"][0], (Json{{"callsign", "A,B\"C"}, {"count", 4}}));
  EXPECT_EQ(two["distinct"], 2);

  const Json none = Json::parse(parts(empty, jsonReport));
  EXPECT_EQ(none["bins"], Json::array());
  EXPECT_EQ(none["top"], Json::array());
  EXPECT_TRUE(none["covered"]["to"].is_null());
}

TEST(ReportFormats, ALongReportIsHandedOnInPartsAtLineEnds) {
  // A hundred years of dates, nine series: megabytes of text in every format.
  ReportSummary summary;
  summary.axis = Axis::kDates;
  summary.logs = {"LOG.0"};
  const DaySpan span{{1980, 1, 1}, {2080, 3, 15}};
  for (int s = 0; s < 9; ++s) {
    BinCounts counts(Axis::kDates, span);
    for (std::size_t bin = 0; bin < counts.bins.size(); bin += 7) counts.bins[bin] = s + 1;
    summary.series.push_back(series("both", {}, std::move(counts)));
  }
  // The years 1980 to 2079 have 36500 days and 25 leap days; 2080 adds 31 + 29 + 15 = 75, which
  // makes 36600.
  ASSERT_EQ(summary.series.front().counts.bins.size(), 36600u);
  std::size_t pieces = 0;
  for (const auto write : {textReport, csvReport, jsonReport}) {
    std::string whole;
    ReportStream stream([&](std::string_view part) {
      EXPECT_TRUE(part.ends_with('\n'));
      EXPECT_LE(part.size(), ReportStream::kPartSize + 1024);
      whole += part;
      ++pieces;
    });
    write(summary, stream);
    stream.finish();
    EXPECT_GT(whole.size(), 1u << 20);
  }
  EXPECT_GT(pieces, 3 * 16u);
}

}  // namespace
}  // namespace braxel
