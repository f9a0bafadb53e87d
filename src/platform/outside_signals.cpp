/*
 * Swaps the calling thread's signal mask for the object's lifetime, so the same thread must
 * destroy it.
 */
#include "platform/outside_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace braxel {

OutsideSignalsBlocked::OutsideSignalsBlocked() {
  sigset_t outside;
  sigfillset(&outside);
  for (int own : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
    sigdelset(&outside, own);
  }
  pthread_sigmask(SIG_BLOCK, &outside, &saved_);
}

// Restoring the saved mask, not unblocking, keeps blocked what already was, so objects can nest.
OutsideSignalsBlocked::~OutsideSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace braxel
