#include "support/pipe_run.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace braxel::testing {
namespace {

using std::chrono::milliseconds;

const std::string kShell = "/bin/sh";
constexpr std::size_t kBig = 1536 * 1024;  // well beyond what a pipe buffers

std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
  // is (1792 + 1) & 0xff = 1. Lost or swapped blocks therefore show up in a comparison.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

using detail::openFdCount;

TEST(RunPipedTest, SeparatesStreamsAndReportsStatus) {
  const int fdsBefore = openFdCount();
  struct Case {
    std::string script;
    int status;
    std::string out;
    std::string err;
  };
  for (const Case& c : {
           // The last script kills its own shell, which must show as 128 + 15 = 143.
           Case{"echo out; echo err >&2; exit 3", 3, "out\n", "err\n"},
           Case{"printf 'no newline'", 0, "no newline", ""},
           Case{"kill -TERM $$", 128 + SIGTERM, "", ""},
       }) {
    SCOPED_TRACE(c.script);
    PipeResult result = runPiped({kShell, "-c", c.script}, "");
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_FALSE(result.timedOut);
  }
  // Equal counts show that the runs left no pipe end open in the test process.
  EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST(RunPipedTest, FeedsInputAndClosesStdin) {
  // cat returns only at end of file, so "done" appears only if stdin was closed after the input.
  PipeResult result = runPiped({kShell, "-c", "cat; echo done"}, "first\nlast");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "first\nlastdone\n");
}

TEST(RunPipedTest, LargeInputAndOutputDoNotDeadlock) {
  const std::string input = patterned(2 * kBig);
  // cat writes while it is still being fed, so sending all the input before reading would hang.
  PipeResult echoed = runPiped({"/bin/cat"}, input);
  EXPECT_EQ(echoed.exitStatus, 0);
  // EXPECT_TRUE with a size avoids printing megabytes when the comparison fails.
  EXPECT_TRUE(echoed.out == input) << "got " << echoed.out.size() << " bytes back";

  // stderr fills up before stdout is even written to.
  const std::string count = std::to_string(kBig);
  PipeResult both = runPiped(
      {kShell, "-c", "head -c " + count + " /dev/zero >&2; head -c " + count + " /dev/zero"}, "");
  EXPECT_EQ(both.exitStatus, 0);
  EXPECT_EQ(both.err.size(), kBig);
  EXPECT_EQ(both.out.size(), kBig);
}

TEST(RunPipedTest, ProgramThatIgnoresInputIsFine) {
  PipeResult result = runPiped({kShell, "-c", "exit 4"}, patterned(kBig));
  EXPECT_EQ(result.exitStatus, 4);
}

TEST(RunPipedTest, RunsOnSeveralThreadsNeverDieOfAClosedPipe) {
  // Each child leaves its input unread, so each parent's write meets a pipe with no reader. Were
  // the process's SIGPIPE disposition put back by one run while another still writes, the signal
  // would end this whole test process rather than fail one write.
  constexpr int kThreads = 8;
  constexpr int kRunsEach = 12;
  std::atomic<int> ended{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRunsEach; ++i) {
        if (runPiped({kShell, "-c", "exit 3"}, patterned(kBig)).exitStatus == 3) ++ended;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ended.load(), kThreads * kRunsEach);
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  EXPECT_EQ(current.sa_handler, SIG_IGN) << "ignored once for the process, never put back";
}

TEST(RunPipedTest, ChildGetsDefaultSigpipe) {
  // With SIGPIPE ignored, yes would see EPIPE and complain on stderr instead of dying quietly.
  PipeResult result = runPiped({kShell, "-c", "yes | head -c 3"}, "");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, "y\ny");
  EXPECT_EQ(result.err, "");
}

TEST(RunPipedTest, UsesWorkingDirectoryAndEnvironment) {
  TempDir dir;
  PipeOptions options;
  options.workingDirectory = dir.path();
  // The first value contains '=' itself, and HOME replaces a variable that the parent usually has.
  options.environment = {{"BRAXEL_SAMPLE", "x=y"}, {"HOME", "/nowhere"}};
  PipeResult result = runPiped({kShell, "-c", "pwd; echo \"$BRAXEL_SAMPLE $HOME\""}, "", options);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.out, dir.path() + "\nx=y /nowhere\n");
}

TEST(RunPipedTest, KillsTheWholeProgramAtTheTimeout) {
  // Neither the program nor the background sleep it starts, which keeps stdout open, would end
  // within the test: both die at the timeout. The timeout leaves the shell ample time for its
  // first line, which is kept.
  TempDir dir;
  constexpr milliseconds kTimeout{2000};
  const auto start = std::chrono::steady_clock::now();
  PipeResult result =
      runPiped({kShell, "-c", "sleep 1000 & echo $! > background; echo partial; exec sleep 1000"},
               "", {.workingDirectory = dir.path(), .timeout = kTimeout});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, kTimeout);
  EXPECT_LT(elapsed, kHangGuard);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.exitStatus, -1);
  EXPECT_EQ(result.out, "partial\n");
  const pid_t background = std::stoi(dir.read("background"));
  EXPECT_TRUE(pollUntil([&] { return processEnded(background); }))
      << "the background sleep outlived the run";
}

TEST(RunPipedTest, FailedStartExitsWith127) {
  PipeResult missing = runPiped({"/nonexistent/program"}, "");
  EXPECT_EQ(missing.exitStatus, 127);
  // The message arrives on err because stderr is already the pipe when the exec fails.
  EXPECT_EQ(missing.err, "cannot execute /nonexistent/program\n");

  PipeResult badDirectory = runPiped({"/bin/true"}, "", {.workingDirectory = "/nonexistent"});
  EXPECT_EQ(badDirectory.exitStatus, 127);
  EXPECT_EQ(badDirectory.err, "cannot change directory to /nonexistent\n");

  EXPECT_THROW(runPiped({}, ""), std::invalid_argument);
}

}  // namespace
}  // namespace braxel::testing
