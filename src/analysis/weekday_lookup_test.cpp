/*
 * Checks the date-command lookup against scripted and fixed command output, and the field reader
 * it relies on against files held in memory. The scripted rig keeps a system date that the
 * commands change, so the tests can also see whether it was set back. The fixed interpreter
 * ignores the date and prints one given line, which pins the character positions the lookup reads.
 */
#include "analysis/weekday_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "base/calendar.h"
#include "platform/errors.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::TestRig;

std::string twoDigits(unsigned value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

TEST(WeekdayLookup, EveryDateFrom1980To2079GivesItsCalendarWeekday) {
  TestRig rig;
  using namespace std::chrono;
  // These hundred years use each two-digit year once, 80 to 99 and then 00 to 79, so no lookup
  // date is ambiguous.
  for (sys_days day = sys_days(1980y / January / 1); day <= sys_days(2079y / December / 31);
       day += days(1)) {
    const year_month_day ymd(day);
    const std::string lookupDate = twoDigits(static_cast<unsigned>(ymd.day())) + "-" +
                                   twoDigits(static_cast<unsigned>(ymd.month())) + "-" +
                                   twoDigits(static_cast<unsigned>(int(ymd.year()) % 100));
    // ISO numbering runs from 1 for Monday to 7 for Sunday, the same order as dayNames from index
    // 1.
    const unsigned iso = weekday(day).iso_encoding();
    ASSERT_EQ(lookUpWeekday(rig.files, rig.interpreter, lookupDate), dayNames[iso]) << lookupDate;
  }
  EXPECT_EQ(rig.interpreter.offsetDays(), 0);  // the date is set back every time
}

TEST(WeekdayLookup, LeavesBothFilesAndTheDateAsBefore) {
  TestRig rig;
  EXPECT_EQ(lookUpWeekday(rig.files, rig.interpreter, "12-03-91"), "Tue");
  EXPECT_EQ(rig.files.files["wqday.dat"], "\r\n");
  // This is the second run's output: it shows the date the first run set, and the empty answer
  // leaves that date unchanged.
  EXPECT_EQ(rig.files.files["braxel.tmp"],
            "Current date is Tue 12-03-1991\r\nEnter new date (dd-mm-yy): \r\n");
  EXPECT_EQ(rig.interpreter.currentDate(), rig.clock.date);
}

class ReadFirstFieldTest : public ::testing::Test {
 protected:
  std::string read(const std::string& content) {
    files.files["braxel.tmp"] = content;
    return readFirstField(files, "braxel.tmp", kLocLookupResult);
  }
  testing::MemoryFileSystem files;
};

TEST_F(ReadFirstFieldTest, Fields) {
  EXPECT_EQ(read("Current date is Tue 12-03-1991\r\nmore"), "Current date is Tue 12-03-1991");
  EXPECT_EQ(read("   lead, after"), "lead");
  // Inside quotes the comma is text, and whatever follows the closing quote is dropped.
  EXPECT_EQ(read("\"a,b\"c"), "a,b");
  EXPECT_EQ(read("short\n"), "short");
  // A line end at once gives an empty field, not the error an empty file gives.
  EXPECT_EQ(read("\r\n"), "");
  EXPECT_EQ(read(std::string(300, 'w')), std::string(255, 'w'));
}

TEST_F(ReadFirstFieldTest, EmptyFileIsInputPastEnd) {
  try {
    read("");
    FAIL() << "no error";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.errorNumber(), kErrPastEnd);
  }
}

// A date command with another layout: the lookup takes what stands at its positions.
class FixedOutputInterpreter : public CommandInterpreter {
 public:
  FixedOutputInterpreter(FileSystem& files, std::string firstLine)
      : files_(files), firstLine_(std::move(firstLine)) {}
  void run(std::string_view command) override {
    commands.emplace_back(command);
    // The command that sets the date back redirects nothing, so it is recorded but leaves the
    // output file alone.
    if (command.find('>') == std::string_view::npos) return;
    auto file = files_.openWrite("braxel.tmp", WriteMode::kReplace, 0);
    file->write(firstLine_ + "\r\n");
    file->close();
  }
  std::vector<std::string> commands;

 private:
  FileSystem& files_;
  std::string firstLine_;
};

TEST(WeekdayLookup, TakesCharacters17To19AndTheLastTen) {
  // The rows straddle the length limits: 15 characters give no weekday, 17 give one letter and 18
  // give two. In the row with a comma the field ends at "Sat", so the last ten characters are "ate
  // is Sat" and not the date. A line of ten characters or fewer is set back whole.
  const struct {
    const char* firstLine;
    const char* weekday;
    const char* restore;
  } cases[] = {
      {"Current date is Tue 12-03-1991", "Tue", "date 12-03-1991"},
      {"sixteen chars..", "", "date en chars.."},
      {"sixteen chars...W", "W", "date  chars...W"},
      {"sixteen chars...We", "We", "date chars...We"},
      {"Current date is Sat, 01-01-2000", "Sat", "date ate is Sat"},
      {"short", "", "date short"},
  };
  for (const auto& c : cases) {
    testing::MemoryFileSystem files;
    FixedOutputInterpreter interpreter(files, c.firstLine);
    EXPECT_EQ(lookUpWeekday(files, interpreter, "01-01-00"), c.weekday) << c.firstLine;
    ASSERT_EQ(interpreter.commands.size(), 3u);
    EXPECT_EQ(interpreter.commands[0], "date <wqday.dat > braxel.tmp");
    EXPECT_EQ(interpreter.commands[1], "date < wqday.dat > braxel.tmp");
    EXPECT_EQ(interpreter.commands[2], c.restore) << c.firstLine;
  }
}

}  // namespace
}  // namespace braxel
