#include <gtest/gtest.h>

#include <string>

#include "report/report_formats.h"

namespace braxel {
namespace {

SeriesReport series(std::string direction, Selection selection, BinCounts counts) {
  for (std::int64_t count : counts.bins) counts.total += count;
  counts.setPeak();
  return {std::move(direction), std::move(selection), std::move(counts),
          std::nullopt,         std::nullopt,         std::nullopt};
}

std::string csv(const ReportSummary& summary) {
  std::string whole;
  ReportStream stream([&](std::string_view part) { whole += part; });
  csvReport(summary, stream);
  stream.finish();
  return whole;
}

BinCounts months(std::vector<std::int64_t> bins) {
  BinCounts counts(Axis::kMonths, DaySpan{{1993, 11, 20}, {1994, 1, 2}});
  counts.bins = std::move(bins);
  return counts;
}

TEST(CsvReportTest, ABinAColumnASeries) {
  ReportSummary one;
  one.axis = Axis::kMonths;
  one.series.push_back(series("in", {kIncoming, CallsignSet::kAll, {}}, months({3, 0, 12})));
  EXPECT_EQ(csv(one), "month,connections\n1993-11,3\n1993-12,0\n1994-01,12\n");

  // Series named by what they count, quoted where a prefix holds a comma or a double quote.
  ReportSummary several = one;
  several.series.push_back(
      series("out", {kOutgoing, CallsignSet::kPrefix, "A,B"}, months({1, 2, 3})));
  several.series.push_back(
      series("both", {kBothWays, CallsignSet::kPrefix, "Q\""}, months({0, 0, 0})));
  EXPECT_EQ(csv(several),
            "month,in ALL,\"out A,B\",\"both Q\"\"\"\n"
            "1993-11,3,1,0\n"
            "1993-12,0,2,0\n"
            "1994-01,12,3,0\n");

  // With --mean, the mean per day with two decimals: November has 11 days of the span.
  one.meanDays = {11, 31, 2};
  EXPECT_EQ(csv(one), "month,connections\n1993-11,0.27\n1993-12,0.00\n1994-01,6.00\n");
}

TEST(CsvReportTest, TheBusiestCallsignsAreATableOfTheirOwn) {
  ReportSummary summary;
  summary.series.push_back(
      series("in", {kIncoming, CallsignSet::kAll, {}}, BinCounts(Axis::kHours)));
  // A callsign from the log with a comma and a quote, and one of bytes that are not UTF-8.
  summary.top = TopCallsigns{{{"A,B\"C", 4}, {"\xE9t\xE9", 1}}, 7, false, 2};
  EXPECT_EQ(csv(summary),
            "rank,callsign,connections,distinct\n"
            "1,\"A,B\"\"C\",4,7\n"
            "2,\xEF\xBF\xBDt\xEF\xBF\xBD,1,7\n");
}

}  // namespace
}  // namespace braxel
