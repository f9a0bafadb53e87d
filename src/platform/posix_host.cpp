/*
 * Answers each call afresh from the scheduler or the break flag, keeping no state.
 */
#include "platform/posix_host.h"

#include <sched.h>

#include <algorithm>

#include "platform/break_flag.h"

namespace braxel {

int PosixHost::processorCount() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // Fails when the kernel's mask outgrows cpu_set_t; one is then assumed.
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::max(1, CPU_COUNT(&cpus));
}

// Unqualified, the call would recurse.
bool PosixHost::breakRequested() { return braxel::breakRequested(); }

}  // namespace braxel
