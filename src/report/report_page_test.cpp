#include "report/report_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace braxel {
namespace {

Selection set(CallsignSet calls, std::string prefix = "") {
  return {kBothWays, calls, std::move(prefix)};
}
Selection prefix(std::string text) { return set(CallsignSet::kPrefix, std::move(text)); }

TEST(ReportPage, SetsApartWhenNoCallsignCanBeInBoth) {
  const Selection all = set(CallsignSet::kAll), gb7 = set(CallsignSet::kGb7),
                  others = set(CallsignSet::kNonGb7);
  const struct {
    Selection a, b;
    bool apart;
  } cases[] = {
      {gb7, others, true},
      {all, gb7, false},
      {others, all, false},
      {gb7, gb7, false},
      {gb7, prefix("G4"), true},
      {gb7, prefix("G"), false},     // G holds every GB7
      {gb7, prefix("GB7X"), false},  // every GB7X is a GB7
      {gb7, prefix("gb7"), true},    // callsigns are told apart by case
      {others, prefix("GB7A"), true},
      {others, prefix("G"), false},  // G4ABC is in both
      {others, prefix("M0"), false},
      {prefix("G4"), prefix("G4A"), false},
      {prefix("G4"), prefix("M0"), true},
      {prefix("G4"), prefix("G4"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setsApart(c.a, c.b), c.apart) << c.a.callsText() << " and " << c.b.callsText();
    EXPECT_EQ(setsApart(c.b, c.a), c.apart) << c.b.callsText() << " and " << c.a.callsText();
  }
}

ReportSummary viewOf(const std::vector<std::pair<std::string, Selection>>& series) {
  ReportSummary view;
  for (const auto& [direction, selection] : series) {
    Selection s = selection;
    s.direction = direction == "in" ? kIncoming : direction == "out" ? kOutgoing : kBothWays;
    view.series.push_back(
        {direction, s, BinCounts(Axis::kHours), std::nullopt, std::nullopt, std::nullopt});
  }
  return view;
}

TEST(ReportPage, TheChartsCompareTheSetsOfOneDirection) {
  const Selection all = set(CallsignSet::kAll), gb7 = set(CallsignSet::kGb7),
                  others = set(CallsignSet::kNonGb7);
  const struct {
    std::vector<std::pair<std::string, Selection>> series;
    std::vector<std::size_t> compared;
  } cases[] = {
      // The nine: of both ways, GB7 against the others; ALL is the two together.
      {{{"in", all},
        {"in", gb7},
        {"in", others},
        {"out", all},
        {"out", gb7},
        {"out", others},
        {"both", all},
        {"both", gb7},
        {"both", others}},
       {7, 8}},
      {{{"in", gb7}, {"in", others}}, {0, 1}},
      // ALL stays beside a single other set; a set alone is drawn alone.
      {{{"both", all}, {"both", gb7}}, {0, 1}},
      {{{"in", gb7}, {"both", gb7}}, {1}},
      {{{"in", all}, {"out", all}}, {0}},
      // Three at most, in the order asked, a set asked twice once.
      {{{"both", prefix("A")},
        {"both", prefix("B")},
        {"both", prefix("A")},
        {"both", prefix("C")},
        {"both", prefix("D")}},
       {0, 1, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pageSeries(viewOf(c.series)), c.compared) << c.series.size() << " series";
  }
}

BinCounts countsOn(Axis axis, CalendarDate first, CalendarDate last) {
  return BinCounts(axis, DaySpan{first, last});
}

TEST(ReportPage, CoveredDaysAreShortOnlyWhereThePeriodStartsOrEnds) {
  // Wednesday 3 to Tuesday 16 March 1993 on weeks from Monday 1 March: 5, 7 and 2 days.
  const BinCounts weeks = countsOn(Axis::kWeeks, {1993, 3, 3}, {1993, 3, 16});
  EXPECT_EQ(coveredDays(weeks, {{1993, 3, 3}, {1993, 3, 16}}), (std::vector<int>{5, 7, 2}));
  // The logs may cover less than the axis runs over (--from before the first line).
  EXPECT_EQ(coveredDays(weeks, {{1993, 3, 9}, {1993, 3, 9}}), (std::vector<int>{0, 1, 0}));
  // Months: from the 15th of January 1993 to the 10th of March, and over a leap February.
  EXPECT_EQ(coveredDays(countsOn(Axis::kMonths, {1993, 1, 15}, {1993, 3, 10}),
                        {{1993, 1, 15}, {1993, 3, 10}}),
            (std::vector<int>{17, 28, 10}));
  EXPECT_EQ(coveredDays(countsOn(Axis::kMonths, {1996, 1, 1}, {1996, 12, 31}),
                        {{1990, 1, 1}, {1999, 1, 1}})[1],
            29);
  EXPECT_EQ(coveredDays(countsOn(Axis::kDates, {1993, 2, 27}, {1993, 3, 2}),
                        {{1993, 2, 28}, {1993, 3, 1}}),
            (std::vector<int>{0, 1, 1, 0}));
}

TEST(ReportPage, MonthMarksStartWhereTheirMonthDoes) {
  // Dates from 30 January 1993: January at the start, February two days on, March 28 more.
  const std::vector<AxisMark> dates =
      monthMarks(countsOn(Axis::kDates, {1993, 1, 30}, {1993, 3, 2}));
  ASSERT_EQ(dates.size(), 3u);
  EXPECT_EQ(dates[0].at, 0);
  EXPECT_EQ(dates[0].label, "1993") << "a January shows its year";
  EXPECT_EQ(dates[0].opening, "");
  EXPECT_EQ(dates[1].at, 2);
  EXPECT_EQ(dates[1].label, "Feb");
  EXPECT_EQ(dates[1].opening, "Feb 1993");
  EXPECT_EQ(dates[1].month, 1993 * 12 + 1);
  EXPECT_EQ(dates[2].at, 30);
  // Weeks from Monday 1 March 1993: 1 April (a Thursday) is 31 days on, 4 3/7 weeks.
  const std::vector<AxisMark> weeks =
      monthMarks(countsOn(Axis::kWeeks, {1993, 3, 3}, {1993, 5, 10}));
  ASSERT_EQ(weeks.size(), 3u);
  EXPECT_EQ(weeks[0].label, "Mar");
  EXPECT_NEAR(weeks[1].at, 31.0 / 7, 1e-12);
  EXPECT_NEAR(weeks[2].at, 61.0 / 7, 1e-12);
  EXPECT_EQ(weeks[2].opening, "May 1993");
  // A week that begins in the month before: the axis starts on Monday 29 March.
  const std::vector<AxisMark> early =
      monthMarks(countsOn(Axis::kWeeks, {1993, 4, 1}, {1993, 4, 20}));
  ASSERT_EQ(early.size(), 2u);
  EXPECT_EQ(early[0].opening, "Mar 1993");
  EXPECT_NEAR(early[1].at, 3.0 / 7, 1e-12);
  // Months: a mark a bin, over a year's end.
  const std::vector<AxisMark> months =
      monthMarks(countsOn(Axis::kMonths, {1993, 11, 20}, {1994, 2, 1}));
  ASSERT_EQ(months.size(), 4u);
  EXPECT_EQ(months[2].at, 2);
  EXPECT_EQ(months[2].label, "1994");
  EXPECT_TRUE(monthMarks(BinCounts(Axis::kHours)).empty());
}

TEST(ReportPage, WeekdayDaysSayWhatAMeanIsTakenOver) {
  const struct {
    std::vector<std::int64_t> days;
    const char* text;
  } cases[] = {
      {{5, 5, 4, 4, 4, 4, 4},
       "The period holds 5 Mondays, 5 Tuesdays and 4 of each other weekday."},
      {{4, 4, 4, 4, 4, 4, 4}, "The period holds 4 of each weekday."},
      {{2, 1, 1, 1, 1, 1, 1}, "The period holds 2 Mondays and 1 of each other weekday."},
      {{1, 1, 1, 0, 0, 0, 0},
       "The period holds 1 Monday, 1 Tuesday, 1 Wednesday and no other weekday."},
      {{0, 0, 0, 0, 0, 1, 0}, "The period holds 1 Saturday and no other weekday."},
      {{0, 0, 0, 0, 0, 0, 0}, "The period holds no day."},
  };
  for (const auto& c : cases) EXPECT_EQ(weekdayDaysText(c.days), c.text);
}

// A page of one view of both ways with its incoming and outgoing parts.
ReportSummary trendView(Axis axis, CalendarDate first, CalendarDate last) {
  ReportSummary view;
  view.axis = axis;
  view.logs = {"LOG.0"};
  view.coveredFrom = first;
  view.coveredTo = last;
  BinCounts counts(axis, DaySpan{first, last});
  for (std::size_t bin = 0; bin < counts.bins.size(); ++bin) {
    counts.bins[bin] = static_cast<std::int64_t>(10 + bin);
    counts.total += counts.bins[bin];
  }
  view.series.push_back({"both", set(CallsignSet::kAll), counts, counts, counts, std::nullopt});
  for (std::int64_t& bin : view.series[0].outgoing->bins) bin = 0;
  return view;
}

// The bar groups of the page's first chart (the wide one), each group's text.
std::vector<std::string> barsOf(const std::string& html) {
  const std::size_t end = html.find("</svg>");
  std::vector<std::string> bars;
  for (std::size_t at = html.find("<g class=\"bar\">"); at < end;
       at = html.find("<g class=\"bar\">", at + 1)) {
    bars.push_back(html.substr(at, html.find("</g>", at) - at));
  }
  return bars;
}

TEST(ReportPage, AWeeklyTrendMarksItsPartialWeeksAndSaysTheirDays) {
  // Wednesday 3 March to Wednesday 12 May 1993: 11 weeks, the first of 5 days, the last of 3.
  const std::string html =
      htmlReport({trendView(Axis::kWeeks, {1993, 3, 3}, {1993, 5, 12})}, "now");
  const std::vector<std::string> bars = barsOf(html);
  ASSERT_EQ(bars.size(), 11u);
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const bool partial = i == 0 || i == 10;
    EXPECT_EQ(bars[i].find("fill-opacity") != std::string::npos, partial) << i;
    EXPECT_EQ(bars[i].find(", partial week:") != std::string::npos, partial) << bars[i];
  }
  EXPECT_NE(html.find(">partial week</text>"), std::string::npos) << "in the legend";
  // The table says the days of each week: 5, then 7s, then 3.
  const std::regex row(R"(<tr><th scope="row">1993-W([0-9]+)</th><td class="n">([0-9]+)</td>)");
  std::vector<std::string> days;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), row); it != std::sregex_iterator();
       ++it) {
    days.push_back((*it)[2]);
  }
  EXPECT_EQ(days,
            (std::vector<std::string>{"5", "7", "7", "7", "7", "7", "7", "7", "7", "7", "3"}));
  EXPECT_NE(html.find("<th scope=\"col\" class=\"n\">days</th>"), std::string::npos);
  // Labelled by months, not by week codes.
  EXPECT_NE(html.find(">Apr</text>"), std::string::npos);
  EXPECT_EQ(html.find(">1993-W10</text>"), std::string::npos);
}

TEST(ReportPage, ADailyTrendMarksItsWeekendsAndIsLabelledByMonthsPastSixWeeks) {
  // 1 to 14 March 1993, Monday to Sunday twice: two weekends, labelled by dates.
  const std::string fortnight =
      htmlReport({trendView(Axis::kDates, {1993, 3, 1}, {1993, 3, 14})}, "now");
  const std::string wide = fortnight.substr(0, fortnight.find("</svg>"));
  // A band a weekend, behind its Saturday and its Sunday: two bars' slots from the sixth.
  const std::regex band("<rect x=\"([0-9.]+)\" y=\"[0-9.]+\" width=\"([0-9.]+)\"[^>]*fill=\"" +
                        std::string(kWeekendFill) + "\"/>");
  const std::regex barX(R"re(<rect x="([0-9.]+)")re");
  std::vector<double> bars;
  for (const std::string& bar : barsOf(fortnight)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(bar, m, barX)) << bar;
    bars.push_back(std::stod(m[1]));
  }
  const double slot = bars[1] - bars[0];
  std::vector<std::pair<double, double>> bands;
  for (auto it = std::sregex_iterator(wide.begin(), wide.end(), band); it != std::sregex_iterator();
       ++it) {
    bands.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  }
  ASSERT_EQ(bands.size(), 2u);
  for (std::size_t weekend = 0; weekend < 2; ++weekend) {
    EXPECT_NEAR(bands[weekend].second, 2 * slot, 0.1);
    EXPECT_LT(bands[weekend].first, bars[5 + 7 * weekend]);
    EXPECT_GT(bands[weekend].first + bands[weekend].second, bars[6 + 7 * weekend] + slot / 2);
  }
  EXPECT_NE(wide.find(">weekend</text>"), std::string::npos);
  EXPECT_NE(wide.find(">1993-03-01</text>"), std::string::npos);
  EXPECT_EQ(barsOf(fortnight)[5].find("fill-opacity"), std::string::npos) << "no partial day";
  // 60 days: by months, the first with its year.
  const std::string months =
      htmlReport({trendView(Axis::kDates, {1993, 3, 1}, {1993, 4, 29})}, "now");
  const std::string monthsWide = months.substr(0, months.find("</svg>"));
  EXPECT_NE(monthsWide.find(">Mar 1993</text>"), std::string::npos);
  EXPECT_NE(monthsWide.find(">Apr</text>"), std::string::npos);
  EXPECT_EQ(monthsWide.find(">1993-03-01</text>"), std::string::npos);
}

}  // namespace
}  // namespace braxel
