/*
 * Carries out the ingest command: reads the options, opens the store and passes each named log to
 * ingestLog in the order given. Usage errors return before any store is opened. After that,
 * trouble with one log is warned about and remembered in the exit status while the loop goes on,
 * but trouble with the store ends the run.
 */
#include "history/ingest_command.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/warning.h"
#include "store/log_ingest.h"
#include "store/store.h"

namespace braxel {

namespace {

constexpr const char* kIngestUsage =
    "Usage: braxel ingest [--store FILE] [--dry-run] LOGFILE...\n"
    "Adds the lines of the logs that the store of history does not hold yet, and says\n"
    "for each log how many lines were new and how many it held already (- is standard\n"
    "input; gzipped logs are read decompressed).\n"
    "  --store FILE   the store (default $XDG_DATA_HOME/braxel/history.db)\n"
    "  --dry-run      say what would be added, add nothing\n";

// Returns the usage status itself, so a caller can report and leave in one statement.
int usage(const std::string& message) {
  std::fprintf(stderr, "braxel: %s\nTry 'braxel ingest --help' for more information.\n",
               messageSafe(message).c_str());
  return 2;
}

}  // namespace

int runIngestCommand(int argc, char** argv, LogFiles& files) {
  static const option kOptions[] = {
      {"store", required_argument, nullptr, 's'},
      {"dry-run", no_argument, nullptr, 'n'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  std::string storePath;
  bool dryRun = false;
  std::vector<std::string> logs;
  // Zero makes glibc's getopt start afresh, which is needed when the arguments were scanned before
  // or the option string starts with a dash.
  optind = 0;
  opterr = 0;
  for (;;) {
    // The leading dash hands over each plain argument as code 1, in its place among the options;
    // the colon tells a missing value (':') from an unknown option. The codes 's' and 'h' come
    // from the long names only, while -n also works as a short option.
    const int c = getopt_long(argc, argv, "-:n", kOptions, nullptr);
    if (c == -1) break;
    if (c == 1) {
      logs.emplace_back(optarg);
    } else if (c == 's') {
      storePath = optarg;
      // An empty path later means that no store was named, so an empty value has to be refused
      // here or the default would silently be used.
      if (storePath.empty()) return usage("--store: an empty file name");
    } else if (c == 'n') {
      dryRun = true;
    } else if (c == 'h') {
      std::fputs(kIngestUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (c == ':') {
      return usage("option '" + std::string(argv[optind - 1]) + "' needs a value");
    } else {
      return usage("unknown option '" + std::string(argv[optind - 1]) + "'");
    }
  }
  // Whatever follows "--" is not returned by getopt and is collected here.
  for (int i = optind; i < argc; ++i) logs.emplace_back(argv[i]);
  if (logs.empty()) return usage("no log file named");
  if (storePath.empty()) storePath = defaultStorePath();
  if (storePath.empty()) return usage("no store named, and neither XDG_DATA_HOME nor HOME set");

  installBreakHandlers();
  // Goes to 1 at the first log that fails and is not reset, so a later good log cannot hide it.
  int status = 0;
  try {
    // A dry run reads the store, or where there is none yet matches against an empty one.
    struct stat there {};
    // Only a path that does not exist counts as no store; after another stat failure the real path
    // still goes to openStore.
    const bool none = dryRun && ::stat(storePath.c_str(), &there) != 0 && errno == ENOENT;
    const std::unique_ptr<Store> store =
        none ? openStore(":memory:", StoreAccess::kReadWrite)
             : openStore(storePath, dryRun ? StoreAccess::kReadOnly : StoreAccess::kReadWrite);
    IngestOptions options;
    options.dryRun = dryRun;
    for (const std::string& name : logs) {
      try {
        const IngestResult result = ingestLog(*store, files, name, options);
        // A changed log gets a warning instead of the line of counts.
        if (result.outcome == IngestResult::Outcome::kChanged) {
          showWarning(name + ": " + changedLogText(result));
          status = 1;
          continue;
        }
        std::printf("%s: %lld new lines%s, %lld already held\n", messageSafe(name).c_str(),
                    static_cast<long long>(result.newLines), dryRun ? " to add" : "",
                    static_cast<long long>(result.heldLines));
        // Puts this log's result out before the next log is read, even when stdout is a pipe.
        std::fflush(stdout);
      } catch (const FatalError& error) {
        // A log that cannot be read is told; the others are ingested all the same. A store
        // that fails ends the run.
        if (error.location() == kLocStore) throw;
        // Without a detail text the warning is built from the name and number, as in "log.0: error
        // 57".
        showWarning(error.detail().empty() ? name + ": error " + std::to_string(error.errorNumber())
                                           : error.detail());
        status = 1;
      }
    }
  } catch (const FatalError& error) {
    showWarning(error.detail());
    return 1;
  } catch (const ProgramEnd&) {
    showWarning("interrupted");
    return 130;
  } catch (const std::bad_alloc&) {
    showWarning("out of memory");
    return 1;
  }
  // The stream's error mark stays set, so this one check covers the printf and fflush calls above,
  // whose results are not looked at.
  if (std::ferror(stdout)) {
    showWarning("standard output: write error");
    return 1;
  }
  return status;
}

}  // namespace braxel
