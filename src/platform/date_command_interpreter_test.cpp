/*
 * Checks the date entry parser by a table, then the interpreter through its redirections, with
 * files held in memory and a clock set by hand. Most interpreter tests put the typed lines in
 * "in", run one command and compare what it left in "out". The offset lasts from one command to
 * the next within a test, and each test starts with a fresh fixture, so at 0.
 */
#include "platform/date_command_interpreter.h"

#include <gtest/gtest.h>

#include "support/scripted_platform.h"

namespace braxel {
namespace {

// The refused entries fail at different steps: "123-03-91" has a third digit where a separator
// must stand, "12-03-991" has a three-digit year, and "29-02-01" parses but 2001 is no leap year.
TEST(ParseDateEntry, Forms) {
  const struct {
    const char* text;
    std::optional<CalendarDate> date;
  } cases[] = {
      {"12-03-91", CalendarDate{1991, 3, 12}},
      {"12/03/91", CalendarDate{1991, 3, 12}},
      {"12.03.1991", CalendarDate{1991, 3, 12}},
      {" 1-3-05 ", CalendarDate{2005, 3, 1}},
      {"31-12-79", CalendarDate{2079, 12, 31}},
      {"01-01-80", CalendarDate{1980, 1, 1}},
      {"29-02-00", CalendarDate{2000, 2, 29}},
      {"12-03-2099", CalendarDate{2099, 3, 12}},
      {"29-02-01", std::nullopt},
      {"32-01-91", std::nullopt},
      {"12-13-91", std::nullopt},
      {"00-01-91", std::nullopt},
      {"12-03-1979", std::nullopt},
      {"12-03-2100", std::nullopt},
      {"12-03-991", std::nullopt},
      {"12-03", std::nullopt},
      {"12-03-91x", std::nullopt},
      {"", std::nullopt},
      {"123-03-91", std::nullopt},
      {"12--91", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDateEntry(c.text), c.date) << c.text;
}

class DateCommandTest : public ::testing::Test {
 protected:
  DateCommandTest() { clock.date = {2026, 12, 22}; }  // a Tuesday
  // "out" is not cleared first, so a command that writes nothing would return the text of the run
  // before.
  std::string run(std::string_view command, std::string_view input) {
    files.files["in"] = input;
    interpreter.run(command);
    return files.files["out"];
  }
  testing::MemoryFileSystem files;
  testing::ScriptedClock clock;
  DateCommandInterpreter interpreter{files, clock};
};

TEST_F(DateCommandTest, ShowsTheDateAndReadsANewOne) {
  const std::string out = run("date <in > out", "12-03-91\r\n");
  EXPECT_EQ(out, "Current date is Tue 22-12-2026\r\nEnter new date (dd-mm-yy): \r\n");
  EXPECT_EQ(out.find("\r\n"), 30u);  // the first line is 30 characters
  EXPECT_EQ(interpreter.currentDate(), (CalendarDate{1991, 3, 12}));
  // A blank line keeps the date set by the first run.
  EXPECT_EQ(run("date < in >out", "\r\n"),
            "Current date is Tue 12-03-1991\r\nEnter new date (dd-mm-yy): \r\n");
  EXPECT_EQ(interpreter.currentDate(), (CalendarDate{1991, 3, 12}));
}

TEST_F(DateCommandTest, AsksAgainAfterAnInvalidDate) {
  EXPECT_EQ(run("date <in >out", "31-02-91\r\n01.01.2000\r\n"),
            "Current date is Tue 22-12-2026\r\nEnter new date (dd-mm-yy): Invalid date\r\n"
            "Enter new date (dd-mm-yy): \r\n");
  EXPECT_EQ(interpreter.currentDate(), (CalendarDate{2000, 1, 1}));
}

TEST_F(DateCommandTest, EndOfInputLeavesTheDate) {
  // Empty input ends the question loop at its first prompt.
  run("date <in >out", "");
  EXPECT_EQ(interpreter.offsetDays(), 0);
}

TEST_F(DateCommandTest, ArgumentSetsTheDateWithoutAsking) {
  interpreter.run("date 24-12-2026");
  EXPECT_EQ(interpreter.currentDate(), (CalendarDate{2026, 12, 24}));
  EXPECT_EQ(interpreter.offsetDays(), 2);
  clock.date = {2026, 12, 23};  // the machine's day moves on; the offset stays
  EXPECT_EQ(interpreter.currentDate(), (CalendarDate{2026, 12, 25}));
  // The command word is matched in lower case; a bad argument is reported without a prompt.
  EXPECT_EQ(run("DATE 99-99-99 >out", ""), "Invalid date\r\n");
}

TEST_F(DateCommandTest, RedirectionsStayInTheCurrentDirectory) {
  files.files["../in"] = "01-01-90\r\n";
  interpreter.run("date <../in >out");
  // The refused input stops the command itself, but its message still goes to "out".
  EXPECT_EQ(files.files["out"], "File not found\r\n");
  EXPECT_EQ(interpreter.offsetDays(), 0);
  // A restore text that carries a redirection can only reach the current directory.
  interpreter.run("date 1-1-90>/tmp/x");
  interpreter.run("date <in >sub/out");
  EXPECT_FALSE(files.files.count("/tmp/x"));
  EXPECT_FALSE(files.files.count("sub/out"));
  // The name is refused before the file system is asked to open it.
  EXPECT_EQ(files.opensOf("sub/out"), 0);
}

TEST_F(DateCommandTest, UnknownCommandsAndMissingInput) {
  EXPECT_EQ(run("rm -rf / >out", ""), "Bad command or file name\r\n");
  // All text after the word is one argument, so "; rm x" is left over after the year and spoils
  // the date.
  EXPECT_EQ(run("date 01-01-90; rm x >out", ""), "Invalid date\r\n");
  EXPECT_EQ(interpreter.offsetDays(), 0);
  EXPECT_EQ(run("date <nothere >out", ""), "File not found\r\n");
}

}  // namespace
}  // namespace braxel
