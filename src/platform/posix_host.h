#pragma once

#include "platform/host.h"

namespace braxel {

// This machine: the processors of the calling thread's affinity mask, and the flag the break
// signal handlers set (see break_flag.h, whose handlers the program installs at its start).
class PosixHost : public Host {
 public:
  int processorCount() override;
  bool breakRequested() override;
};

}  // namespace braxel
