#pragma once

#include "platform/clock.h"
#include "platform/command_interpreter.h"
#include "platform/file_system.h"
#include "platform/host.h"
#include "platform/printer.h"
#include "platform/run_lock.h"

namespace braxel {

// Everything outside the program that its modes reach, through one interface each; the menu's
// keyboard and screen are its console's own (see Terminal). Every mode takes one Platform:
// PosixPlatform on this machine, the scripted one in tests.
struct Platform {
  FileSystem& files;
  Printer& printer;
  CommandInterpreter& interpreter;
  Clock& clock;
  // Held by a weekday lookup and by the removal of its files, against other runs in the same
  // directory.
  RunLock& directoryLock;
  Host& host;
};

}  // namespace braxel
