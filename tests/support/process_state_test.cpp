/*
 * Checks the /proc probes against real threads and processes. A thread of the test enters a known
 * wait, the test polls until the probe sees it there, and SIGUSR1 then ends the wait so that the
 * thread can be joined. The handler must be in place before the thread is woken and stay until it
 * is joined, so WakeSignal is declared ahead of WaitingThread. A forked child and a shell script
 * cover the end of a process and the shell version of the wait.
 */
#include "support/process_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing {
namespace {

using Matcher = bool (*)(const BlockedCall&);

// An empty handler is needed: SIG_IGN would not interrupt the wait, and the default action of
// SIGUSR1 would end the whole test process.
extern "C" void ignoreSignal(int) {}

// SIGUSR1 with a handler that does nothing, without SA_RESTART, so that it ends a thread's wait.
class WakeSignal {
 public:
  WakeSignal() {
    struct sigaction wake {};
    wake.sa_handler = ignoreSignal;
    sigemptyset(&wake.sa_mask);
    sigaction(SIGUSR1, &wake, &old_);
  }
  ~WakeSignal() { sigaction(SIGUSR1, &old_, nullptr); }

 private:
  struct sigaction old_ {};
};

// A thread of the test itself that makes `wait` until SIGUSR1 ends it, as often as `again` says.
class WaitingThread {
 public:
  WaitingThread(
      std::function<void()> wait, std::function<bool()> again = [] { return false; })
      : thread_([this, wait, again] {
          // Stored before the wait begins; blockedIn() takes 0 to mean that the thread has not got
          // this far.
          tid_ = gettid();
          do wait();
          while (again());
        }) {}
  // Joining lasts until `wait` has returned and `again` has said no, so wake() has to come first.
  ~WaitingThread() { thread_.join(); }
  pid_t tid() const { return tid_; }
  void wake() { pthread_kill(thread_.native_handle(), SIGUSR1); }
  bool blockedIn(Matcher matches) const {
    // isBlockedIn looks at all threads of the test process, so the id is compared to leave the
    // others out.
    return tid_ != 0 && isBlockedIn(getpid(), [&](const BlockedCall& call) {
             return call.thread == tid_ && matches(call);
           });
  }

 private:
  // Declared before thread_, since members are initialised in this order: the new thread must not
  // store its id before tid_ has been set to 0.
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
};

TEST(ProcessStateTest, TellsWhichOfTheProgramsWaitsAThreadIsBlockedIn) {
  WakeSignal signal;
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  struct pollfd input {
    fds[0], POLLIN, 0
  };
  struct timespec longTime {
    600, 0
  };
  struct Case {
    const char* name;
    std::function<void()> wait;
    Matcher matches;
  };
  const std::vector<Case> cases = {
      {"input", [&] { ppoll(&input, 1, nullptr, nullptr); }, isWaitForInput},
      {"timed input", [&] { ppoll(&input, 1, &longTime, nullptr); }, isTimedWaitForInput},
      {"pause", [&] { ppoll(nullptr, 0, &longTime, nullptr); }, isPause},
      {"open of a FIFO", [&] { open(dir.file("fifo").c_str(), O_RDONLY | O_CLOEXEC); }, isOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitingThread thread(c.wait);
    EXPECT_TRUE(pollUntil([&] { return thread.blockedIn(c.matches); }));
    // The thread stays in its wait until wake(), so these checks look at the same call as the one
    // above.
    for (const Case& other : cases) {
      if (other.matches == c.matches) continue;
      EXPECT_FALSE(thread.blockedIn(other.matches)) << other.name;
    }
    thread.wake();
  }
  close(fds[0]);
  close(fds[1]);
}

TEST(ProcessStateTest, AThreadWokenAndBlockedAgainHasSleptOnceMore) {
  WakeSignal signal;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  struct pollfd input {
    fds[0], POLLIN, 0
  };
  // fetch_add returns 0 after the first wait, which repeats it, and 1 after the second, which ends
  // the thread. It therefore takes two calls of wake().
  std::atomic<int> wakes{0};
  WaitingThread thread([&] { ppoll(&input, 1, nullptr, nullptr); },
                       [&] { return wakes.fetch_add(1) == 0; });
  ASSERT_TRUE(pollUntil([&] { return thread.blockedIn(isWaitForInput); }));
  const long long before = sleepsOf(getpid(), thread.tid());
  ASSERT_GE(before, 1);
  EXPECT_EQ(sleepsOf(getpid(), thread.tid()), before) << "a blocked thread does not sleep again";
  thread.wake();
  EXPECT_TRUE(pollUntil([&] {
    // The second condition also protects the next wake(): a signal that came between the two waits
    // would be used up, and the thread would then sleep on.
    return sleepsOf(getpid(), thread.tid()) > before && thread.blockedIn(isWaitForInput);
  }));
  thread.wake();
  close(fds[0]);
  close(fds[1]);
}

TEST(ProcessStateTest, BytesReadAndTheEndOfAProcess) {
  const long long before = bytesRead(getpid());
  ASSERT_GE(before, 0);
  const int zero = open("/dev/zero", O_RDONLY | O_CLOEXEC);
  std::vector<char> buffer(100000);
  ASSERT_EQ(read(zero, buffer.data(), buffer.size()), static_cast<ssize_t>(buffer.size()));
  close(zero);
  const long long grown = bytesRead(getpid()) - before;
  EXPECT_GE(grown, 100000);
  EXPECT_LT(grown, 100000 + 65536);  // the reads of /proc beside

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  EXPECT_FALSE(processEnded(child));
  kill(child, SIGKILL);
  // Until waitpid below, the killed child stays in /proc with state 'Z'. After it the stat file is
  // gone, so the state reads '?', and the missing "rchar:" makes bytesRead give -1.
  EXPECT_TRUE(pollUntil([&] { return processEnded(child); })) << "a zombie has ended";
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(processEnded(child));
  EXPECT_EQ(bytesRead(child), -1);
}

TEST(ProcessStateTest, TheShellWaitGoesOnOnceBlockedOrEnded) {
  TempDir dir;
  // The script runs these commands twice with $pid naming different processes, first one that
  // blocks and then one that ends, to reach both ways out of the loop.
  const std::string wait = shellWaitUntilBlocked("pid", {SYS_openat});
  // A reader of a FIFO without a writer blocks in its open; `true` ends at once.
  const PipeResult run = runPiped(
      {"/bin/sh", "-c",
       "mkfifo fifo; cat fifo & pid=$!; " + wait + "; grep -qE '^" + std::to_string(SYS_openat) +
           " ' /proc/$pid/task/*/syscall && echo blocked; kill $pid; "
           "true & pid=$!; " +
           wait + "; echo went on"},
      "", {.workingDirectory = dir.path()});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.out, "blocked\nwent on\n") << run.err;
}

}  // namespace
}  // namespace braxel::testing
