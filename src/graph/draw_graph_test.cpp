/*
 * Checks what countGraph makes of a log: the total, the hour bins, the peak, the period covered
 * and the lines on the screen. The fixture's scan puts a log into the rig's scripted files, sets
 * the selection, clears the counts and counts, so one test can run several logs in turn. The last
 * test runs the whole drawGraph for the sake of its pause.
 */
#include "graph/draw_graph.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::TestRig;

// A log line: date, time, callsign at column 18, text, direction last.
std::string logLine(std::string_view date, std::string_view hour, std::string_view call,
                    std::string_view direction) {
  std::string line(date);
  line += ' ';
  line += hour;
  line += ":00:00  ";
  line += call;
  // Pads the callsign to seven columns, so that the text after it starts at column 25: "G4ABC"
  // gets two blanks and "GB7ABC" one. A longer callsign still gets one blank and shifts the text.
  line += std::string(7 - std::min<std::size_t>(call.size(), 6), ' ');
  line += "Connected ";
  line += direction;
  return line + "\r\n";
}

class LogScanTest : public ::testing::Test {
 protected:
  // The defaults count incoming connections of all callsigns. `prefix` tells a typed prefix from a
  // set's name, which matters for a text such as "GB7" that can be either.
  void scan(const std::string& log, std::string_view selection = "ALL", bool prefix = false,
            std::string_view code = "CI", bool both = false) {
    rig.files.files["log.0"] = log;
    Settings& s = rig.program.settings;
    s.logFilePath = "log.0";
    s.callsignSelection = selection;
    s.specifiedCallsign = prefix;
    s.directionCode = code;
    s.bothDirections = both;
    clearCounts(rig.program);
    covered = countGraph(rig.program);
  }
  std::int64_t total() const { return rig.program.counts.total; }

  TestRig rig;
  CoveredPeriod covered;
};

TEST_F(LogScanTest, DirectionFilter) {
  const std::string log = logLine("910312", "10", "G4ABC", "CO") +
                          logLine("910312", "11", "G4ABC", "CO") +
                          logLine("910312", "12", "G4ABC", "CI ") +  // trailing blank
                          logLine("910312", "13", "G4ABC", "CI");
  // The line with the trailing blank ends in "I ", which is neither code, so it is missing from
  // all three totals: 1, 2 and 3 of the 4 lines.
  scan(log, "ALL", false, "CI");
  EXPECT_EQ(total(), 1);
  scan(log, "ALL", false, "CO");
  EXPECT_EQ(total(), 2);
  scan(log, "ALL", false, "CI", true);
  EXPECT_EQ(total(), 3);
}

TEST_F(LogScanTest, CallsignFilter) {
  const std::string log =
      logLine("910312", "10", "GB7ABC", "CI") + logLine("910312", "10", "G4AXY", "CI") +
      logLine("910312", "10", "g4axy", "CI") + logLine("910312", "10", "G4B", "CI") +
      "910312 10:00 CI\r\n";  // shorter than 18 characters
  // The short line has no callsign, so it counts under ALL and NON-GB7 but matches no prefix.
  // "G4A" finds G4AXY but neither g4axy, whose case differs, nor G4B; "G4AXYZ" is longer than the
  // callsign it would have to match.
  const struct {
    const char* selection;
    bool prefix;
    std::int64_t counted;
  } cases[] = {
      {"ALL", false, 5}, {"GB7", false, 1},  {"NON-GB7", false, 4}, {"G4A", true, 1},
      {"GB7", true, 1},  {"G4AXY", true, 1}, {"G4AXYZ", true, 0},   {"g4a", true, 1},
  };
  for (const auto& c : cases) {
    scan(log, c.selection, c.prefix);
    EXPECT_EQ(total(), c.counted) << c.selection << (c.prefix ? " typed" : "");
  }
}

TEST_F(LogScanTest, HourField) {
  // Text without a leading number reads as hour 0, while a number outside 0 to 23 reaches no bin.
  const struct {
    const char* hour;
    int bin;  // -1: counted in the total only
  } cases[] = {{"07", 7},  {"7:", 7},  {" 7", 7},  {"  ", 0},  {"ab", 0},
               {"23", 23}, {"24", -1}, {"99", -1}, {"-1", -1}, {".5", 0}};
  for (const auto& c : cases) {
    std::string line = "910312 " + std::string(c.hour) + ":00:00  G4ABC  Connected CI\r\n";
    scan(line);
    EXPECT_EQ(total(), 1) << c.hour;
    const auto& hours = rig.program.counts.bins;
    // All 24 bins are compared, so a line that lands in a wrong or a second bin shows up too; with
    // -1 each of them must be 0.
    for (int h = 0; h < 24; ++h) {
      EXPECT_EQ(hours[static_cast<std::size_t>(h)], h == c.bin ? 1 : 0) << c.hour << " hour " << h;
    }
    // The peak follows the bins and not the total, so it stays 0 for a line that has no bin.
    EXPECT_EQ(rig.program.counts.peak, c.bin >= 0 ? 1 : 0) << c.hour;
  }
}

TEST_F(LogScanTest, PeakAndBins) {
  std::string log;
  for (int i = 0; i < 5; ++i) log += logLine("910312", "21", "G4ABC", "CI");
  for (int i = 0; i < 3; ++i) log += logLine("910312", "08", "G4ABC", "CI");
  scan(log);
  // The total is the sum of both hours, 5 + 3, while the peak is the fullest hour alone.
  EXPECT_EQ(total(), 8);
  EXPECT_EQ(rig.program.counts.peak, 5);
  EXPECT_EQ(rig.program.counts.bins[21], 5);
  EXPECT_EQ(rig.program.counts.bins[8], 3);
}

TEST_F(LogScanTest, ReadingLineAndADotEvery100Lines) {
  const struct {
    int lines;
    const char* dots;
  } cases[] = {{0, ""}, {99, ""}, {100, "."}, {250, ".."}};
  for (const auto& c : cases) {
    // A rig of its own for each case, as the whole screen is compared.
    TestRig fresh;
    std::string log;
    // Outgoing lines under an incoming selection: the dots go by the lines read, whether or not
    // they count.
    for (int i = 0; i < c.lines; ++i) log += logLine("910312", "10", "G4ABC", "CO");
    fresh.files.files["log.0"] = log;
    fresh.program.settings.logFilePath = "log.0";
    fresh.program.settings.directionCode = "CI";
    countGraph(fresh.program);
    // The line of dots is ended even when it holds none, so a short log leaves an empty line.
    EXPECT_EQ(fresh.screen(), "Reading log.0\n" + std::string(c.dots) + "\n") << c.lines;
  }
}

TEST_F(LogScanTest, CoveredPeriodFromTheFirstAndLastLines) {
  // Neither line is counted, as the selection is incoming; the period still comes from them.
  scan(logLine("910312", "10", "G4ABC", "CO") + logLine("930331", "10", "G4ABC", "CO"));
  EXPECT_EQ(covered.from, "12/03/91");
  EXPECT_EQ(covered.to, "31/03/93");

  scan(logLine("910312", "10", "G4ABC", "CI") + "\r\n");  // ends with an empty line
  EXPECT_EQ(covered.from, "12/03/91");
  EXPECT_EQ(covered.to, "//");

  // "9103" holds the year and the month only, so the piece for the day is empty.
  scan("9103\r\n");  // a short date field gives short pieces
  EXPECT_EQ(covered.from, "/03/91");

  scan("");  // no line at all, even after earlier scans
  EXPECT_EQ(covered.from, "//");
  EXPECT_EQ(covered.to, "//");
  EXPECT_EQ(total(), 0);
}

TEST_F(LogScanTest, LongLineCountsByItsRealLastCharacters) {
  // The direction stands some 400 characters into the line, so a scan that cut long lines short
  // would miss it.
  const std::string line = "910312 10:00:00  G4ABC  " + std::string(400, '.') + "CO\r\n";
  scan(line, "ALL", false, "CO");
  EXPECT_EQ(total(), 1);
  EXPECT_EQ(rig.program.counts.bins[10], 1);
}

TEST_F(LogScanTest, LogThatCannotBeOpened) {
  const struct {
    const char* path;
    int error;
  } cases[] = {{"missing.log", kErrFileNotFound}, {"", kErrBadFileName}};
  // An empty path is a bad file name and not a missing file, yet both errors carry the location of
  // the log's opening.
  for (const auto& c : cases) {
    rig.program.settings.logFilePath = c.path;
    try {
      countGraph(rig.program);
      ADD_FAILURE() << "no error for '" << c.path << "'";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.errorNumber(), c.error) << c.path;
      EXPECT_EQ(e.location(), kLocLogFile) << c.path;
    }
  }
}

TEST_F(LogScanTest, GraphCommandPausesWhenItsRunSaysSo) {
  rig.files.files["log.0"] = logLine("910312", "10", "G4ABC", "CI");
  rig.program.settings.logFilePath = "log.0";
  rig.program.settings.directionCode = "CI";
  rig.program.settings.destinationIndex = kScreenOnly;
  rig.terminal.type("ok\n");
  drawGraph(rig.program);
  EXPECT_NE(rig.screen().find("Type <CR> to continue? ok\n"), std::string::npos);

  clearCounts(rig.program);
  // The first run's prompt is still on the screen, so the search below starts behind it.
  const std::size_t before = rig.screen().size();
  drawGraph(rig.program, {nullptr, false});  // no key left: a pause would end the program
  EXPECT_EQ(rig.screen().find("Type <CR>", before), std::string::npos);
}

}  // namespace
}  // namespace braxel
