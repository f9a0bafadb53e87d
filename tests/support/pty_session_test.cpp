/*
 * Runs small real programs on a PtySession and checks the screen, the transcript and the exit
 * status they leave. The usual path is to start a child, wait for text that shows it is ready,
 * type to it or signal it, and collect its status with waitExit(), which also reads the remaining
 * output. Sessions that skip waitExit() leave a running child to the destructor.
 */
#include "support/pty_session.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "support/child_process.h"
#include "support/hang_guard.h"
#include "support/temp_dir.h"

namespace braxel::testing {
namespace {

using std::chrono::milliseconds;

const std::string kShell = "/bin/sh";

using detail::openFdCount;

TEST(PtySessionTest, CatEchoesTypedLineAndEndsOnEof) {
  PtySession session({"/bin/cat"});
  session.send("hello\r");
  // The line discipline echoes the typed line, then cat writes it back.
  EXPECT_TRUE(session.waitFor([](const ScreenModel& s) { return s.row(1) == "hello"; }));
  EXPECT_EQ(session.screen().row(0), "hello");
  EXPECT_EQ(session.screen().cursorRow(), 2);
  // The typed \r reaches cat as \n, and the terminal turns each \n on its way out into \r\n.
  EXPECT_EQ(session.transcript(), "hello\r\nhello\r\n");
  // Ctrl-D at the start of a line makes cat's read return 0, which it takes as the end of its
  // input. In the middle of a line it would only hand over the text typed so far.
  session.send("\x04");
  EXPECT_EQ(session.waitExit(), 0);
}

TEST(PtySessionTest, ReportsSizeAndTerm) {
  struct Case {
    PtyOptions options;
    std::string expected;
  };
  // `stty size` prints rows before columns. The first case rests on the defaults, and the second
  // also shows that a given TERM replaces xterm.
  for (const Case& c :
       {Case{{}, "24 80 xterm"},
        Case{{.environment = {{"TERM", "dumb"}}, .rows = 30, .cols = 100}, "30 100 dumb"}}) {
    PtySession session({kShell, "-c", "echo $(stty size) $TERM"}, c.options);
    EXPECT_EQ(session.waitExit(), 0);
    EXPECT_EQ(session.screen().row(0), c.expected);
    EXPECT_EQ(session.screen().rowCount(), c.options.rows);
  }
}

TEST(PtySessionTest, RunsInWorkingDirectoryWithExtraEnvironment) {
  TempDir dir;
  PtySession session({kShell, "-c", "pwd; echo \"[$BRAXEL_SAMPLE]\"; echo \"$HOME\""},
                     {.workingDirectory = dir.path(),
                      .environment = {{"BRAXEL_SAMPLE", "a b"}, {"HOME", "/nowhere"}}});
  EXPECT_EQ(session.waitExit(), 0);
  EXPECT_EQ(session.screen().text(), dir.path() + "\n[a b]\n/nowhere");
}

TEST(PtySessionTest, ExitStatusFromCodeOrSignal) {
  PtySession exits({kShell, "-c", "exit 3"});
  EXPECT_EQ(exits.waitExit(), 3);
  // The child is already reaped, so the second call has to return the stored status.
  EXPECT_EQ(exits.waitExit(), 3);

  PtySession interrupted({kShell, "-c", "echo ready; exec /bin/cat"});
  ASSERT_TRUE(interrupted.waitForText("ready"));
  // The line discipline turns this byte into SIGINT for the foreground process group. Because of
  // `exec`, the process that dies is the one waitExit() reaps, and SIGINT being 2, the status is
  // 130.
  interrupted.send("\x03");
  EXPECT_EQ(interrupted.waitExit(), 128 + SIGINT);

  PtySession terminated({"/bin/cat"});
  terminated.signal(SIGTERM);
  EXPECT_EQ(terminated.waitExit(), 128 + SIGTERM);

  PtySession missing({"/nonexistent/program"});
  // The pty and the fork succeed, so the constructor does not throw; the failure shows only as the
  // child's status and its message on the terminal.
  EXPECT_EQ(missing.waitExit(), 127);
  EXPECT_TRUE(missing.screen().contains("cannot execute /nonexistent/program"));
}

TEST(PtySessionTest, TimeoutsAreHonoured) {
  // The child would outlast the test: each wait ends at its timeout, none before it.
  PtySession session({"/bin/sleep", "1000"});
  constexpr milliseconds kTimeout{100};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.waitForText("never", kTimeout));
  const auto afterText = std::chrono::steady_clock::now();
  EXPECT_FALSE(session.waitUntil([] { return false; }, kTimeout));
  const auto afterUntil = std::chrono::steady_clock::now();
  EXPECT_EQ(session.waitExit(kTimeout), -1);
  const auto end = std::chrono::steady_clock::now();
  EXPECT_GE(afterText - start, kTimeout);
  EXPECT_GE(afterUntil - afterText, kTimeout);
  EXPECT_GE(end - afterUntil, kTimeout);
  // Three waits of 100 ms take 300 ms at least; staying below kHangGuard shows that the given
  // timeout was used and not the default.
  EXPECT_LT(end - start, kHangGuard);
  // Signal 0 only asks whether the process exists. A zombie would still count as existing, so
  // ESRCH shows that waitExit() reaped the child it killed.
  EXPECT_EQ(kill(session.pid(), 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST(PtySessionTest, WaitUntilReadsTheOutputMeanwhile) {
  // Far more output than the pty holds comes before the file: a wait that did not read would
  // leave the child blocked in its write.
  TempDir dir;
  PtySession session({kShell, "-c",
                      "i=0; while [ $i -lt 3000 ]; do echo line $i; i=$((i+1)); done; "
                      "touch done; exec sleep 1000"},
                     {.workingDirectory = dir.path()});
  EXPECT_TRUE(session.waitUntil([&] { return dir.exists("done"); }));
  // The file can appear while the last lines are still unread, so this has to wait for them as
  // well.
  EXPECT_TRUE(session.waitForText("line 2998\nline 2999"));
}

TEST(PtySessionTest, WaitExitKeepsOutputThatScrolledAway) {
  PtySession session(
      {kShell, "-c", "i=0; while [ $i -lt 300 ]; do echo line $i; i=$((i+1)); done"});
  EXPECT_EQ(session.waitExit(), 0);
  ASSERT_FALSE(session.screen().scrollback().empty());
  EXPECT_EQ(session.screen().scrollback().front(), "line 0");
  EXPECT_EQ(session.screen().row(22), "line 299");
  // A timeout of 0 is enough, because the text is searched before anything more is read.
  EXPECT_TRUE(session.waitForText("line 0\nline 1\n", milliseconds(0)));
  EXPECT_FALSE(session.screen().contains("line 0\n"));
}

TEST(PtySessionTest, SendKeepsReadingSoLargeInputCannotDeadlock) {
  // cat's copy alone is far more than the pty buffers while nothing reads it. Echo is off since
  // the kernel may drop echoes under such back-pressure.
  std::string keys;
  std::string expected = "ready\r\n";
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "line number " + std::to_string(i);
    keys += line + "\r";
    expected += line + "\r\n";
  }
  PtySession session({kShell, "-c", "stty -echo; echo ready; exec /bin/cat"});
  // "ready" is printed after `stty -echo`, so no key sent from here on is echoed into the
  // transcript.
  ASSERT_TRUE(session.waitForText("ready"));
  // The keys come to 49,890 bytes: 3000 times 12 for the fixed text, 10,890 digits and 3000
  // returns.
  session.send(keys);
  session.send("\x04");
  EXPECT_EQ(session.waitExit(), 0);
  // Compared inside EXPECT_TRUE so that a failure prints two sizes and not two texts of some 50 kB
  // each.
  EXPECT_TRUE(session.transcript() == expected)
      << "got " << session.transcript().size() << " bytes, expected " << expected.size();
  EXPECT_EQ(session.screen().row(22), "line number 2999");
}

TEST(PtySessionTest, CurrentModeShowsWhatTheChildLeftBehind) {
  PtySession session({kShell, "-c", "stty -echo -icanon; echo changed"});
  EXPECT_EQ(session.waitExit(), 0);
  EXPECT_EQ(session.currentMode().c_lflag & (ICANON | ECHO), 0u);

  // Changing the flags and setting them back shows that currentMode() reports the latest settings,
  // not the first change.
  PtySession restored({kShell, "-c", "stty -echo -icanon; stty echo icanon"});
  EXPECT_EQ(restored.waitExit(), 0);
  EXPECT_EQ(restored.currentMode().c_lflag & (ICANON | ECHO), tcflag_t{ICANON | ECHO});
}

TEST(PtySessionTest, DestructorKillsReapsAndClosesThePty) {
  // Counted before the session exists, so that an equal count at the end shows the pty's
  // descriptor was closed.
  const int fdsBefore = openFdCount();
  pid_t pid;
  {
    PtySession session({kShell, "-c", "echo up; sleep 10"});
    ASSERT_TRUE(session.waitForText("up"));
    // Copied out because the session is gone by the time the id is checked.
    pid = session.pid();
  }
  EXPECT_EQ(kill(pid, 0), -1);  // gone and reaped, not a zombie
  EXPECT_EQ(errno, ESRCH);
  EXPECT_EQ(openFdCount(), fdsBefore);
}

}  // namespace
}  // namespace braxel::testing
