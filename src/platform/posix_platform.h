#pragma once

#include "platform/date_command_interpreter.h"
#include "platform/lp_printer.h"
#include "platform/platform.h"
#include "platform/posix_file_system.h"
#include "platform/posix_host.h"
#include "platform/run_lock.h"
#include "platform/system_clock.h"

namespace braxel {

// The platform of this machine, every part of it, for whichever mode runs. Making it touches
// nothing outside: the printer, the directory's lock and the files are reached at their first
// use.
class PosixPlatform {
 public:
  PosixPlatform() = default;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Platform& platform() { return platform_; }

 private:
  PosixFileSystem files_;
  LpPrinter printer_;
  SystemClock clock_;
  DateCommandInterpreter interpreter_{files_, clock_};
  DirectoryFlock directoryLock_;
  PosixHost host_;
  Platform platform_{files_, printer_, interpreter_, clock_, directoryLock_, host_};
};

}  // namespace braxel
