#include "app/run_program.h"

#include <getopt.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/fatal_error_stop.h"
#include "history/ingest_command.h"
#include "menu/main_menu.h"
#include "platform/break_flag.h"
#include "platform/date_command_interpreter.h"
#include "platform/errors.h"
#include "platform/lp_printer.h"
#include "platform/posix_file_system.h"
#include "platform/posix_log_files.h"
#include "platform/posix_terminal.h"
#include "platform/run_lock.h"
#include "platform/system_clock.h"
#include "platform/warning.h"
#include "report_mode/report_command.h"
#include "report_mode/report_options.h"

namespace braxel {

namespace {

constexpr const char* kHint = "Try 'braxel --help' for more information.\n";

// Writes `text` to standard output; a failed write is an error of its own.
int printToStdout(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "braxel: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// Whether no file, directory or link at all has the name `path`.
bool namesNoFile(const char* path) {
  struct stat info {};
  return ::lstat(path, &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

int usageError(const std::string& message) {
  // Made safe, so the message stays one line and sends no escapes.
  std::fprintf(stderr, "braxel: %s\n%s", messageSafe(message).c_str(), kHint);
  return 2;
}

// The menu proper, with the terminal in raw mode for its lifetime.
int runInteractive(const char* logFile) {
  installBreakHandlers();
  PosixTerminal terminal;
  PosixFileSystem files;
  LpPrinter printer;
  SystemClock clock;
  DateCommandInterpreter interpreter(files, clock);
  DirectoryFlock directoryLock;
  Platform platform{terminal, files, printer, interpreter, clock, directoryLock};
  Console console(terminal);
  Program program(console, platform);

  int status = 0;
  try {
    startUp(program);
    if (logFile) program.settings.logFilePath = logFile;
    runMainMenu(program);
  } catch (const ProgramEnd&) {
  } catch (const FatalError& error) {
    showFatalError(console, error);
    status = 1;
  } catch (const std::bad_alloc&) {
    showFatalError(console, FatalError(kErrNoMemory, 0));
    status = 1;
  } catch (...) {
    // Whatever else escapes ends as any other failure, with the terminal put back.
    showFatalError(console, FatalError(kErrInternal, 0));
    status = 1;
  }
  console.finishLine();
  return terminal.outputFailed() ? 1 : status;
}

int runReportMode(int argc, char** argv) {
  SystemClock clock;
  const ReportArguments arguments = parseReportArguments(argc, argv, clock.today());
  if (arguments.help) return printToStdout(usageText().c_str());
  if (arguments.version) return printToStdout("braxel " BRAXEL_VERSION "\n");
  if (!arguments.usageError.empty()) return usageError(arguments.usageError);
  installBreakHandlers();
  PosixLogFiles files;
  const ReportEnd end = runReport(arguments.request, files);
  if (!end.errorLine.empty()) std::fprintf(stderr, "%s\n", messageSafe(end.errorLine).c_str());
  if (end.status == 2) std::fputs(kHint, stderr);
  return end.status;
}

}  // namespace

int runProgram(int argc, char** argv) {
  // A reader that has gone makes a write to it fail, as any other failure of the output, and
  // never kills the program.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    if (argc > 1 && std::strcmp(argv[1], "report") == 0) return runReportMode(argc - 1, argv + 1);
    if (argc > 1 && std::strcmp(argv[1], "ingest") == 0) {
      PosixLogFiles files;
      return runIngestCommand(argc - 1, argv + 1, files);
    }
    if (argc > 1 && std::strcmp(argv[1], "store") == 0) {
      PosixLogFiles files;
      return runStoreCommand(argc - 1, argv + 1, files);
    }

    static const option kOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (;;) {
      const int c = getopt_long(argc, argv, "+hV", kOptions, nullptr);
      if (c == -1) break;
      if (c == 'h') return printToStdout(usageText().c_str());
      if (c == 'V') return printToStdout("braxel " BRAXEL_VERSION "\n");
      const std::string option =
          optopt ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
      return usageError("unknown option '" + option + "'");
    }
    // A first word that names no file but is a command mistyped ("reprot") is told so, rather
    // than started as the menu's log; after "--" it is a log, whatever it is.
    const bool afterDoubleDash = optind > 1 && std::strcmp(argv[optind - 1], "--") == 0;
    if (optind < argc && !afterDoubleDash && namesNoFile(argv[optind])) {
      if (const std::optional<std::string> command = commandLike(argv[optind])) {
        return usageError("no command '" + std::string(argv[optind]) + "'; did you mean '" +
                          *command + "'?");
      }
    }
    if (argc - optind > 1)
      return usageError("one log file at most, not '" + std::string(argv[optind + 1]) + "'");
    return runInteractive(optind < argc ? argv[optind] : nullptr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "braxel: %s\n", error.what());
    return 1;
  }
}

}  // namespace braxel
