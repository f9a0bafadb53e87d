#include "analysis/weekday_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

// Each case runs with the lookups on their own thread and in the caller's.
class WeekdayTallyTest : public ::testing::TestWithParam<bool> {
 protected:
  testing::MemoryFileSystem files;
  testing::ScriptedClock clock;
  DateCommandInterpreter interpreter{files, clock};
  DateCommandWeekdays weekdays{files, interpreter};
  std::vector<std::int64_t> dots;
  WeekdayTally tally{weekdays, WeekdayMemory{},
                     [this](std::int64_t lines) { dots.push_back(lines); }, GetParam()};
};

TEST_P(WeekdayTallyTest, CountsEachDateOnItsWeekday) {
  // 12/03/91 Tuesday, 16/03/91 Saturday; a bad date counts nowhere and changes nothing.
  for (const char* head : {"910312 a", "910312 b", "910316 c", "910230 d", "910316 e", "91"}) {
    tally.count(head);
  }
  tally.endBlock(6, false);
  tally.count("910312 f");
  tally.endBlock(7, false);
  tally.finish();
  const auto& days = tally.dayCounts();
  EXPECT_EQ(days[2], 3);
  EXPECT_EQ(days[6], 2);
  EXPECT_EQ(days[0] + days[1] + days[3] + days[4] + days[5] + days[7], 0);
  EXPECT_EQ(weekdays.lookupsMade(), 3);
  EXPECT_EQ(tally.memory().lastLookedUpDate, "910312");
  EXPECT_EQ(tally.memory().weekdayIndex, 2);
  EXPECT_EQ(dots, (std::vector<std::int64_t>{6, 7}));
}

TEST_P(WeekdayTallyTest, FailedLookupThrowsAfterTheDotsBeforeIt) {
  files.failingWrite = "wqday.dat";
  files.failingWriteAfter = 2;  // the second lookup cannot write it
  try {
    tally.count("910312 a");
    tally.endBlock(1, false);
    tally.count("910313 b");
    tally.endBlock(2, false);
    tally.count("910314 c");
    tally.endBlock(3, false);
    tally.finish();
    FAIL() << "no failure";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.errorNumber(), kErrAccessDenied);
    EXPECT_EQ(e.location(), kLocLookupInput);
  }
  EXPECT_EQ(dots, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(weekdays.lookupsMade(), 1);
}

INSTANTIATE_TEST_SUITE_P(Threads, WeekdayTallyTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OwnThread" : "Inline"; });

}  // namespace
}  // namespace braxel
