#include "platform/break_flag.h"

#include <signal.h>

#include <initializer_list>

namespace braxel {

namespace {
volatile sig_atomic_t gBreakFlag = 0;

extern "C" void onBreakSignal(int) { gBreakFlag = 1; }
}  // namespace

bool breakRequested() { return gBreakFlag != 0; }
void requestBreak() { gBreakFlag = 1; }
void clearBreak() { gBreakFlag = 0; }

void installBreakHandlers() {
  struct sigaction action {};
  action.sa_handler = onBreakSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace braxel
