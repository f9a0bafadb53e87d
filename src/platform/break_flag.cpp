#include "platform/break_flag.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>

namespace braxel {

namespace {
volatile sig_atomic_t gBreakFlag = 0;

extern "C" void onBreakSignal(int) { gBreakFlag = 1; }
}  // namespace

bool breakRequested() { return gBreakFlag != 0; }
void requestBreak() { gBreakFlag = 1; }
void clearBreak() { gBreakFlag = 0; }

namespace {
constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
}  // namespace

int waitForInput(int fd, int timeoutMs) {
  // The wait starts with the break signals blocked and unblocks them atomically (ppoll), so a
  // signal that comes just before the wait still wakes it instead of being noted too late.
  sigset_t breakSignals;
  sigemptyset(&breakSignals);
  for (int sig : kBreakSignals) sigaddset(&breakSignals, sig);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &breakSignals, &previous);
  int result = -1;
  if (!breakRequested()) {
    struct pollfd wanted {
      fd, POLLIN, 0
    };
    struct timespec timeout {
      timeoutMs / 1000, (timeoutMs % 1000) * 1000000L
    };
    const int ready = ppoll(&wanted, 1, timeoutMs >= 0 ? &timeout : nullptr, &previous);
    result = ready > 0 ? 1 : ready == 0 ? 0 : errno == EINTR ? -1 : -2;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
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
