#include "analysis/worker_set.h"

#include <exception>
#include <vector>

namespace braxel {

std::thread startThread(std::function<void()> work) { return std::thread(std::move(work)); }

int runOnThreads(int threads, const std::function<void()>& work, const ThreadStarter& start) {
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
    for (int i = 1; i < threads; ++i) helpers.push_back(start(work));
  } catch (const std::exception&) {
    // The threads started so far and the caller's do the work: no more are asked for.
  }
  struct Joiner {
    std::vector<std::thread>& threads;
    ~Joiner() {
      for (std::thread& thread : threads) thread.join();
    }
  } joiner{helpers};
  work();
  return static_cast<int>(helpers.size()) + 1;
}

}  // namespace braxel
