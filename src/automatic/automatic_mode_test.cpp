/*
 * Drives the eighteen-graph run against a scripted platform, where the log, the clock, the printer
 * and the disk are in memory, and checks what it leaves behind. The timing cases call the two pure
 * functions directly. The fixture tests share one small log and one pair of clock readings, and
 * change the destination to see which output receives the reports and which the timing line. The
 * last two tests run the same log through drawGraph alone and through the whole run, since sharing
 * work between graphs must not change the progress dots, the error raised or the remembered
 * weekday.
 */
#include "automatic/automatic_mode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "graph/draw_graph.h"
#include "platform/errors.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::TestRig;

constexpr char kReportFile[] = "BRAXEL.DAT";
constexpr char kTimingText[] = "Time taken to scan and then print the last 18 graphs was";

struct TimingCase {
  TimeOfDay start;
  TimeOfDay end;
  TimeOfDay elapsed;
  std::string lineTail;  // what follows the fixed text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TimingCase; without it a failing case would be shown as raw bytes.
void PrintTo(const TimingCase& c, std::ostream* os) {
  *os << c.start.hours << ":" << c.start.minutes << ":" << c.start.seconds << " to " << c.end.hours
      << ":" << c.end.minutes << ":" << c.end.seconds;
}

class TimingTest : public ::testing::TestWithParam<TimingCase> {};

TEST_P(TimingTest, ElapsedTimeAndTimingLine) {
  const TimingCase& c = GetParam();
  const TimeOfDay elapsed = elapsedTime(c.start, c.end);
  EXPECT_EQ(elapsed.hours, c.elapsed.hours);
  EXPECT_EQ(elapsed.minutes, c.elapsed.minutes);
  EXPECT_EQ(elapsed.seconds, c.elapsed.seconds);
  EXPECT_EQ(timingLine(elapsed), kTimingText + c.lineTail);
}

// The first case borrows twice: 10 seconds is less than 30, so 60 is added and the start minute
// becomes 59, giving 40; then 2 minutes is less than 59, so 60 is added and the start hour becomes
// 11, giving 3 minutes and 0 hours.
INSTANTIATE_TEST_SUITE_P(
    Runs, TimingTest,
    ::testing::Values(
        TimingCase{{10, 58, 30}, {11, 2, 10}, {0, 3, 40}, " 3 mins, 40 secs."},
        TimingCase{{23, 59, 50}, {0, 0, 5}, {0, 0, 15}, " 15 secs."},  // past midnight
        TimingCase{{9, 0, 0}, {10, 0, 0}, {1, 0, 0}, " 1 hrs, 0 secs."},
        TimingCase{{14, 7, 9}, {14, 7, 9}, {0, 0, 0}, " 0 secs."},
        TimingCase{{8, 0, 0}, {9, 5, 30}, {1, 5, 30}, " 1 hrs, 5 mins, 30 secs."},
        TimingCase{{22, 30, 0}, {1, 15, 0}, {2, 45, 0}, " 2 hrs, 45 mins, 0 secs."},
        // A run of a day or more shows only what is left over 24 hours.
        TimingCase{{12, 0, 0}, {11, 59, 59}, {23, 59, 59}, " 23 hrs, 59 mins, 59 secs."},
        TimingCase{{12, 0, 0}, {12, 0, 1}, {0, 0, 1}, " 1 secs."}));

// Monday 1, Tuesday 2 and Wednesday 3 March 1993.
constexpr char kLog[] =
    "930301 10:15:00  G4ABC CI\r\n"
    "930302 11:20:00  GB7XYZ CO\r\n"
    "930303 12:00:00  G8AAA CO\r\n";

// Splits at CR LF pairs and drops them. Text that does not finish with a line end fails the check
// below, and its tail is not among the lines returned; empty text gives no lines.
std::vector<std::string> fileLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return lines;
}

// The first prefix also matches "Incoming & outgoing ", so two tests cover the three direction
// labels.
bool isHeading(const std::string& line) {
  return line.starts_with("Incoming ") || line.starts_with("Outgoing ");
}

// Each report's heading and its last non-empty line (the label line or the message).
std::vector<std::string> headingsAndEnds(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  std::string last;
  for (const std::string& line : lines) {
    // A report's end is known only when the next heading or the timing line arrives, so that is
    // when the remembered line is stored. The timing line closes the eighteenth report; without it
    // that report would lack its second entry.
    if (isHeading(line) || line.starts_with(kTimingText)) {
      if (!last.empty()) result.push_back(last);
      if (isHeading(line)) result.push_back(line);
      last.clear();
    } else if (!line.empty()) {
      last = line;
    }
  }
  return result;
}

constexpr char kHours[] =
    "     00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23";
constexpr char kDays[] = "      Mon Tue Wed Thu Fri Sat Sun";
constexpr char kNone[] = "Can't draw graph as no connections found!";

std::string heading(const std::string& label, const std::string& callsigns, int total) {
  return label + "mailbox connections for " + callsigns + " callsigns. Total is " +
         std::to_string(total);
}

// Builds 36 entries, a heading and an end line for each of nine selections on two axes, hours
// first. The order of the calls below is the order the run has to keep.
std::vector<std::string> expectedReports() {
  std::vector<std::string> expected;
  for (const char* axis : {kHours, kDays}) {
    const std::string end = axis;
    const auto add = [&](const std::string& label, const std::string& callsigns, int total) {
      expected.push_back(heading(label, callsigns, total));
      // A graph with nothing counted ends in the message instead of the axis labels. Here that is
      // incoming GB7, as the log's one GB7 line is outgoing.
      expected.push_back(total == 0 ? kNone : end);
    };
    // The totals come from kLog: one incoming line (G4ABC) and two outgoing (GB7XYZ, G8AAA). ALL
    // therefore gives 1, 2 and 3, GB7 gives 0, 1 and 1, and NON-GB7 gives 1, 1 and 2.
    add("Incoming ", "ALL", 1);
    add("Outgoing ", "ALL", 2);
    add("Incoming & outgoing ", "ALL", 3);
    add("Incoming ", "GB7", 0);
    add("Outgoing ", "GB7", 1);
    add("Incoming & outgoing ", "GB7", 1);
    add("Incoming ", "NON-GB7", 1);
    add("Outgoing ", "NON-GB7", 1);
    add("Incoming & outgoing ", "NON-GB7", 2);
  }
  return expected;
}

// The last report of a run: days of the week, NON-GB7, both directions (Monday and Wednesday).
std::string lastReport() {
  std::string report =
      "Incoming & outgoing mailbox connections for NON-GB7 callsigns. Total is 2\r\n"
      "Mbx log covers 01/03/93 to 03/03/93.\r\n"
      "The peak number of connections is 1 \r\n"
      "\r\n";
  // The peak is 1, so a day with one connection stands at 100% and its bar fills all twenty rows.
  // The X marks fall in columns 8 and 16, under the middle letters of Mon and Wed; Tuesday stays
  // blank because its line is a GB7 one.
  for (int row = 100; row >= 5; row -= 5) {
    std::string value = std::to_string(row);
    report += std::string(3 - value.size(), ' ') + value + "%   X       X\r\n";
  }
  return report + kDays + "\r\n\r\n";
}

class AutomaticModeTest : public ::testing::Test {
 protected:
  AutomaticModeTest() {
    rig.files.files["LOG.0"] = kLog;
    Settings& s = rig.program.settings;
    s.logFilePath = "LOG.0";
    // Settings the user had chosen before command 8.
    s.xAxis = Axis::kWeekdays;
    // These choices, like the axis above, differ from the values expected after the run, so a
    // setting the run failed to reset would show up.
    s.callsignSelection = "G4A";
    s.specifiedCallsign = true;
    s.directionCode = "CO";
    s.directionLabel = "Outgoing ";
    s.bothDirections = true;
    // The start and end readings of the run. They are 3 minutes 40 seconds apart, which timing()
    // spells out, so the two have to change together.
    rig.clock.times = {TimeOfDay{10, 58, 30}, TimeOfDay{11, 2, 10}};
  }

  // The run does not bring back the user's axis, callsign and direction; it leaves hours, ALL and
  // incoming. The destination and the log path stay as they were chosen.
  void expectSettingsAfterTheRun(int destination) {
    const Settings& s = rig.program.settings;
    EXPECT_EQ(s.xAxis, Axis::kHours);
    EXPECT_EQ(s.callsignSelection, "ALL");
    EXPECT_FALSE(s.specifiedCallsign);
    EXPECT_EQ(s.directionCode, "CI");
    EXPECT_EQ(s.directionLabel, "Incoming ");
    EXPECT_FALSE(s.bothDirections);
    EXPECT_EQ(s.destinationIndex, destination);
    EXPECT_EQ(s.logFilePath, "LOG.0");
    EXPECT_EQ(s.reportFileName, kReportFile);
  }

  std::string timing() const { return std::string(kTimingText) + " 3 mins, 40 secs.\r\n\r\n"; }

  TestRig rig;
};

TEST_F(AutomaticModeTest, AppendedFileGetsEighteenReportsInOrderThenTheTiming) {
  rig.files.files[kReportFile] = "before\r\n";
  runAutomaticMode(rig.program);

  const std::string& file = rig.files.files[kReportFile];
  // Stops the test here if the old content is gone, because substr(8) below skips exactly those
  // eight characters and would throw on a shorter file.
  ASSERT_TRUE(file.starts_with("before\r\n"));
  EXPECT_EQ(headingsAndEnds(fileLines(file.substr(8))), expectedReports());
  EXPECT_TRUE(file.ends_with(lastReport() + timing())) << file;
  // The days-of-the-week graphs found Monday, Tuesday and Wednesday through the date command.
  EXPECT_NE(file.find("Incoming & outgoing mailbox connections for ALL callsigns. Total is 3\r\n"
                      "Mbx log covers 01/03/93 to 03/03/93.\r\n"
                      "The peak number of connections is 1 \r\n"
                      "\r\n"
                      "100%   X   X   X\r\n"),
            std::string::npos);
  EXPECT_EQ(rig.files.files.count("wqday.dat"), 0u);
  EXPECT_EQ(rig.files.files.count("braxel.tmp"), 0u);
  EXPECT_EQ(rig.interpreter.offsetDays(), 0);  // the date is set back
  EXPECT_EQ(rig.screen().find("Type <CR> to continue"), std::string::npos);
  // This test sets no destination, so appending is what the rig starts with.
  expectSettingsAfterTheRun(kAppendedReportFile);
}

TEST_F(AutomaticModeTest, NewFileHoldsTheLastReportThenTheTiming) {
  rig.program.settings.destinationIndex = kNewReportFile;
  runAutomaticMode(rig.program);
  // Each report replaces the one before it, so one report remains, but the timing line has to be
  // appended to it rather than replace it.
  EXPECT_EQ(rig.files.files[kReportFile], lastReport() + timing());
  EXPECT_EQ(rig.screen().find("Type <CR> to continue"), std::string::npos);
  expectSettingsAfterTheRun(kNewReportFile);
}

TEST_F(AutomaticModeTest, ScreenOnlyLeavesJustTheTimingInTheFile) {
  rig.program.settings.destinationIndex = kScreenOnly;
  runAutomaticMode(rig.program);
  EXPECT_EQ(rig.files.files[kReportFile], timing());
  const std::string& screen = rig.screen();
  EXPECT_EQ(screen.find("Type <CR> to continue"), std::string::npos);
  std::size_t reports = 0;
  // Counts the reports by a phrase of the console's wording; the report file says "Mbx log covers"
  // instead. Stepping on by one keeps the search from finding the same place again.
  for (std::size_t at = 0; (at = screen.find("Mailbox log covers ", at)) != std::string::npos;
       ++at) {
    ++reports;
  }
  EXPECT_EQ(reports, 18u);
  expectSettingsAfterTheRun(kScreenOnly);
}

TEST_F(AutomaticModeTest, PrinterGetsOneJobOfEighteenReportsAndTheFileOnlyTheTiming) {
  rig.program.settings.destinationIndex = kPrinter;
  rig.files.files[kReportFile] = "before\r\n";
  runAutomaticMode(rig.program);
  ASSERT_EQ(rig.printer.jobs.size(), 1u);
  EXPECT_EQ(rig.printer.titles, std::vector<std::string>{"BRAXEL: Automatic mode, 18 graphs"});
  // The eighteen reports one after the other, in the mode's order, each as on the console.
  const std::string& job = rig.printer.jobs[0];
  std::vector<std::string> headings;
  for (std::size_t at = 0; (at = job.find("mailbox connections for ", at)) != std::string::npos;
       ++at) {
    // The match begins after the direction label, so the search goes back to the start of the line
    // to include it. The job's first line has no newline before it and starts at 0.
    const std::size_t newline = job.rfind('\n', at);
    const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
    headings.push_back(job.substr(begin, job.find(" callsigns.", at) - begin));
  }
  // Has to stop the test on a wrong count, since headings[17] is read below.
  ASSERT_EQ(headings.size(), 18u);
  EXPECT_EQ(headings[0], "Incoming mailbox connections for ALL");
  EXPECT_EQ(headings[1], "Outgoing mailbox connections for ALL");
  EXPECT_EQ(headings[17], "Incoming & outgoing mailbox connections for NON-GB7");
  EXPECT_EQ(job.find("Mbx log covers"), std::string::npos);
  EXPECT_TRUE(job.ends_with("      Mon Tue Wed Thu Fri Sat Sun\r\n"));
  EXPECT_EQ(rig.files.files[kReportFile], "before\r\n" + timing());
  expectSettingsAfterTheRun(kPrinter);
}

// `days` days of lines from 1 March 1993, each `in` incoming lines of G4ABC then `out` outgoing
// of GB7XYZ.
std::string daysOfLines(int days, int in, int out) {
  std::string log;
  for (int day = 1; day <= days; ++day) {
    char date[16];
    // The day is written without a check, so more than 31 days would give dates that do not exist.
    std::snprintf(date, sizeof date, "9303%02d", day);
    // The second blank after G4ABC makes up for its shorter callsign: both kinds of line are 38
    // characters long with their line end, and the weekday memory test cuts the log by that
    // length.
    for (int i = 0; i < in; ++i) log += std::string(date) + " 10:00:00  G4ABC  Connected CI\r\n";
    for (int i = 0; i < out; ++i) log += std::string(date) + " 11:00:00  GB7XYZ Connected CO\r\n";
  }
  return log;
}

// The dots after the screen's last reading line.
std::size_t dotsAfterLastReading(const std::string& screen) {
  // Searches from the end, because an automatic run shows a reading line for each graph and the
  // last one belongs to the graph that failed.
  const std::size_t reading = screen.rfind("Reading LOG.0");
  EXPECT_NE(reading, std::string::npos);
  std::string dots = screen.substr(screen.find('\n', reading) + 1);
  while (!dots.empty() && (dots.back() == '\n' || dots.back() == '\r')) dots.pop_back();
  // Anything but dots after the reading line would make the count meaningless, so it is reported
  // as a failure with the text found.
  EXPECT_EQ(dots.find_first_not_of('.'), std::string::npos) << dots;
  return dots.size();
}

TEST(AutomaticModeFaults, AFailedLookupStopsItsGraphAfterTheDotsItsOwnScanShows) {
  // 30 days of 300 incoming and 100 outgoing lines: the first days graph (incoming, all) looks
  // the dates up, and that of day `failing` (from 0) cannot write wqday.dat (two opens a
  // lookup); the lines before that day's first incoming line are 400 a day.
  for (int failing : {0, 1, 10}) {
    SCOPED_TRACE(failing);
    const auto run = [&](bool automatic) {
      TestRig rig;
      Settings& s = rig.program.settings;
      s.logFilePath = "LOG.0";
      s.destinationIndex = kScreenOnly;
      s.xAxis = Axis::kWeekdays;
      setDirection(s, kIncoming);
      rig.files.files["LOG.0"] = daysOfLines(30, 300, 100);
      rig.files.failingWrite = "wqday.dat";
      // Lets the lookups of the earlier days succeed: for day 10, twenty opens pass and the next
      // one fails.
      rig.files.failingWriteAfter = 2 * failing;
      rig.terminal.type("\n");
      try {
        automatic ? runAutomaticMode(rig.program) : drawGraph(rig.program);
        // Reached only when nothing was thrown, which means the failing write went unnoticed.
        ADD_FAILURE() << "the graph went through";
      } catch (const FatalError& e) {
        EXPECT_EQ(e.errorNumber(), kErrAccessDenied);
        EXPECT_EQ(e.location(), kLocLookupInput);
      }
      // Returned by value, so the text outlives the rig, which is destroyed here.
      return rig.screen();
    };
    const std::string own = run(false);
    const std::string automatic = run(true);
    // Incoming lines open each day, so 400 lines per earlier day precede the failure. Day 10 gives
    // 4000 lines and 40 dots, one for each hundred; day 0 gives none.
    EXPECT_EQ(dotsAfterLastReading(own), static_cast<std::size_t>(4 * failing));
    EXPECT_EQ(dotsAfterLastReading(automatic), static_cast<std::size_t>(4 * failing));
    // Nine hours graphs came first, then the reading line of the days graph that failed.
    std::size_t readings = 0;
    for (std::size_t at = 0; (at = automatic.find("Reading LOG.0", at)) != std::string::npos;
         ++at) {
      ++readings;
    }
    EXPECT_EQ(readings, 10u);
  }
}

TEST(AutomaticModeWeekdays, TheMemoryLeftIsThatOfTheLastGraphsOwnScan) {
  // The last graph counts the NON-GB7 lines both ways, whose last date is 3 March: the mailbox's
  // lines of 4 March and a line of no valid date come after it.
  const std::string log = daysOfLines(3, 2, 1) + daysOfLines(4, 0, 1).substr(3 * 38) +
                          "xx0304 12:00:00  G4ABC  Connected CI\r\n";
  // Confirms that cutting off three lines of 38 characters left the 4 March line, which the test
  // depends on.
  ASSERT_TRUE(log.find("930304 11:00:00  GB7XYZ") != std::string::npos);
  const auto memoryAfter = [&](bool automatic) {
    TestRig rig;
    Settings& s = rig.program.settings;
    s.logFilePath = "LOG.0";
    s.destinationIndex = kScreenOnly;
    rig.files.files["LOG.0"] = log;
    if (automatic) {
      runAutomaticMode(rig.program);
    } else {
      // The same axis, callsigns and direction as the run's eighteenth graph, so both ways should
      // end with the same memory.
      s.xAxis = Axis::kWeekdays;
      s.callsignSelection = kNonGb7Callsigns;
      setDirection(s, kBothWays);
      // A graph drawn alone can wait for a key, so a return is queued; the automatic run does not
      // pause.
      rig.terminal.type("\n");
      drawGraph(rig.program);
    }
    return std::make_pair(rig.program.scan.lastLookedUpDate, rig.program.scan.weekdayIndex);
  };
  // 3 March 1993 is a Wednesday, index 3. Graphs of ALL callsigns also count the 4 March line, so
  // memory left over from one of them would show 930304 and 4 instead.
  EXPECT_EQ(memoryAfter(true), std::make_pair(std::string("930303"), 3));
  EXPECT_EQ(memoryAfter(false), memoryAfter(true));
}

}  // namespace
}  // namespace braxel
