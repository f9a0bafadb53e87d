#include "analysis/worker_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <system_error>

namespace braxel {
namespace {

// Starts the first `allowed` threads asked for and refuses the rest, as the system does when
// it is out of memory for stacks or at its limit of processes.
ThreadStarter startingOnly(int allowed, std::atomic<int>& asked) {
  return [allowed, &asked](std::function<void()> work) {
    if (asked++ >= allowed) throw std::system_error(EAGAIN, std::generic_category());
    return std::thread(std::move(work));
  };
}

TEST(WorkerSetTest, RefusedThreadsLeaveTheirShareToThoseThatStarted) {
  for (const int allowed : {0, 1, 3, 7, 20}) {
    SCOPED_TRACE(allowed);
    constexpr int kPieces = 2000;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex mutex;
    std::set<std::thread::id> ran;
    const auto work = [&] {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        ran.insert(std::this_thread::get_id());
      }
      while (next++ < kPieces) ++done;
    };
    std::atomic<int> asked{0};
    const int threads = runOnThreads(8, work, startingOnly(allowed, asked));
    const int started = std::min(allowed, 7);
    EXPECT_EQ(threads, started + 1);
    EXPECT_EQ(static_cast<int>(ran.size()), started + 1);
    EXPECT_TRUE(ran.count(std::this_thread::get_id())) << "the caller's thread works too";
    EXPECT_EQ(done.load(), kPieces);
    // Once the system refuses one, no more are asked for.
    EXPECT_EQ(asked.load(), std::min(allowed + 1, 7));
  }
}

}  // namespace
}  // namespace braxel
