#pragma once

#include <functional>
#include <thread>

namespace braxel {

// Starts a thread that runs `work`; throws (std::system_error) when the system starts none.
using ThreadStarter = std::function<std::thread(std::function<void()> work)>;

// The system's own threads.
std::thread startThread(std::function<void()> work);

// Runs `work` on the caller's thread and on up to `threads` - 1 more at once, and returns when
// every one of them has returned. A thread the system will not start (no memory for its stack,
// a limit on processes) is one fewer: `work` must take its share from what is left (each run
// takes the next piece until none is left), so that the work is done on the threads that
// started, or on the caller's alone, and nothing is dropped. Returns how many threads ran it.
int runOnThreads(int threads, const std::function<void()>& work,
                 const ThreadStarter& start = startThread);

}  // namespace braxel
