#include "analysis/date_kind_totals.h"

#include <gtest/gtest.h>

#include <vector>

namespace braxel {
namespace {

std::vector<int> datesOf(const DateKindTotals& totals) {
  std::vector<int> dates;
  for (std::size_t i = 0; i < totals.size(); ++i) dates.push_back(totals.date(i));
  return dates;
}

TEST(DateKindTotalsTest, DatesKeepRisingOrderAndTheirCountsWhateverOrderTheyComeIn) {
  DateKindTotals totals;
  // A log mostly in time order, with a date that comes back, one from before and the lines of
  // no valid date late.
  const struct {
    int date;
    int kind;
    std::int64_t lines;
  } adds[] = {{19930302, 0, 1}, {19930303, 1, 2},  {19930302, 3, 4}, {19930301, 2, 8},
              {0, 0, 16},       {19930304, 0, 32}, {19930303, 1, 64}};
  for (const auto& a : adds) totals.add(totals.placeOf(a.date), a.kind, a.lines);
  EXPECT_EQ(datesOf(totals), (std::vector<int>{0, 19930301, 19930302, 19930303, 19930304}));
  using Kinds = std::array<std::int64_t, kKinds>;
  EXPECT_EQ(totals.kindTotals(0), (Kinds{16, 0, 0, 0}));
  EXPECT_EQ(totals.kindTotals(1), (Kinds{0, 0, 8, 0}));
  EXPECT_EQ(totals.kindTotals(2), (Kinds{1, 0, 0, 4}));
  EXPECT_EQ(totals.kindTotals(3), (Kinds{0, 66, 0, 0}));
  EXPECT_EQ(totals.kindTotals(4), (Kinds{32, 0, 0, 0}));
  EXPECT_TRUE(totals.hasLinesOf(2, 1u << 3));
  EXPECT_FALSE(totals.hasLinesOf(2, 1u << 1 | 1u << 2));
  // A date with no connection line yet is held, and has none.
  EXPECT_EQ(totals.placeOf(19930305), 5u);
  EXPECT_FALSE(totals.hasLinesOf(5, 0xF));
}

TEST(DateKindTotalsTest, ACountPast32BitsWidensEveryCountExactly) {
  DateKindTotals totals;
  totals.add(totals.placeOf(19930302), 1, 7);
  const std::size_t busy = totals.placeOf(19930303);
  totals.add(busy, 2, 0xFFFFFFFF);  // the most a narrow count holds
  EXPECT_EQ(totals.lines(busy, 2), 0xFFFFFFFF);
  totals.add(busy, 2, 1);
  EXPECT_EQ(totals.lines(busy, 2), std::int64_t{1} << 32);
  totals.add(busy, 2, std::int64_t{1} << 40);
  EXPECT_EQ(totals.lines(busy, 2), (std::int64_t{1} << 32) + (std::int64_t{1} << 40));
  // The other counts came along, and dates added after the widening take wide counts.
  EXPECT_EQ(totals.lines(totals.placeOf(19930302), 1), 7);
  totals.add(totals.placeOf(19930301), 0, 5);
  EXPECT_EQ(datesOf(totals), (std::vector<int>{19930301, 19930302, 19930303}));
  EXPECT_EQ(totals.lines(0, 0), 5);
  EXPECT_EQ(totals.lines(1, 1), 7);
  EXPECT_EQ(totals.lines(2, 2), (std::int64_t{1} << 32) + (std::int64_t{1} << 40));
  EXPECT_EQ(totals.lines(2, 0), 0);
}

}  // namespace
}  // namespace braxel
