#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "graph/draw_graph.h"
#include "platform/errors.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::TestRig;

std::string dayLine(std::string_view date, std::string_view direction = "CI") {
  return std::string(date) + " 10:00:00  G4ABC  Connected " + std::string(direction) + "\r\n";
}

class DaysScanTest : public ::testing::Test {
 protected:
  DaysScanTest() {
    Settings& s = rig.program.settings;
    s.logFilePath = "log.0";
    s.xAxis = Axis::kWeekdays;
    s.directionCode = "CI";
    s.destinationIndex = kScreenOnly;
  }
  void graph(const std::string& log) {
    rig.files.files["log.0"] = log;
    clearCounts(rig.program);
    rig.terminal.type("\n");
    drawGraph(rig.program);
  }
  TestRig rig;
};

TEST_F(DaysScanTest, OneLookupPerChangeOfDate) {
  // 12/03/91 Tue, 13/03/91 Wed; the CO line is not counted and costs no lookup.
  graph(dayLine("910312") + dayLine("910312") + dayLine("910313", "CO") + dayLine("910313") +
        dayLine("910312"));
  EXPECT_EQ(rig.program.scan.lookupsMade, 3);
  const auto& days = rig.program.counts.bins;  // Monday first
  EXPECT_EQ(days[1], 3);
  EXPECT_EQ(days[2], 1);
  EXPECT_EQ(rig.program.counts.peak, 3);
  EXPECT_FALSE(rig.files.files.count("wqday.dat"));
  EXPECT_FALSE(rig.files.files.count("braxel.tmp"));
}

TEST_F(DaysScanTest, EachLookupAndTheRemovalOfItsFilesHoldTheDirectoryLock) {
  graph(dayLine("910312") + dayLine("910313") + dayLine("910314"));
  ASSERT_EQ(rig.program.scan.lookupsMade, 3);
  std::vector<std::string> expected;
  for (int i = 0; i < 3 + 1; ++i) {
    expected.push_back("lock");
    expected.push_back("unlock");
  }
  EXPECT_EQ(rig.directoryLock.events, expected);
}

TEST_F(DaysScanTest, EveryWayOutOfTheGraphRemovesTheLookupFiles) {
  // A fatal error after the scan: the report file cannot be opened.
  rig.program.settings.destinationIndex = kAppendedReportFile;
  rig.files.directories.insert("BRAXEL.DAT");
  EXPECT_THROW(graph(dayLine("910312")), FatalError);
  EXPECT_FALSE(rig.files.files.count("wqday.dat"));
  EXPECT_FALSE(rig.files.files.count("braxel.tmp"));
  EXPECT_FALSE(rig.directoryLock.held);

  // A failing lookup: its output file is something else than a regular file, which stays.
  TestRig other;
  other.program.settings = rig.program.settings;
  other.program.settings.destinationIndex = kScreenOnly;
  other.files.files["log.0"] = dayLine("910312");
  other.files.notRegular.insert("braxel.tmp");
  clearCounts(other.program);
  try {
    drawGraph(other.program);
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.errorNumber(), kErrAccessDenied);
    EXPECT_EQ(error.location(), kLocLookupOutput);
  }
  EXPECT_FALSE(other.files.files.count("wqday.dat"));
  EXPECT_EQ(other.files.removed, std::vector<std::string>{"wqday.dat"});
}

TEST_F(DaysScanTest, SecondGraphOverAOneDayLogRemembersTheWeekday) {
  const std::string log = dayLine("910312") + dayLine("910312");
  graph(log);
  EXPECT_EQ(rig.program.scan.lookupsMade, 1);
  const std::size_t removalsBefore = rig.files.removed.size();
  graph(log);
  EXPECT_EQ(rig.program.scan.lookupsMade, 1);
  EXPECT_EQ(rig.program.counts.bins[1], 2);
  // Nothing to delete, and the pause still came.
  EXPECT_EQ(rig.files.removed.size(), removalsBefore + 2);
  EXPECT_FALSE(rig.files.files.count("wqday.dat"));
  EXPECT_TRUE(rig.terminal.input.empty());
}

TEST_F(DaysScanTest, BadDateFieldsCountInTheTotalOnly) {
  // 29/02/2000 was a Tuesday like 12/03/91; 13/03/91 a Wednesday; the rest are no dates.
  graph(dayLine("910312") + dayLine("910230") + dayLine("91031x") + "9103 CI\r\n" +
        dayLine("000229") + dayLine("910313"));
  const BinCounts& counts = rig.program.counts;
  EXPECT_EQ(counts.total, 6);
  EXPECT_EQ(counts.bins[1], 2);
  EXPECT_EQ(counts.bins[2], 1);
  EXPECT_EQ(counts.peak, 2);
  EXPECT_EQ(rig.program.scan.lookupsMade, 3);
  EXPECT_EQ(rig.program.scan.lastLookedUpDate, "910313");
}

// Days of 1991 onwards as yymmdd, and their weekdays (1 Monday to 7 Sunday).
std::string logDate(int dayNumber) {
  const CalendarDate d = civilFromDays(daysFromCivil({1991, 1, 1}) + dayNumber);
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d", d.year % 100, d.month, d.day);
  return text;
}
int weekdayOf(int dayNumber) {
  return isoWeekday(civilFromDays(daysFromCivil({1991, 1, 1}) + dayNumber));
}

// The dots of the scan: the line after "Reading log.0".
long dotsOn(const std::string& screen) {
  const std::size_t start = screen.find('\n', screen.find("Reading log.0")) + 1;
  const std::size_t end = screen.find_first_not_of('.', start);
  return static_cast<long>((end == std::string::npos ? screen.size() : end) - start);
}

TEST_F(DaysScanTest, ThousandsOfChangesOfDateOverManyBlocks) {
  // 2,500 dates (more than the lookups can fall behind by), 1 to 3 counted lines each, and a CO
  // line between them that is read but not counted: a log of some 3 blocks.
  std::string log;
  std::array<std::int64_t, 8> want{};
  for (int day = 0; day < 2500; ++day) {
    const std::string date = logDate(day);
    for (int i = 0; i <= day % 3; ++i) log += dayLine(date);
    log += dayLine(logDate(day + 1), "CO");
    want[static_cast<std::size_t>(weekdayOf(day))] += day % 3 + 1;
  }
  graph(log);
  EXPECT_EQ(rig.program.scan.lookupsMade, 2500);
  for (std::size_t day = 1; day <= 7; ++day) {
    EXPECT_EQ(rig.program.counts.bins[day - 1], want[day]) << day;
  }
  EXPECT_EQ(rig.program.scan.lastLookedUpDate, logDate(2499));
  EXPECT_EQ(rig.program.scan.weekdayIndex, weekdayOf(2499));
  const auto lines = std::count(log.begin(), log.end(), '\r');
  EXPECT_EQ(dotsOn(rig.screen()), lines / 100);
}

TEST_F(DaysScanTest, FailedLookupStopsAfterTheDotsOfTheLinesBeforeItsLine) {
  // A date a day, `perDay` lines each; the lookup for day `failing` cannot write wqday.dat (two
  // opens a lookup). The dots stand for the lines before that day's first line, whether the
  // scan has read blocks ahead (300 a day) or no block has ended yet (250 a day: "..").
  struct Case {
    int perDay;
    int failing;
  };
  for (const Case c : {Case{300, 10}, Case{250, 1}, Case{50, 1}}) {
    SCOPED_TRACE(c.perDay);
    TestRig fresh;
    Settings& s = fresh.program.settings;
    s.logFilePath = "log.0";
    s.xAxis = Axis::kWeekdays;
    s.directionCode = "CI";
    s.destinationIndex = kScreenOnly;
    std::string log;
    for (int day = 0; day < 30; ++day) {
      for (int i = 0; i < c.perDay; ++i) log += dayLine(logDate(day));
    }
    fresh.files.files["log.0"] = log;
    fresh.files.failingWrite = "wqday.dat";
    fresh.files.failingWriteAfter = 2 * c.failing;
    try {
      drawGraph(fresh.program);
      FAIL() << "the scan went through";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.errorNumber(), kErrAccessDenied);
      EXPECT_EQ(e.location(), kLocLookupInput);
    }
    EXPECT_EQ(dotsOn(fresh.screen()), c.failing * c.perDay / 100);
    EXPECT_EQ(fresh.program.scan.lookupsMade, c.failing);
  }
}

}  // namespace
}  // namespace braxel
