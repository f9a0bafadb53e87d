// The fatal error stop of the real program: the error line, the exit status and the terminal
// left as it was, for the files that a graph command opens and writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

struct Case {
  std::string name;
  std::string logPath;
  std::string inTheWay;  // a directory of this name in the working directory; empty: none
  bool daysAxis;
  std::string dots;  // shown before the stop
  std::string errorLine;
  std::string errorMessage;  // on stderr, when the screen is no terminal
};

const std::vector<Case> kCases = {
    {"log file not found", "nothere.log", "", false, "", "Error 53  at pgm-ctr: 100 ",
     "braxel: Error 53 at pgm-ctr: 100: nothere.log: No such file or directory"},
    {"the log of the start value", "E:\\VTR\\LOG\\LOG.0", "", false, "",
     "Error 53  at pgm-ctr: 100 ",
     "braxel: Error 53 at pgm-ctr: 100: E:\\VTR\\LOG\\LOG.0: No such file or directory"},
    {"log directory not found", "nodir/log.0", "", false, "", "Error 76  at pgm-ctr: 100 ",
     "braxel: Error 76 at pgm-ctr: 100: nodir/log.0: No such file or directory"},
    {"empty log path", "", "", false, "", "Error 64  at pgm-ctr: 100 ",
     "braxel: Error 64 at pgm-ctr: 100"},
    {"BRAXEL.DAT is a directory", "log.0", "BRAXEL.DAT", false, "..", "Error 75  at pgm-ctr: 200 ",
     "braxel: Error 75 at pgm-ctr: 200: BRAXEL.DAT: Is a directory"},
    // The first line's lookup fails: no line was read before it, so no dot. A directory
    // refuses the write of wqday.dat itself; opened for reading, braxel.tmp is found to be no
    // regular file.
    {"wqday.dat is a directory", "log.0", "wqday.dat", true, "", "Error 75  at pgm-ctr: 400 ",
     "braxel: Error 75 at pgm-ctr: 400: wqday.dat: Is a directory"},
    {"braxel.tmp is a directory", "log.0", "braxel.tmp", true, "", "Error 75  at pgm-ctr: 420 ",
     "braxel: Error 75 at pgm-ctr: 420: braxel.tmp: not a regular file"},
};

void prepare(const TempDir& dir, const Case& c) {
  dir.write("log.0", twoHourLog());
  if (!c.inTheWay.empty()) dir.write(c.inTheWay + "/inside", "");
}

TEST(FatalErrorTest, StopsWithTheErrorLineOnPipes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepare(dir, c);
    const PipeResult run =
        runBraxel(dir, std::string(c.daysAxis ? "6\n" : "") + "4\n" + c.logPath + "\n1\n\n9\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.out.find("4) Change log file to examine. It is " + c.logPath + "\n"),
              std::string::npos);
    EXPECT_TRUE(run.out.ends_with("Which? 1\nReading " + c.logPath + "\n" +
                                  (c.dots.empty() ? "" : c.dots + "\n") + "\n" + c.errorLine +
                                  "\n"))
        << run.out.substr(run.out.rfind("Which?"));
    EXPECT_EQ(run.err, c.errorMessage + "\n");
  }
}

TEST(FatalErrorTest, StopsWithTheErrorLineAndRestoresTheTerminal) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    prepare(dir, c);
    PtySession session({kBraxel}, {.workingDirectory = dir.path()});
    session.send(std::string(c.daysAxis ? "6\r" : "") + "4\r" + c.logPath + "\r1\r");
    EXPECT_EQ(session.waitExit(), 1);
    EXPECT_NE(session.transcript().find("\n" + c.errorLine + "\r"), std::string::npos)
        << session.screen().allText();
    expectTerminalRestored(session);
    EXPECT_EQ(session.screen().allText().find("Type <CR> to continue"), std::string::npos);
    // On a terminal the screen's line is the whole message.
    EXPECT_EQ(session.transcript().find("braxel: Error"), std::string::npos);
  }
}

TEST(FatalErrorTest, DiskFullOnTheReportFileStopsWithError61) {
  struct Case {
    std::string name;
    std::string input;
    std::string errorLine;
  };
  const std::vector<Case> cases = {
      {"a report appended", "4\nlog.0\n1\n\n9\n", "Error 61  at pgm-ctr: 201 "},
      {"a report in a new file", "4\nlog.0\n7\n7\n7\n1\n\n9\n", "Error 61  at pgm-ctr: 201 "},
      {"the timing line after eighteen reports on the screen", "4\nlog.0\n7\n8\n9\n",
       "Error 61  at pgm-ctr: 211 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("log.0", twoHourLog());
    ASSERT_EQ(symlink("/dev/full", dir.file("BRAXEL.DAT").c_str()), 0);
    const PipeResult run = runBraxel(dir, c.input);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.out.ends_with("\n" + c.errorLine + "\n"))
        << run.out.substr(run.out.rfind("Which?"));
  }
}

TEST(FatalErrorTest, FailedWriteToStandardOutputEndsWithStatus1) {
  for (const std::string args : {"--help", "--version", ""}) {
    SCOPED_TRACE(args.empty() ? "the menu" : args);
    TempDir dir;
    const PipeResult run = runPiped({"/bin/sh", "-c", "exec \"$0\" $1 > /dev/full", kBraxel, args},
                                    "9\n", {.workingDirectory = dir.path()});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "braxel: standard output: No space left on device\n");
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
