// Signals that come while the program waits for something other than a key: the open of a FIFO
// as the log or the report file, and a FIFO log's data. A break ends the program as choice 9
// does; Ctrl-Z (a stop and continue) lets the wait go on, and at a prompt draws it again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "e2e/e2e_fixtures.h"
#include "support/process_state.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// The wait the program makes for a FIFO: the log's, for a writer and its data, is made in the
// first read's poll; the report file's, for a reader, in its open.
using WaitMatcher = bool (*)(const BlockedCall&);
WaitMatcher fifoWait(const std::string& fifo) { return fifo == "log" ? isWaitForInput : isOpen; }

// The thread of the program blocked in the wait for the FIFO, once `text` is on the screen; 0
// when it does not come to that wait.
pid_t waitInside(PtySession& session, const std::string& text, const std::string& fifo) {
  pid_t thread = 0;
  EXPECT_TRUE(session.waitForText(text)) << session.screen().allText();
  EXPECT_TRUE(session.waitUntil([&] {
    for (const BlockedCall& call : blockedCalls(session.pid())) {
      if (fifoWait(fifo)(call)) thread = call.thread;
    }
    return thread != 0;
  })) << "not in the wait for the FIFO";
  return thread;
}

// A signal, or Ctrl-C / Ctrl-Z at the keyboard.
void interrupt(PtySession& session, int sig) {
  if (sig == SIGINT) {
    session.send("\x03");
  } else if (sig == SIGTSTP) {
    session.send("\x1a");
  } else {
    session.signal(sig);
  }
}

TEST(InterruptedWaitTest, BreakDuringTheOpenOfAFifoEndsAsChoice9) {
  struct Case {
    std::string name;
    std::string fifo;
    int signal;
  };
  for (const Case& c : {Case{"log, SIGTERM", "log", SIGTERM}, Case{"log, Ctrl-C", "log", SIGINT},
                        Case{"report file, SIGTERM", "BRAXEL.DAT", SIGTERM},
                        Case{"report file, Ctrl-C", "BRAXEL.DAT", SIGINT},
                        Case{"report file, SIGHUP", "BRAXEL.DAT", SIGHUP}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.fifo != "log") dir.write("log", twoHourLog());
    ASSERT_EQ(::mkfifo(dir.file(c.fifo).c_str(), 0644), 0);
    PtySession session({kBraxel}, {.workingDirectory = dir.path()});
    ASSERT_TRUE(session.waitForText("Which?"));
    session.send("4\rlog\r1\r");
    ASSERT_NE(waitInside(session, c.fifo == "log" ? "Reading log" : "Reading log\n..", c.fifo), 0);
    interrupt(session, c.signal);
    EXPECT_EQ(session.waitExit(), 0) << session.screen().allText();
    EXPECT_EQ(session.screen().allText().find("Error"), std::string::npos)
        << session.screen().allText();
  }
}

TEST(InterruptedWaitTest, StopAndContinueDuringAFifoWaitGoesOn) {
  signal(SIGPIPE, SIG_IGN);
  // The log's writer comes late; the report file's reader too.
  for (const std::string fifo : {"log", "BRAXEL.DAT"}) {
    SCOPED_TRACE(fifo);
    TempDir dir;
    if (fifo != "log") dir.write("log", twoHourLog());
    ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0644), 0);
    PtySession session({kBraxel}, {.workingDirectory = dir.path()});
    ASSERT_TRUE(session.waitForText("Which?"));
    session.send("4\rlog\r1\r");
    const pid_t thread =
        waitInside(session, fifo == "log" ? "Reading log" : "Reading log\n..", fifo);
    ASSERT_NE(thread, 0);
    // The stop wakes the blocked thread, which sleeps once more when it is back in the wait.
    const long long sleeps = sleepsOf(session.pid(), thread);
    interrupt(session, SIGTSTP);
    ASSERT_TRUE(session.waitUntil([&] {
      return sleepsOf(session.pid(), thread) > sleeps &&
             isBlockedIn(session.pid(), [&](const BlockedCall& call) {
               return call.thread == thread && fifoWait(fifo)(call);
             });
    })) << "not back in the wait after the stop";
    std::string received;
    if (fifo == "log") {
      // Without waiting: the program must still be there to read.
      const int fd = ::open(dir.file("log").c_str(), O_WRONLY | O_NONBLOCK);
      ASSERT_GE(fd, 0) << "the program no longer reads the log";
      ::fcntl(fd, F_SETFL, 0);
      const std::string bytes = twoHourLog();
      EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(fd);
    } else {
      const int fd = ::open(dir.file("BRAXEL.DAT").c_str(), O_RDONLY | O_NONBLOCK);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(session.waitForText("Type <CR> to continue?")) << session.screen().allText();
      char buffer[8192];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) received.assign(buffer, static_cast<std::size_t>(n));
      ::close(fd);
    }
    ASSERT_TRUE(session.waitForText("Type <CR> to continue?")) << session.screen().allText();
    EXPECT_NE(session.screen().allText().find(twoHourReport().heading), std::string::npos);
    if (fifo != "log") {
      EXPECT_EQ(received, joinLines(fileLines(twoHourReport()), "\r\n"));
    }
    session.send("\r9\r");
    EXPECT_EQ(session.waitExit(), 0);
  }
}

TEST(InterruptedWaitTest, StopAndContinueAtAPromptDrawsThePromptAndEntryAgain) {
  TempDir dir;
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(session.waitForText("Which?"));
  session.send("4\r");
  ASSERT_TRUE(session.waitForText("Mailbox log file path and name?"));
  session.send("lo");
  ASSERT_TRUE(session.waitForText("Mailbox log file path and name? lo"));
  const std::size_t before = session.transcript().size();
  interrupt(session, SIGTSTP);
  ASSERT_TRUE(session.waitFor([&](const ScreenModel&) {
    return session.transcript().find("Mailbox log file path and name? lo", before) !=
           std::string::npos;
  })) << session.transcript().substr(before);
  // The entry goes on where it stood.
  session.send("g\r");
  ASSERT_TRUE(session.waitForText("4) Change log file to examine. It is log\n"))
      << session.screen().allText();
  session.send("9\r");
  EXPECT_EQ(session.waitExit(), 0);
}

}  // namespace
}  // namespace braxel::testing::e2e
