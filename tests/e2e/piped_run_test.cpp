// The real program driven through pipes, as a script would drive it: the dialogue on stdout,
// the report file, the destinations and the days-of-the-week graph.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// Each test writes a log into a temporary folder, feeds a whole dialogue to the real binary's
// stdin through runBraxel, then compares its stdout and the files it leaves. The expected text is
// built from the fixtures' line lists, joined with LF for the screen and CR LF for the report
// file. Where a stray file would matter, the folder's sorted listing is compared whole, since
// readdir gives names in no set order.
std::vector<std::string> directoryEntries(const TempDir& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.path().c_str());
  while (const dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PipedRunTest, GraphOfTheExampleSessionIsAppendedToTheReportFile) {
  TempDir dir;
  dir.write("log.0", twoHourLog());
  dir.write("BRAXEL.DAT", "an earlier report\r\n\r\n");
  // The empty line before 9 answers "Type <CR> to continue?"; without it the 9 would be taken by
  // that prompt.
  const PipeResult run = runBraxel(dir, "4\nlog.0\n1\n\n9\n");
  EXPECT_EQ(run.exitStatus, 0);

  const std::string menu = joinLines(menuLines(), "\n");
  const std::string menuWithLog = joinLines(menuLines({.logFilePath = "log.0"}), "\n");
  // Stdout is compared whole. The answers are part of it although stdin is a pipe, so the program
  // writes what it reads after each prompt.
  EXPECT_EQ(run.out, menu + "Which? 4\n\nMailbox log file path and name? log.0\n" + menuWithLog +
                         "Which? 1\nReading log.0\n..\n" +
                         joinLines(consoleLines(twoHourReport()), "\n") +
                         "Type <CR> to continue? \n" + menuWithLog + "Which? 9\n");
  EXPECT_EQ(dir.read("BRAXEL.DAT"),
            "an earlier report\r\n\r\n" + joinLines(fileLines(twoHourReport()), "\r\n"));
}

TEST(PipedRunTest, EndOfInputAtAnyPromptEndsWithStatusZero) {
  struct Case {
    std::string input;
    std::string lastPrompt;
  };
  // "4\nlog.0" has no line end, so the entry is never finished and its prompt stays the last one.
  // G4ABCDE is refused: had it been taken, the last prompt would no longer be "Callsign? ".
  const std::vector<Case> cases = {
      {"", "Which? "},
      {"0\n", "Which? "},
      {"4\n", "Mailbox log file path and name? "},
      {"4\nlog.0", "Mailbox log file path and name? "},
      {"4\nlog.0\n1\n", "Type <CR> to continue? "},
      {"5\n5\n5\n", "Callsign? "},
      {"5\n5\n5\nG4ABCDE\n", "Callsign? "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\"");
    TempDir dir;
    dir.write("log.0", twoHourLog());
    const PipeResult run = runBraxel(dir, c.input);
    EXPECT_EQ(run.exitStatus, 0);
    // Cuts out the last prompt without the answer written after it: in "...name? log.0" the cut
    // ends just past "? ". The search back for a line feed finds where the prompt's line begins.
    const std::size_t last = run.out.rfind("? ");
    ASSERT_NE(last, std::string::npos);
    const std::size_t lineStart = run.out.rfind('\n', last) + 1;
    EXPECT_EQ(run.out.substr(lineStart, last + 2 - lineStart), c.lastPrompt) << run.out;
  }
}

TEST(PipedRunTest, NewReportFileKeepsOnlyTheLastReport) {
  TempDir dir;
  dir.write("log.0", twoHourLog());
  dir.write("BRAXEL.DAT", "old contents\r\n");
  // Three 7s step from appending to BRAXEL.DAT past screen only and the printer to a new file. The
  // incoming report is then made before the outgoing one, so the second must replace the first.
  const PipeResult run = runBraxel(dir, "4\nlog.0\n7\n7\n7\n1\n\n2\n\n9\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.out.find("7) Change output destination. It is a new BRAXEL.DAT file.\n"),
            std::string::npos);
  const Report outgoing = noOutgoingReport();
  EXPECT_EQ(dir.read("BRAXEL.DAT"), joinLines(fileLines(outgoing), "\r\n"));
  EXPECT_NE(run.out.find(joinLines(consoleLines(twoHourReport()), "\n")), std::string::npos);
  EXPECT_NE(run.out.find(joinLines(consoleLines(outgoing), "\n") + "Type <CR> to continue? \n"),
            std::string::npos);
}

TEST(PipedRunTest, ScreenOnlyWritesNoFile) {
  TempDir dir;
  dir.write("log.0", twoHourLog());
  const PipeResult run = runBraxel(dir, "4\nlog.0\n7\n1\n\n9\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.out.find(joinLines(consoleLines(twoHourReport()), "\n")), std::string::npos);
  // Comparing the whole listing catches a report written under whatever name, not just BRAXEL.DAT.
  EXPECT_EQ(directoryEntries(dir), std::vector<std::string>{"log.0"});
}

TEST(PipedRunTest, DaysOfTheWeekGraphUsesTheTrueWeekdaysAndLeavesNoTemporaryFiles) {
  TempDir dir;
  // The year 00 has to be read as 2000: 1900 had no 29 February. The lines are out of date order
  // on purpose of the period check below, and the CO line must stay out of the incoming count.
  dir.write("log.0", logFile({
                         logLine("910312", 10, "G4ABC", "CI"),   // Tuesday
                         logLine("910312", 11, "GB7XYZ", "CI"),  // Tuesday
                         logLine("910313", 9, "G4ABC", "CI"),    // Wednesday
                         logLine("910313", 9, "G4ABC", "CI"),    // Wednesday
                         logLine("910312", 12, "G4ABC", "CI"),   // Tuesday again
                         logLine("000229", 12, "G4ABC", "CI"),   // Tuesday, a leap day
                         logLine("910317", 23, "G4ABC", "CI"),   // Sunday
                         logLine("910314", 8, "G4ABC", "CO"),    // Thursday, outgoing
                     }));
  const PipeResult run = runBraxel(dir, "4\nlog.0\n6\n1\n\n9\n");
  EXPECT_EQ(run.exitStatus, 0);
  // Tuesday 4 (column 12), Wednesday 2 (column 16), Sunday 1 (column 32).
  std::vector<std::string> graph;
  // Twenty rows from 100 down to 5 percent of the highest bar: 4 is 100, 2 is 50 and 1 is 25. The
  // 15 spaces pass over the empty Thursday, Friday and Saturday columns.
  for (int percent = 100; percent >= 5; percent -= 5) {
    std::string row = rowLabel(percent) + "       X";
    if (percent <= 50) row += "   X";
    if (percent <= 25) row += std::string(15, ' ') + "X";
    graph.push_back(row);
  }
  graph.push_back(kDayLabels);
  // The period runs from the log's first line to its last, not to its latest date: 17/03/91 comes
  // earlier in the file, and the last line counts here although it is outgoing.
  const Report days = {"Incoming mailbox connections for ALL callsigns. Total is 7",
                       "12/03/91 to 14/03/91", 4, graph};
  EXPECT_EQ(dir.read("BRAXEL.DAT"), joinLines(fileLines(days), "\r\n"));
  EXPECT_NE(run.out.find(joinLines(consoleLines(days), "\n")), std::string::npos);
  EXPECT_EQ(directoryEntries(dir), (std::vector<std::string>{"BRAXEL.DAT", "log.0"}));
}

}  // namespace
}  // namespace braxel::testing::e2e
