#pragma once

#include "platform/clock.h"
#include "platform/command_interpreter.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "platform/run_lock.h"
#include "platform/terminal.h"

namespace braxel {

// Everything outside the program, reached through one interface each.
struct Platform {
  Terminal& terminal;
  FileSystem& files;
  Printer& printer;
  CommandInterpreter& interpreter;
  Clock& clock;
  // Held by a weekday lookup and by the removal of its files, against other runs in the same
  // directory.
  RunLock& directoryLock;
};

}  // namespace braxel
