#include "core/axis.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace braxel {
namespace {

// Nine days from Monday 26 February 2024 (a leap year) to Tuesday 5 March: two ISO weeks (9 and
// 10), two months.
const DaySpan kSpan{{2024, 2, 26}, {2024, 3, 5}};

TEST(AxisTest, EveryAxisIsFoundByItsNameAndByItsValue) {
  std::set<std::string_view> names;
  for (const AxisRules& rules : allAxes()) {
    EXPECT_EQ(&rulesOf(rules.axis), &rules);
    EXPECT_EQ(axisNamed(rules.name), rules.axis);
    names.insert(rules.name);
  }
  EXPECT_EQ(names.size(), allAxes().size());
  EXPECT_EQ(axisNamed("hour"), std::nullopt);
}

TEST(AxisTest, BinsAndLabelsOfASpan) {
  struct Case {
    Axis axis;
    int bins;
    std::vector<std::string> someLabels;  // the first, the second and the last
  };
  const Case cases[] = {
      {Axis::kHours, 24, {"00", "01", "23"}},
      {Axis::kWeekdays, 7, {"Mon", "Tue", "Sun"}},
      {Axis::kWeekHours, 168, {"Mon 00", "Mon 01", "Sun 23"}},
      {Axis::kDates, 9, {"2024-02-26", "2024-02-27", "2024-03-05"}},
      {Axis::kWeeks, 2, {"2024-W09", "2024-W10", "2024-W10"}},
      {Axis::kMonths, 2, {"2024-02", "2024-03", "2024-03"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(axisName(c.axis)));
    ASSERT_EQ(binCount(c.axis, kSpan), c.bins);
    EXPECT_EQ(binLabel(c.axis, 0, kSpan), c.someLabels[0]);
    EXPECT_EQ(binLabel(c.axis, 1, kSpan), c.someLabels[1]);
    EXPECT_EQ(binLabel(c.axis, c.bins - 1, kSpan), c.someLabels[2]);
    // Without a span a calendar axis has nothing, the others all their bins.
    EXPECT_EQ(binCount(c.axis), isCalendarAxis(c.axis) ? 0 : c.bins);
  }
  // The ISO year of a week is its Thursday's: 2020-12-28 lies in 2020-W53, 2021-01-04 in W01.
  const DaySpan turn{{2020, 12, 28}, {2021, 1, 4}};
  EXPECT_EQ(binLabel(Axis::kWeeks, 0, turn), "2020-W53");
  EXPECT_EQ(binLabel(Axis::kWeeks, 1, turn), "2021-W01");
}

TEST(AxisTest, TheBinOfALine) {
  struct Case {
    Axis axis;
    CalendarDate date;
    int hour;
    int weekday;
    int bin;
  };
  const Case cases[] = {
      {Axis::kHours, {2024, 3, 1}, 13, 5, 13},
      {Axis::kHours, {2024, 3, 1}, 24, 5, -1},
      {Axis::kWeekdays, {2024, 3, 1}, 13, 5, 4},
      {Axis::kWeekdays, {2024, 3, 1}, 13, 0, -1},  // no weekday known
      {Axis::kWeekHours, {2024, 3, 3}, 23, 7, 167},
      {Axis::kWeekHours, {2024, 3, 3}, 24, 7, -1},
      {Axis::kDates, {2024, 2, 29}, 0, 4, 3},
      {Axis::kDates, {2024, 2, 25}, 0, 7, -1},  // before the span
      {Axis::kDates, {2024, 3, 6}, 0, 3, -1},   // after it
      {Axis::kWeeks, {2024, 3, 3}, 0, 7, 0},    // the Sunday ends the first week
      {Axis::kWeeks, {2024, 3, 4}, 0, 1, 1},
      {Axis::kMonths, {2024, 2, 29}, 0, 4, 0},
      {Axis::kMonths, {2024, 3, 1}, 0, 5, 1},
      {Axis::kMonths, {2024, 4, 1}, 0, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(axisName(c.axis)) + " hour " + std::to_string(c.hour));
    EXPECT_EQ(binOf(c.axis, c.date, c.hour, c.weekday, kSpan), c.bin);
  }
  EXPECT_EQ(binOf(Axis::kDates, {2024, 3, 1}, 0, 5), -1);  // no span
}

TEST(AxisTest, TheDaysABinSpreadsOverForAMean) {
  // The nine days hold two Mondays and two Tuesdays; 4 days of February and 5 of March; 7 days
  // of week 9 and 2 of week 10.
  const std::vector<std::int64_t> weekdays = {2, 2, 1, 1, 1, 1, 1};
  EXPECT_EQ(meanDays(Axis::kWeekdays, std::nullopt, kSpan), weekdays);
  EXPECT_EQ(meanDays(Axis::kHours, std::nullopt, kSpan), std::vector<std::int64_t>(24, 9));
  EXPECT_EQ(meanDays(Axis::kDates, kSpan, kSpan), std::vector<std::int64_t>(9, 1));
  EXPECT_EQ(meanDays(Axis::kWeeks, kSpan, kSpan), (std::vector<std::int64_t>{7, 2}));
  EXPECT_EQ(meanDays(Axis::kMonths, kSpan, kSpan), (std::vector<std::int64_t>{4, 5}));
  const std::vector<std::int64_t> weekHours = meanDays(Axis::kWeekHours, std::nullopt, kSpan);
  for (int bin = 0; bin < 168; ++bin) {
    EXPECT_EQ(weekHours[static_cast<std::size_t>(bin)],
              weekdays[static_cast<std::size_t>(bin / 24)]);
  }
  // A mean over fewer days than the axis: the days outside it count for nothing.
  EXPECT_EQ(meanDays(Axis::kDates, kSpan, DaySpan{{2024, 3, 4}, {2024, 3, 5}}),
            (std::vector<std::int64_t>{0, 0, 0, 0, 0, 0, 0, 1, 1}));
}

TEST(AxisTest, TheDaysOfACalendarAxisRunFromItsFirstBinsStartToItsLastBinsEnd) {
  const auto days = [](Axis axis) {
    const DaySpan whole = axisDays(axis, kSpan);
    return std::to_string(daysFromCivil(whole.first) - daysFromCivil(kSpan.first)) + " " +
           std::to_string(daysFromCivil(whole.last) - daysFromCivil(kSpan.last));
  };
  EXPECT_EQ(days(Axis::kDates), "0 0");
  EXPECT_EQ(days(Axis::kWeeks), "0 5");      // to Sunday 10 March
  EXPECT_EQ(days(Axis::kMonths), "-25 26");  // 1 February to 31 March
}

}  // namespace
}  // namespace braxel
