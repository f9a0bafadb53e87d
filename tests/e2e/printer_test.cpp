// Destination 2 of the real program: the reports go to `lp`, found on PATH. A fake `lp` placed
// first on PATH saves each job it is given.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/process_state.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// Installs bin/lp with the script's body and returns the environment that puts it first.
Environment withFakeLp(const TempDir& dir, const std::string& body) {
  dir.write("bin/lp", "#!/bin/sh\n" + body);
  EXPECT_EQ(chmod(dir.file("bin/lp").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  return {{"PATH", dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin")}};
}

// An `lp` that saves its standard input as job0, job1, ... and its arguments, one a line, as
// args0, args1, ..., and says so on its stdout.
std::string savingLp(const TempDir& dir) {
  const std::string jobs = dir.file("job");
  const std::string args = dir.file("args");
  return "i=0\nwhile [ -e \"" + jobs + "$i\" ]; do i=$((i+1)); done\nprintf '%s\\n' \"$@\" > \"" +
         args + "$i\"\ncat > \"" + jobs + "$i\"\necho \"request id is fake-$i\"\n";
}

// A spooler held by the test: saves its arguments and makes "started" at once, and its job, then
// "done", only once the test has made "go" (or after a minute, should the test have gone).
std::string heldLp(const TempDir& dir) {
  return "printf '%s\\n' \"$@\" > \"" + dir.file("args") + "\"\ntouch \"" + dir.file("started") +
         "\"\ni=0\nwhile [ ! -e \"" + dir.file("go") +
         "\" ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\ncat > \"" + dir.file("job") +
         "\"\ntouch \"" + dir.file("done") + "\"\n";
}

// Lets a held spooler go on when the test ends, however it ends.
class SpoolerRelease {
 public:
  explicit SpoolerRelease(const TempDir& dir) : dir_(dir) {}
  ~SpoolerRelease() { release(); }
  void release() const {
    if (!dir_.exists("go")) dir_.write("go", "");
  }

 private:
  const TempDir& dir_;
};

std::string titleArguments(const std::string& title) { return "-t\n" + title + "\n"; }

TEST(PrinterTest, EachReportIsOneJobWithTheConsoleLines) {
  TempDir dir;
  dir.write("log.0", twoHourLog());
  const PipeResult run =
      runBraxel(dir, "4\nlog.0\n7\n7\n1\n\n2\n\n9\n", withFakeLp(dir, savingLp(dir)));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.out.find("7) Change output destination. It is printer LPT1:\n"), std::string::npos);

  // The same lines as on the console, with CR LF, and no empty line after the label line.
  EXPECT_EQ(dir.read("job0"), joinLines(consoleLines(twoHourReport()), "\r\n"));
  EXPECT_EQ(dir.read("job1"), joinLines(consoleLines(noOutgoingReport()), "\r\n"));
  EXPECT_FALSE(dir.exists("job2"));
  // Each job is named for its report in the spooler's queue.
  EXPECT_EQ(dir.read("args0"),
            titleArguments("BRAXEL: Incoming mailbox connections for ALL callsigns"));
  EXPECT_EQ(dir.read("args1"),
            titleArguments("BRAXEL: Outgoing mailbox connections for ALL callsigns"));
  EXPECT_NE(run.out.find(joinLines(consoleLines(twoHourReport()), "\n")), std::string::npos);
  EXPECT_EQ(run.out.find("request id"), std::string::npos);  // lp's stdout is not shown
  EXPECT_FALSE(dir.exists("BRAXEL.DAT"));
}

TEST(PrinterTest, FailingOrMissingLpStopsWithError57) {
  struct Case {
    std::string name;
    std::string script;                   // empty: there is no lp on PATH at all
    std::vector<std::string> errorLines;  // the stop's line is one of them
  };
  const std::vector<Case> cases = {
      {"lp exits with failure",
       "while read -r line; do :; done\nexit 1\n",
       {"Error 57  at pgm-ctr: 302 "}},
      // It may die before the report is written to it (a broken pipe) or after.
      {"lp is killed before it reads",
       "kill -9 $$\n",
       {"Error 57  at pgm-ctr: 301 ", "Error 57  at pgm-ctr: 302 "}},
      {"lp is killed after reading the job",
       "cat > /dev/null\nkill -9 $$\n",
       {"Error 57  at pgm-ctr: 302 "}},
      {"no lp on PATH", "", {"Error 57  at pgm-ctr: 300 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("log.0", twoHourLog());
    dir.write("bin/.keep", "");
    const Environment environment =
        c.script.empty() ? Environment{{"PATH", dir.file("bin")}} : withFakeLp(dir, c.script);
    const PipeResult run = runBraxel(dir, "4\nlog.0\n7\n7\n1\n\n9\n", environment);
    EXPECT_EQ(run.exitStatus, 1);
    int endsWithOne = 0;
    for (const std::string& line : c.errorLines)
      endsWithOne += run.out.ends_with("\n" + line + "\n");
    EXPECT_EQ(endsWithOne, 1) << run.out.substr(run.out.rfind("Which?"));
    // The spooler is started at the first line for the printer, after that line has reached
    // the screen.
    if (c.script.empty()) {
      EXPECT_TRUE(run.out.ends_with("Which? 1\nReading log.0\n..\n" + twoHourReport().heading +
                                    "\n\nError 57  at pgm-ctr: 300 \n"))
          << run.out.substr(run.out.rfind("Which?"));
    }
  }
}

TEST(PrinterTest, TheAutomaticModesEighteenReportsAreOneJob) {
  TempDir dir;
  dir.write("log.0", twoHourLog());
  const PipeResult run = runBraxel(dir, "4\nlog.0\n7\n7\n8\n9\n", withFakeLp(dir, savingLp(dir)));
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_TRUE(dir.exists("job0"));
  EXPECT_FALSE(dir.exists("job1"));
  EXPECT_EQ(dir.read("args0"), titleArguments("BRAXEL: Automatic mode, 18 graphs"));
  // The reports as on the screen, one after the other, from the first (incoming, hours of the
  // day) to the last (both ways, days of the week).
  const std::string job = dir.read("job0");
  EXPECT_TRUE(job.starts_with(joinLines(consoleLines(twoHourReport()), "\r\n"))) << job;
  EXPECT_TRUE(job.ends_with(kDayLabels + "\r\n")) << job;
  std::size_t reports = 0;
  for (std::size_t at = 0; (at = job.find("Mailbox log covers", at)) != std::string::npos; ++at) {
    ++reports;
  }
  EXPECT_EQ(reports, 18u);
}

TEST(PrinterTest, ASlowSpoolerShowsTheReportAndABreakLeavesTheJobToPrint) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "Ctrl-C" : "SIGTERM");
    TempDir dir;
    dir.write("log.0", twoHourLog());
    const SpoolerRelease release(dir);
    PtySession session(
        {kBraxel}, {.workingDirectory = dir.path(), .environment = withFakeLp(dir, heldLp(dir))});
    ASSERT_TRUE(session.waitForText("Which?"));
    session.send("4\rlog.0\r7\r7\r1\r");
    // The whole report is on the screen while lp, started, still holds on to its job; the
    // break comes while the program waits for lp to end.
    ASSERT_TRUE(session.waitForText(kHourLabels)) << session.screen().allText();
    ASSERT_TRUE(session.waitUntil(
        [&] { return dir.exists("started") && isBlockedIn(session.pid(), isWaitForInput); }));
    EXPECT_EQ(session.screen().allText().find("Type <CR> to continue?"), std::string::npos);
    if (sig == SIGINT) {
      session.send("\x03");
    } else {
      session.signal(sig);
    }
    // lp cannot end before the test lets it: a program that waited for it would not end.
    EXPECT_EQ(session.waitExit(), 0) << "the program waited for lp\n" << session.screen().allText();
    EXPECT_EQ(session.screen().allText().find("Error"), std::string::npos);
    // lp, still there, finishes the job once it is let go.
    release.release();
    ASSERT_TRUE(pollUntil([&] { return dir.exists("done"); }))
        << "the job was stopped with the program";
    EXPECT_EQ(dir.read("job"), joinLines(consoleLines(twoHourReport()), "\r\n"));
    EXPECT_EQ(dir.read("args"),
              titleArguments("BRAXEL: Incoming mailbox connections for ALL callsigns"));
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
