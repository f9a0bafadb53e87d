#pragma once

#include <signal.h>

namespace braxel {

// While it lives, the calling thread takes no signal from outside (breaks, stops, hang-ups,
// the terminal's, timers); a thread started meanwhile keeps them blocked for good, so they all
// go to the threads that take them. The signals of the thread's own faults stay open.
class OutsideSignalsBlocked {
 public:
  OutsideSignalsBlocked();
  ~OutsideSignalsBlocked();
  OutsideSignalsBlocked(const OutsideSignalsBlocked&) = delete;
  OutsideSignalsBlocked& operator=(const OutsideSignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace braxel
