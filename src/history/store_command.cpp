/*
 * Carries out the store command: gathers the plain words, checks the command and its argument,
 * then opens the store and runs one of five branches. All checks of the words come before the
 * store is opened, so a usage error leaves it untouched. List and backup open it read-only; forget
 * and keep-years make their changes through inWrite, while replace goes through ingestLog twice.
 * Errors thrown by a branch end in the handlers at the bottom, which turn them into a warning and
 * an exit status.
 */
#include <getopt.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "analysis/log_scan.h"
#include "history/ingest_command.h"
#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/warning.h"
#include "store/log_ingest.h"
#include "store/store.h"

namespace braxel {

namespace {

constexpr const char* kStoreUsage =
    "Usage: braxel store [--store FILE] COMMAND\n"
    "Shows and keeps the store of history (default $XDG_DATA_HOME/braxel/history.db):\n"
    "  list            each log held: its name, first and last date, lines\n"
    "  forget LOG      forgets the held log named LOG (as list names it), counts and all\n"
    "  replace LOG     counts the log LOG in place of the held log it differs from\n"
    "  keep-years N    forgets the counts of the dates more than N years back\n"
    "  backup FILE     writes a consistent copy of the store to the new file FILE\n";

// The unnamed namespace keeps this apart from the ingest command's function of the same name,
// which points to another help text.
int usage(const std::string& message) {
  std::fprintf(stderr, "braxel: %s\nTry 'braxel store --help' for more information.\n",
               messageSafe(message).c_str());
  return 2;
}

// Dates are held as one number, year * 10000 + month * 100 + day: 19910312 splits into 1991, 3 and
// 12 and gives "1991-03-12". Zero stands for no date and gives a dash.
std::string isoOf(int key) {
  if (key == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", key / 10000, key / 100 % 100, key % 100);
  return text;
}

// Runs `change` in one write of the store.
template <typename F>
void inWrite(Store& store, F&& change) {
  // Begun outside the try, so a write that could not begin is not rolled back.
  store.beginWrite();
  try {
    change();
    // Inside the try, so a failed commit is rolled back as well.
    store.commit();
  } catch (...) {
    store.rollback();
    // Passed on after the rollback, so that runStoreCommand can report it and return its status.
    throw;
  }
}

}  // namespace

int runStoreCommand(int argc, char** argv, LogFiles& files) {
  static const option kOptions[] = {
      {"store", required_argument, nullptr, 's'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  std::string storePath;
  std::vector<std::string> words;
  optind = 0;
  opterr = 0;
  for (;;) {
    // No short options are declared here; --store and --help are known by their long names only.
    // Plain words arrive as code 1, wherever they stand among the options.
    const int c = getopt_long(argc, argv, "-:", kOptions, nullptr);
    if (c == -1) break;
    if (c == 1) {
      words.emplace_back(optarg);
    } else if (c == 's') {
      storePath = optarg;
      // Refused because an empty path is the mark for "use the default" further down.
      if (storePath.empty()) return usage("--store: an empty file name");
    } else if (c == 'h') {
      std::fputs(kStoreUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (c == ':') {
      return usage("option '" + std::string(argv[optind - 1]) + "' needs a value");
    } else {
      return usage("unknown option '" + std::string(argv[optind - 1]) + "'");
    }
  }
  for (int i = optind; i < argc; ++i) words.emplace_back(argv[i]);
  if (words.empty()) return usage("no store command (list, forget, replace, keep-years, backup)");
  // A reference into words, so words must not grow from here on.
  const std::string& command = words[0];
  const bool takesOne =
      command == "forget" || command == "replace" || command == "keep-years" || command == "backup";
  // Tested before the number of words, so that a mistyped command is named as such whatever
  // follows it.
  if (command != "list" && !takesOne) return usage("no store command '" + command + "'");
  // The count includes the command itself, so one argument makes two words.
  if (takesOne && words.size() != 2) return usage(command + ": one argument");
  if (!takesOne && words.size() != 1) return usage(command + ": no argument");
  int years = 0;
  if (command == "keep-years") {
    try {
      std::size_t used = 0;
      years = std::stoi(words[1], &used);
      // stoi stops at the first character that is no digit: "5x" gives 5 with one of two
      // characters used, and is refused here. The throw joins stoi's own failures, so they all end
      // in the same message.
      if (used != words[1].size() || years < 1 || years > 200) throw std::invalid_argument("");
    } catch (const std::exception&) {
      return usage("keep-years: a number of years, 1 to 200, not '" + words[1] + "'");
    }
  }
  if (storePath.empty()) storePath = defaultStorePath();
  if (storePath.empty()) return usage("no store named, and neither XDG_DATA_HOME nor HOME set");

  installBreakHandlers();
  try {
    const bool reads = command == "list" || command == "backup";
    const std::unique_ptr<Store> store =
        openStore(storePath, reads ? StoreAccess::kReadOnly : StoreAccess::kReadWrite);
    if (command == "list") {
      // Both queries run within one read, so that the totals belong to the logs listed; it ends
      // before the printing, so slow output does not hold it open.
      store->beginRead();
      const std::vector<HeldLog> logs = store->logs();
      const StoreTotals totals = store->totals();
      store->endRead();
      for (const HeldLog& log : logs) {
        // Tabs separate the fields, and the line count takes in the banner lines too.
        std::printf("%s\t%s\t%s\t%lld lines\n", messageSafe(log.name).c_str(),
                    isoOf(log.firstDate).c_str(), isoOf(log.lastDate).c_str(),
                    static_cast<long long>(log.bannerLines + log.lines));
      }
      std::int64_t connections = 0;
      for (std::int64_t n : totals.connections) connections += n;
      std::printf("%zu log%s, %lld lines, %lld connections\n", logs.size(),
                  logs.size() == 1 ? "" : "s", static_cast<long long>(totals.linesRead),
                  static_cast<long long>(connections));
    } else if (command == "forget") {
      // Set inside the write and read after it, to tell a finished deletion from a name that
      // matched nothing.
      bool found = false;
      inWrite(*store, [&]() {
        for (const HeldLog& log : store->logs()) {
          // The loop does not stop at the first match: every held log of this name goes, all in
          // the same write.
          if (log.name != words[1]) continue;
          forgetHeldLog(*store, log.id);
          found = true;
        }
      });
      if (!found) {
        showWarning(words[1] + ": no held log of that name (braxel store list names them)");
        return 1;
      }
      std::printf("%s: forgotten\n", messageSafe(words[1]).c_str());
    } else if (command == "replace") {
      // The first pass is a dry run that only finds out which held log this one differs from. Its
      // id then tells the second pass what to replace.
      IngestOptions check;
      check.dryRun = true;
      const IngestResult found = ingestLog(*store, files, words[1], check);
      // With no differing log there is nothing to replace, so the command ends here before
      // anything is written.
      if (found.outcome != IngestResult::Outcome::kChanged) {
        showWarning(words[1] + ": differs from no held log; braxel ingest adds its new lines");
        return 1;
      }
      IngestOptions replace;
      replace.replacing = found.heldId;
      const IngestResult result = ingestLog(*store, files, words[1], replace);
      // The second pass can again report a changed log; the warning then takes the place of the
      // success line.
      if (result.outcome == IngestResult::Outcome::kChanged) {
        showWarning(words[1] + ": " + changedLogText(result));
        return 1;
      }
      std::printf("%s: in place of %s, %lld lines\n", messageSafe(words[1]).c_str(),
                  messageSafe(found.heldAs).c_str(),
                  static_cast<long long>(result.newLines + result.heldLines));
    } else if (command == "keep-years") {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      // tm_year counts from 1900 and tm_mon from 0, hence the additions that build a date key in
      // local time.
      const int today = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
      // Taking whole years off the key leaves month and day alone: 20240615 less 5 years is
      // 20190615.
      const int keepFrom = today - years * 10000;
      inWrite(*store, [&]() { forgetDatesBefore(*store, keepFrom); });
      std::printf("counts before %s forgotten\n", isoOf(keepFrom).c_str());
    } else {
      // Only backup can get here, as unknown commands were turned away above.
      store->backup(words[1]);
      std::printf("%s: a copy of %s\n", messageSafe(words[1]).c_str(),
                  messageSafe(store->path()).c_str());
    }
  } catch (const FatalError& error) {
    showWarning(error.detail());
    return 1;
  } catch (const ProgramEnd&) {
    showWarning("interrupted");
    // 130 is 128 + 2, the way shells report a program ended by SIGINT.
    return 130;
  } catch (const std::bad_alloc&) {
    showWarning("out of memory");
    return 1;
  }
  // The printed lines may still be in the buffer, so a failed write can first show at this flush,
  // and it makes the status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace braxel
