/*
 * Runs the counting and drawing of the graph on a scripted rig, where the log is a string in a
 * fake file and the keys and screen belong to the test. Most tests set the log and settings, call
 * countGraph or drawGraph, and compare the covered period, the total, the screen or the error
 * thrown. The screen text keeps growing within one rig, so a test that needs a clean screen takes
 * a new rig or searches from a noted offset.
 */
#include "graph/draw_graph.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "support/log_lines.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::logLine;
using testing::TestRig;

class GraphCommandTest : public ::testing::Test {
 protected:
  // The graph command's counting of `log`, incoming lines of all callsigns.
  void scan(const std::string& log) {
    // Every scan replaces the same file, so one test can count several logs in turn. Counts are
    // cleared before each, or the total would include the earlier logs.
    rig.files.files["log.0"] = log;
    Settings& s = rig.program.settings;
    s.logFilePath = "log.0";
    s.callsignSelection = "ALL";
    s.directionCode = "CI";
    clearCounts(rig.program);
    covered = countGraph(rig.program);
  }
  std::int64_t total() const { return rig.program.counts.total; }

  TestRig rig;
  CoveredPeriod covered;
};

TEST_F(GraphCommandTest, ReadingLineAndADotEvery100Lines) {
  const struct {
    int lines;
    const char* dots;
  } cases[] = {{0, ""}, {99, ""}, {100, "."}, {250, ".."}};
  for (const auto& c : cases) {
    // The whole screen is compared, so each case needs its own rig. Only full hundreds give a dot:
    // 99 lines show none and 250 show two.
    TestRig fresh;
    std::string log;
    for (int i = 0; i < c.lines; ++i) log += logLine("910312", "10", "G4ABC", "CO");
    fresh.files.files["log.0"] = log;
    fresh.program.settings.logFilePath = "log.0";
    fresh.program.settings.directionCode = "CI";
    countGraph(fresh.program);
    EXPECT_EQ(fresh.screen(), "Reading log.0\n" + std::string(c.dots) + "\n") << c.lines;
  }
}

TEST_F(GraphCommandTest, CoveredPeriodFromTheFirstAndLastLines) {
  scan(logLine("910312", "10", "G4ABC", "CO") + logLine("930331", "10", "G4ABC", "CO"));
  // The log's 910312 is year, month, day; the period turns it round to 12/03/91.
  EXPECT_EQ(covered.from, "12/03/91");
  EXPECT_EQ(covered.to, "31/03/93");

  scan(logLine("910312", "10", "G4ABC", "CI") + "\r\n");  // ends with an empty line
  EXPECT_EQ(covered.from, "12/03/91");
  // The last line decides the end date even when it is empty: three empty pieces leave just the
  // two slashes.
  EXPECT_EQ(covered.to, "//");

  scan("9103\r\n");  // a short date field gives short pieces
  // 9103 fills the year and month but leaves no day, hence nothing before the first slash.
  EXPECT_EQ(covered.from, "/03/91");

  scan("");  // no line at all, even after earlier scans
  EXPECT_EQ(covered.from, "//");
  EXPECT_EQ(covered.to, "//");
  EXPECT_EQ(total(), 0);
}

TEST_F(GraphCommandTest, LogThatCannotBeOpened) {
  const struct {
    const char* path;
    int error;
  } cases[] = {{"missing.log", kErrFileNotFound}, {"", kErrBadFileName}};
  for (const auto& c : cases) {
    rig.program.settings.logFilePath = c.path;
    try {
      countGraph(rig.program);
      // Without this, a countGraph that returned normally would let the case pass unchecked.
      ADD_FAILURE() << "no error for '" << c.path << "'";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.errorNumber(), c.error) << c.path;
      EXPECT_EQ(e.location(), kLocLogFile) << c.path;
    }
  }
}

TEST_F(GraphCommandTest, GraphCommandPausesWhenItsRunSaysSo) {
  rig.files.files["log.0"] = logLine("910312", "10", "G4ABC", "CI");
  rig.program.settings.logFilePath = "log.0";
  rig.program.settings.directionCode = "CI";
  rig.program.settings.destinationIndex = kScreenOnly;
  rig.terminal.type("ok\n");
  drawGraph(rig.program);
  EXPECT_NE(rig.screen().find("Type <CR> to continue? ok\n"), std::string::npos);

  clearCounts(rig.program);
  // The first drawing's prompt is still in the screen text, so the search must start after it.
  const std::size_t before = rig.screen().size();
  drawGraph(rig.program, {nullptr, false});  // no key left: a pause would end the program
  EXPECT_EQ(rig.screen().find("Type <CR>", before), std::string::npos);
}

}  // namespace
}  // namespace braxel
