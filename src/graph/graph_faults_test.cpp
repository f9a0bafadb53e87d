// The graph command when a call to the files or the printer fails part way: each stops the
// program with the error number and location of the call that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "analysis/log_reader.h"
#include "console/fatal_error_stop.h"
#include "graph/draw_graph.h"
#include "platform/errors.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::Call;
using testing::Fault;
using testing::TestRig;

// `days` dates, `perDay` incoming lines each, from 12 March 1991.
std::string logOf(int days, int perDay) {
  std::string log;
  for (int day = 0; day < days; ++day) {
    const std::string date = "9103" + std::to_string(10 + day);
    for (int i = 0; i < perDay; ++i) log += date + " 10:00:00  G4ABC  Connected CI\r\n";
  }
  return log;
}

void setUp(TestRig& rig, Axis axis, int destination, const std::string& log) {
  Settings& s = rig.program.settings;
  s.logFilePath = "log.0";
  s.xAxis = axis;
  setDirection(s, kIncoming);
  s.destinationIndex = destination;
  rig.files.files["log.0"] = log;
  clearCounts(rig.program);
  rig.terminal.type("\n");
}

struct Stop {
  int errorNumber = 0;
  int location = 0;
  std::string screen;
};

// Draws the graph, which must stop the program; the screen then ends with the stop's line as
// the program shows it.
Stop drawUntilStop(TestRig& rig) {
  try {
    drawGraph(rig.program);
  } catch (const FatalError& e) {
    rig.console.writeErrorLine(fatalErrorLine(e));
    return {e.errorNumber(), e.location(), rig.screen()};
  }
  ADD_FAILURE() << "the graph was drawn";
  return {};
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The dots of the scan: the line after "Reading log.0".
std::string dotsOn(const std::string& screen) {
  const std::size_t start = screen.find('\n', screen.find("Reading log.0")) + 1;
  return screen.substr(start, screen.find_first_not_of('.', start) - start);
}

TEST(GraphFaults, LogReadErrorMidScanStopsAfterTheDotsOfTheLinesBeforeIt) {
  // The third block's read fails; the dots stand for the lines whose CR came in the first two.
  const std::string log = logOf(20, 300);
  ASSERT_GT(log.size(), 3 * LogReader::kBlockSize);
  const auto linesBefore = std::count(log.begin(), log.begin() + 2 * LogReader::kBlockSize, '\r');
  for (Axis axis : {Axis::kHours, Axis::kWeekdays}) {
    SCOPED_TRACE(axisName(axis));
    TestRig rig;
    setUp(rig, axis, kScreenOnly, log);
    rig.faultyFiles.fail({Call::kRead, 3, "log.0", EIO});
    const Stop stop = drawUntilStop(rig);
    EXPECT_EQ(stop.errorNumber, kErrDeviceIo);
    EXPECT_EQ(stop.location, kLocLogFile + 1);
    EXPECT_TRUE(endsWith(stop.screen, "\nError 57  at pgm-ctr: 101 \n")) << stop.screen;
    EXPECT_EQ(dotsOn(stop.screen), std::string(static_cast<std::size_t>(linesBefore / 100), '.'));
    EXPECT_EQ(rig.faultyFiles.plan.calls(Call::kRead, "log.0"), 3);
  }
}

TEST(GraphFaults, FailedCloseOfTheReportFileStopsAfterTheReport) {
  // A full disk noticed only at the close, as on a network file system.
  for (int destination : {kNewReportFile, kAppendedReportFile}) {
    SCOPED_TRACE(destination);
    TestRig rig;
    setUp(rig, Axis::kHours, destination, logOf(2, 3));
    rig.faultyFiles.fail({Call::kClose, 1, "BRAXEL.DAT", ENOSPC});
    const Stop stop = drawUntilStop(rig);
    EXPECT_EQ(stop.errorNumber, kErrDiskFull);
    EXPECT_EQ(stop.location, kLocReportFile + 2);
    EXPECT_TRUE(endsWith(stop.screen, "\nError 61  at pgm-ctr: 202 \n")) << stop.screen;
    EXPECT_NE(stop.screen.find("Incoming mailbox connections for ALL callsigns. Total is 6"),
              std::string::npos);
    EXPECT_EQ(stop.screen.find("Type <CR> to continue"), std::string::npos);
  }
}

TEST(GraphFaults, FailedDeleteOfATemporaryFileStopsBeforeThePause) {
  for (const char* name : {"wqday.dat", "braxel.tmp"}) {
    SCOPED_TRACE(name);
    TestRig rig;
    setUp(rig, Axis::kWeekdays, kScreenOnly, logOf(2, 3));
    rig.faultyFiles.fail({Call::kRemove, 1, name, EACCES});
    const Stop stop = drawUntilStop(rig);
    EXPECT_EQ(stop.errorNumber, kErrAccessDenied);
    EXPECT_EQ(stop.location, kLocTempDelete);
    EXPECT_TRUE(endsWith(stop.screen, "\nError 75  at pgm-ctr: 450 \n")) << stop.screen;
    EXPECT_NE(stop.screen.find("Total is 6"), std::string::npos);
    EXPECT_EQ(stop.screen.find("Type <CR> to continue"), std::string::npos);
  }
}

TEST(GraphFaults, PrinterFailingPartWayStopsWithTheCallThatFailed) {
  struct Case {
    Call call;
    int nth;
    int location;
    const char* line;
  };
  for (const Case c : {Case{Call::kStartJob, 1, kLocPrinterStart, "Error 57  at pgm-ctr: 300 "},
                       Case{Call::kJobWrite, 3, kLocPrinterWrite, "Error 57  at pgm-ctr: 301 "},
                       Case{Call::kJobFinish, 1, kLocPrinterEnd, "Error 57  at pgm-ctr: 302 "}}) {
    SCOPED_TRACE(c.line);
    TestRig rig;
    setUp(rig, Axis::kHours, kPrinter, logOf(2, 3));
    rig.faultyPrinter.fail({c.call, c.nth, {}, EIO});
    const Stop stop = drawUntilStop(rig);
    EXPECT_EQ(stop.errorNumber, kErrDeviceIo);
    EXPECT_EQ(stop.location, c.location);
    EXPECT_TRUE(endsWith(stop.screen, std::string("\n").append(c.line).append("\n")))
        << stop.screen;
    EXPECT_TRUE(rig.printer.jobs.empty());  // no job was handed over
    // Nothing more went to the printer after the call that failed.
    EXPECT_EQ(rig.faultyPrinter.plan.calls(c.call), c.nth);
    if (c.call == Call::kJobWrite) {
      EXPECT_EQ(rig.faultyPrinter.plan.calls(Call::kJobFinish), 0);
    }
  }
}

}  // namespace
}  // namespace braxel
