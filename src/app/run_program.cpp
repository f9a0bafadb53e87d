#include "app/run_program.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "console/console.h"
#include "console/fatal_error_stop.h"
#include "menu/main_menu.h"
#include "platform/break_flag.h"
#include "platform/date_command_interpreter.h"
#include "platform/errors.h"
#include "platform/lp_printer.h"
#include "platform/posix_file_system.h"
#include "platform/posix_terminal.h"
#include "platform/system_clock.h"

namespace braxel {

namespace {

constexpr const char* kUsage =
    "Usage: braxel [--help | --version]\n"
    "Draws bar graphs of the connections in a packet-radio mailbox log, per hour of the day\n"
    "or per day of the week. Everything is chosen from the menu; the program takes no other\n"
    "arguments. Entries may be piped in on standard input, one per line.\n";

// The menu proper, with the terminal in raw mode for its lifetime.
int runInteractive() {
  installBreakHandlers();
  PosixTerminal terminal;
  PosixFileSystem files;
  LpPrinter printer;
  SystemClock clock;
  DateCommandInterpreter interpreter(files, clock);
  Platform platform{terminal, files, printer, interpreter, clock};
  Console console(terminal);
  Program program(console, platform);

  int status = 0;
  try {
    startUp(program);
    runMainMenu(program);
  } catch (const ProgramEnd&) {
  } catch (const FatalError& error) {
    console.writeErrorLine(fatalErrorLine(error));
    status = 1;
  } catch (const std::bad_alloc&) {
    console.writeErrorLine(fatalErrorLine(FatalError(kErrNoMemory, 0)));
    status = 1;
  }
  console.finishLine();
  return status;
}

}  // namespace

int runProgram(int argc, char** argv) {
  if (argc > 1) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
      std::puts("BRAXEL V1.0");
      return 0;
    }
    // Shown with control codes as "?", so the message stays one line and sends no escapes.
    std::fprintf(stderr, "braxel: unknown argument '%s'; usage: braxel [--help | --version]\n",
                 screenSafe(argv[1]).c_str());
    return 2;
  }
  return runInteractive();
}

}  // namespace braxel
