#pragma once

namespace braxel {

// The machine the program runs on, as this process sees it beside its files and its clock: the
// processors it may run on and the breaks it is sent.
class Host {
 public:
  virtual ~Host() = default;
  // How many processors this process may run on now; at least 1.
  virtual int processorCount() = 0;
  // Whether a break has come (Ctrl-C, SIGQUIT, SIGTERM, SIGHUP): the caller then ends what it
  // does with ProgramEnd. Cheap, and safe from any thread: the scan asks it after each block.
  virtual bool breakRequested() = 0;
};

}  // namespace braxel
