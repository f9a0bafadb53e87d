#include "platform/break_flag.h"

#include <poll.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace braxel {

namespace {
// An atomic rather than a volatile sig_atomic_t: the weekday lookup's thread reads it too (in a
// wait for the directory's lock), whichever thread the signal lands on.
std::atomic<int> gBreakFlag{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set in a signal handler");

extern "C" void onBreakSignal(int) { gBreakFlag.store(1); }
}  // namespace

bool breakRequested() { return gBreakFlag.load() != 0; }
void requestBreak() { gBreakFlag.store(1); }
void clearBreak() { gBreakFlag.store(0); }

namespace {
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Held off too until the wait begins: its handler sets the flag a key wait is woken by.
constexpr int kSuspendSignal = SIGTSTP;
}  // namespace

namespace {

// One ppoll on `fd` (none when negative). The wait starts with the break and suspend signals
// blocked and unblocks them atomically, so a signal that comes just before the wait still wakes
// it instead of being noted too late.
int pollOnce(int fd, int timeoutMs, const std::atomic<int>* wake) {
  sigset_t heldOff;
  sigemptyset(&heldOff);
  for (int sig : kBreakSignals) sigaddset(&heldOff, sig);
  sigaddset(&heldOff, kSuspendSignal);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &heldOff, &previous);
  int result = -1;
  if (wake && wake->load() != 0 && !breakRequested()) {
    result = -3;
  } else if (!breakRequested()) {
    struct pollfd wanted {
      fd, POLLIN, 0
    };
    struct timespec timeout {
      timeoutMs / 1000, (timeoutMs % 1000) * 1000000L
    };
    const int ready = ppoll(fd >= 0 ? &wanted : nullptr, fd >= 0 ? 1 : 0,
                            timeoutMs >= 0 ? &timeout : nullptr, &previous);
    result = ready > 0 ? 1 : ready == 0 ? 0 : errno != EINTR ? -2 : breakRequested() ? -1 : -3;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

}  // namespace

int waitForInput(int fd, int timeoutMs, const std::atomic<int>* wake) {
  return pollOnce(fd, timeoutMs, wake);
}

bool sleepUnlessBreak(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return !breakRequested();
    const int result = pollOnce(-1, static_cast<int>(left.count()), nullptr);
    if (result == -1) return false;
    if (result == 0) return true;
  }
}

void installBreakHandlers() {
  struct sigaction action {};
  action.sa_handler = onBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int sig : kBreakSignals) sigaction(sig, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace braxel
