/*
 * Compares the finished report, character by character in most tests, on the screen, in the report
 * file and at the printer. scanAndReport counts a log and writes its report without the pause; the
 * tests that need the pause call drawGraph. The expected text is built around marchGraph, which
 * draws the graph for kMarchLog with the line end of the device. A test that sets no destination
 * gets the rig's own, the appended file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/draw_graph.h"
#include "platform/errors.h"
#include "report/report.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::TestRig;

// The tests leave `reportFileName` alone, so this has to be the name that the rig's settings start
// with.
constexpr char kReportFile[] = "BRAXEL.DAT";
constexpr char kLogPath[] = "LOG.0";

// Incoming, all callsigns: hour 10 twice, hour 11 once; one outgoing line in between.
constexpr char kMarchLog[] =
    "930301 10:15:00  G4ABC CI\r\n"
    "930315 10:20:00  GB7XYZ CI\r\n"
    "930320 11:05:00  G4DEF CO\r\n"
    "930331 11:30:00  G8AAA CI\r\n";

// The graph of kMarchLog's incoming lines, each line followed by `end`.
std::string marchGraph(const std::string& end) {
  // With the four characters of the percentage before it, this puts the X at column 37, under the
  // last digit of "10" in the axis line.
  const std::string hour10(32, ' ');
  std::string graph;
  // Twenty rows, from 100% down to 5%.
  for (int row = 100; row >= 5; row -= 5) {
    std::string value = std::to_string(row);
    value = std::string(3 - value.size(), ' ') + value + "%";
    // The percentages are of the peak, which is 2. Hour 10 has 2 connections and fills every row;
    // hour 11 has 1, which is 50%, so its X starts at that row, three columns to the right.
    graph += value + hour10 + "X" + (row <= 50 ? "  X" : "") + end;
  }
  graph += "     00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23" + end;
  return graph;
}

// The file says "Mbx log" where the console says "Mailbox log", and its report ends with an empty
// line that sets it apart from the next one appended.
std::string marchFileReport() {
  return "Incoming mailbox connections for ALL callsigns. Total is 3\r\n"
         "Mbx log covers 01/03/93 to 31/03/93.\r\n"
         "The peak number of connections is 2 \r\n"
         "\r\n" +
         marchGraph("\r\n") + "\r\n";
}

// The printer gets this wording too, so `end` is a bare LF for the screen and CR LF for the
// printer. No empty line closes it.
std::string marchConsoleReport(const std::string& end) {
  return "Incoming mailbox connections for ALL callsigns. Total is 3" + end +
         "Mailbox log covers 01/03/93 to 31/03/93." + end + "The peak number of connections is 2 " +
         end + end + marchGraph(end);
}

void setIncoming(Program& program) {
  program.settings.directionCode = "CI";
  program.settings.directionLabel = "Incoming ";
  program.settings.bothDirections = false;
}

// One scan of `log` and its report, as the graph command makes them.
void scanAndReport(TestRig& rig, const std::string& log) {
  rig.files.files[kLogPath] = log;
  rig.program.settings.logFilePath = kLogPath;
  setIncoming(rig.program);
  clearCounts(rig.program);
  // countGraph runs first, as an argument of the call, so `program.counts` is filled by the time
  // the report reads it. The null job makes the report use a print job of its own.
  writeGraphReport(rig.program, countGraph(rig.program), {nullptr, false});
}

TEST(ReportTest, AppendedFileGetsTheReportAfterWhatWasThere) {
  TestRig rig;
  // The tests that set no destination rely on this default as well.
  ASSERT_EQ(rig.program.settings.destinationIndex, kAppendedReportFile);
  rig.files.files[kReportFile] = "earlier report\r\n\r\n";
  scanAndReport(rig, kMarchLog);

  EXPECT_EQ(rig.files.files[kReportFile], "earlier report\r\n\r\n" + marchFileReport());
  // The empty line after the reading line is the line of dots: four lines of log are too few for
  // one.
  EXPECT_EQ(rig.screen(), "Reading LOG.0\n\n" + marchConsoleReport("\n"));
}

TEST(ReportTest, AppendedFileIsCreatedWhenMissing) {
  TestRig rig;
  scanAndReport(rig, kMarchLog);
  // Asked before the [] below, which would itself create a missing entry.
  ASSERT_EQ(rig.files.files.count(kReportFile), 1u);
  EXPECT_EQ(rig.files.files[kReportFile], marchFileReport());
}

TEST(ReportTest, NewFileHoldsOnlyTheLatestReport) {
  TestRig rig;
  rig.program.settings.destinationIndex = kNewReportFile;
  rig.files.files[kReportFile] = "left over\r\n";
  scanAndReport(rig, "930101 05:00:00  G1AAA CI\r\n930102 06:00:00  G1BBB CI\r\n");
  // Shows that the first report did reach the file, so that the last check proves it was replaced.
  ASSERT_NE(rig.files.files[kReportFile].find("Total is 2"), std::string::npos);
  scanAndReport(rig, kMarchLog);
  EXPECT_EQ(rig.files.files[kReportFile], marchFileReport());
}

TEST(ReportTest, NothingCountedGivesTheMessageInsteadOfAGraph) {
  TestRig rig;
  // Outgoing lines only: nothing is counted, yet the period is still that of the whole log.
  scanAndReport(rig, "930301 10:15:00  G4ABC CO\r\n930302 11:15:00  G4ABC CO\r\n");

  // The message takes the place of the graph, and the file's closing empty line follows it as
  // usual; the screen has none.
  EXPECT_EQ(rig.files.files[kReportFile],
            "Incoming mailbox connections for ALL callsigns. Total is 0\r\n"
            "Mbx log covers 01/03/93 to 02/03/93.\r\n"
            "The peak number of connections is 0 \r\n"
            "\r\n"
            "Can't draw graph as no connections found!\r\n"
            "\r\n");
  EXPECT_EQ(rig.screen(),
            "Reading LOG.0\n\n"
            "Incoming mailbox connections for ALL callsigns. Total is 0\n"
            "Mailbox log covers 01/03/93 to 02/03/93.\n"
            "The peak number of connections is 0 \n"
            "\n"
            "Can't draw graph as no connections found!\n");
}

TEST(ReportTest, EmptyLogCoversNoPeriod) {
  TestRig rig;
  rig.program.settings.destinationIndex = kScreenOnly;
  scanAndReport(rig, "");
  EXPECT_NE(rig.screen().find("\nMailbox log covers // to //.\n"), std::string::npos)
      << rig.screen();
  EXPECT_NE(rig.screen().find("Total is 0\n"), std::string::npos);
}

TEST(ReportTest, TypedPrefixStandsInTheHeadingAsTyped) {
  TestRig rig;
  rig.program.settings.callsignSelection = "G4A";
  rig.program.settings.specifiedCallsign = true;
  // Of the incoming lines only G4ABC begins with the prefix, hence the total of 1.
  scanAndReport(rig, kMarchLog);
  const std::string& file = rig.files.files[kReportFile];
  EXPECT_EQ(file.substr(0, file.find("\r\n")),
            "Incoming mailbox connections for G4A callsigns. Total is 1");
}

TEST(ReportTest, PrinterGetsTheConsoleLinesWithCrLfInOneJob) {
  TestRig rig;
  rig.program.settings.destinationIndex = kPrinter;
  rig.files.files[kLogPath] = kMarchLog;
  rig.program.settings.logFilePath = kLogPath;
  setIncoming(rig.program);
  // Answers the pause, since drawGraph waits for a line after the report.
  rig.terminal.type("\n");
  drawGraph(rig.program);

  ASSERT_EQ(rig.printer.jobs.size(), 1u);
  EXPECT_EQ(rig.printer.jobs[0], marchConsoleReport("\r\n"));
  // The title is the heading without its total.
  EXPECT_EQ(rig.printer.titles,
            std::vector<std::string>{"BRAXEL: Incoming mailbox connections for ALL callsigns"});
  // The prompt shows on the screen alone; the job above ends with the graph.
  EXPECT_EQ(rig.screen(),
            "Reading LOG.0\n\n" + marchConsoleReport("\n") + "Type <CR> to continue? \n");
  EXPECT_EQ(rig.files.files.count(kReportFile), 0u);
}

TEST(ReportTest, WhilePrintingTheScreenShowsEachLineBeforeThePrinterGetsIt) {
  TestRig rig;
  rig.program.settings.destinationIndex = kPrinter;
  std::vector<std::string> screenAtEachLine;
  // Takes a copy of the whole screen at each write to the printer.
  rig.printer.onWrite = [&] { screenAtEachLine.push_back(rig.terminal.output); };
  scanAndReport(rig, kMarchLog);
  const std::string console = marchConsoleReport("\n");
  // Three heading lines, an empty one, twenty rows and the axis line make 25 writes, one for each
  // line.
  ASSERT_EQ(screenAtEachLine.size(), 25u);
  std::size_t lineEnd = 0;
  for (const std::string& screen : screenAtEachLine) {
    // Moves on by one line for each write, so the screen must hold exactly the lines up to the one
    // being printed, neither fewer nor more.
    lineEnd = console.find('\n', lineEnd) + 1;
    EXPECT_EQ(screen, "Reading LOG.0\n\n" + console.substr(0, lineEnd));
  }
}

TEST(ReportTest, TheReportFileIsWrittenUnderItsLock) {
  for (const int destination : {kNewReportFile, kAppendedReportFile}) {
    TestRig rig;
    rig.program.settings.destinationIndex = destination;
    scanAndReport(rig, kMarchLog);
    // Both destinations leave the same record: the log is opened first, then the report file,
    // once.
    EXPECT_EQ(rig.files.opened, (std::vector<std::string>{"r LOG.0", "w! BRAXEL.DAT"}));
  }
}

TEST(ReportTest, ScreenOnlyWritesNoFileAndPrintsNothing) {
  TestRig rig;
  rig.program.settings.destinationIndex = kScreenOnly;
  scanAndReport(rig, kMarchLog);
  EXPECT_EQ(rig.files.files.count(kReportFile), 0u);
  // An open that left no file behind would pass the check above, so the opens are counted too.
  EXPECT_EQ(rig.files.opensOf(kReportFile), 0);
  EXPECT_TRUE(rig.printer.jobs.empty());
  EXPECT_EQ(rig.screen(), "Reading LOG.0\n\n" + marchConsoleReport("\n"));
}

// Control codes in the log's dates are shown as "?" on the screen; the file and the printer
// get the bytes as they are.
TEST(ReportTest, LogDateBytesReachFileAndPrinterUnchanged) {
  // Date field bytes: '9', 9Bh, 7Fh, 01h, E9h, '1'.
  const std::string log = std::string(
      "9\x9b"
      "\x7f\x01"
      "\xe9"
      "1 10:00:00  G4ABC CI\r\n");
  for (int destination : {kAppendedReportFile, kPrinter}) {
    TestRig rig;
    rig.program.settings.destinationIndex = destination;
    scanAndReport(rig, log);
    // The six bytes are split by position into year, month and day and come out in reverse order.
    // The literals are cut after E9h because a hex escape takes in any hex digit that follows,
    // here the "1".
    const std::string date =
        "\xe9"
        "1/\x7f\x01/9\x9b";
    // The log has a single line, which is both the first and the last, so the same date stands
    // twice.
    const std::string raw = date + " to " + date + ".";
    const std::string device =
        destination == kPrinter ? rig.printer.jobs.at(0) : rig.files.files[kReportFile];
    EXPECT_NE(device.find(raw + "\r\n"), std::string::npos) << destination;
    // 7Fh, 01h and 9Bh turn into "?", while E9h is no control code and stays. The backslash in
    // "?\?/" keeps the three characters from being read as a trigraph.
    EXPECT_NE(rig.screen().find("Mailbox log covers \xe9"
                                "1/?\?/9? to \xe9"
                                "1/?\?/9?.\n"),
              std::string::npos)
        << rig.screen();
  }
}

TEST(ReportTest, ReportFileThatCannotBeOpenedStopsWithError75) {
  for (int destination : {kNewReportFile, kAppendedReportFile}) {
    TestRig rig;
    rig.program.settings.destinationIndex = destination;
    // A directory of the report file's name makes the open fail, after the log has already been
    // counted.
    rig.files.directories.insert(kReportFile);
    try {
      scanAndReport(rig, kMarchLog);
      ADD_FAILURE() << "no fatal error for destination " << destination;
    } catch (const FatalError& error) {
      EXPECT_EQ(error.errorNumber(), kErrAccessDenied) << destination;
    }
  }
}

TEST(ReportTest, FullDiskStopsWithError61AndKeepsTheLinesWritten) {
  TestRig rig;
  const std::string firstLines =
      "Incoming mailbox connections for ALL callsigns. Total is 3\r\n"
      "Mbx log covers 01/03/93 to 31/03/93.\r\n";
  // The log is stored before the space is worked out, so that used() includes it; scanAndReport
  // stores the same text again, which takes no more room.
  rig.files.files[kLogPath] = kMarchLog;
  // Leaves room for exactly two lines, so the write of the third, the one with the peak, finds the
  // disk full.
  rig.files.diskSpace = rig.files.used() + firstLines.size();
  try {
    scanAndReport(rig, kMarchLog);
    ADD_FAILURE() << "no fatal error on a full disk";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.errorNumber(), kErrDiskFull);
  }
  EXPECT_EQ(rig.files.files[kReportFile], firstLines);
}

}  // namespace
}  // namespace braxel
