#include "server/serve_command.h"

#include <getopt.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "analysis/log_follower.h"
#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/inotify_log_watch.h"
#include "platform/posix_platform.h"
#include "platform/service_notice.h"
#include "platform/system_clock.h"
#include "platform/warning.h"
#include "report_mode/report_command.h"
#include "report_mode/report_options.h"
#include "server/routes.h"
#include "store/log_ingest.h"
#include "store/store.h"

namespace braxel {

namespace {

// The page is made anew at most this often, and asks the browser to load it again this often.
constexpr std::chrono::seconds kPageAge{1};
constexpr int kPageRefreshSeconds = 60;

// Read-only openings of the store, each used by one request at a time and kept for the next.
class StoreReaders {
 public:
  explicit StoreReaders(std::string path) : path_(std::move(path)) {}

  template <typename Read>
  auto read(Read read) {
    std::unique_ptr<Store> store;
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        store = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!store) store = openStore(path_, StoreAccess::kReadOnly);
    auto result = read(*store);
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(store));
    return result;
  }

 private:
  std::string path_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Store>> idle_;
};

// A report written to memory; the logs, were there any, read as on disk.
class ReportInMemory : public ReportFile {
 public:
  explicit ReportInMemory(std::string& bytes) : bytes_(bytes) {}
  bool isTerminal() const override { return false; }
  void commit(const ReportMaker& make) override {
    bytes_.clear();
    make([this](std::string_view part) { bytes_ += part; });
  }

 private:
  std::string& bytes_;
};

// The program's files, but for the report, which is written to memory.
class MemoryReportFiles : public PosixFileSystem {
 public:
  std::string bytes;
  std::unique_ptr<ReportFile> openReport(const std::string&,
                                         const std::vector<FileIdentity>&) override {
    return std::make_unique<ReportInMemory>(bytes);
  }
};

// The platform a report is made on: this machine's, its report kept in memory.
struct ReportPlatform {
  MemoryReportFiles files;
  LpPrinter printer;
  SystemClock clock;
  DateCommandInterpreter interpreter{files, clock};
  DirectoryFlock directoryLock;
  PosixHost host;
  Platform platform{files, printer, interpreter, clock, directoryLock, host};
};

// The report of `request` from the store at `path`, made by the report mode's own code.
MadeReport reportFrom(const std::string& path, ReportRequest request) {
  request.store = path;
  request.logs.clear();
  request.output.clear();
  ReportPlatform made;
  const ReportEnd end = runReport(request, made.platform);
  return {end.status, end.status == 0 ? std::move(made.files.bytes) : std::string(), end.errorLine};
}

// The page's request: `braxel report --store FILE -f html`, as its parser makes it.
ReportRequest pageRequest(const std::string& path, const CalendarDate& today) {
  return parseReportWords({"report", "--format=html", "--store=" + path}, today).request;
}

class ServerState : public ServedState {
 public:
  ServerState(std::string path, const LogFollower& follower)
      : path_(std::move(path)),
        readers_(path_),
        follower_(follower),
        page_([this] { return makePage(); }, kPageAge,
              [] { return std::chrono::steady_clock::now(); }) {}

  StoreTotals totals() override {
    return readers_.read([](Store& store) { return store.totals(); });
  }
  std::int64_t lastChange() override {
    return readers_.read([](Store& store) { return store.lastChange(); });
  }
  std::vector<FollowedLog> logs() override { return follower_.logs(); }
  bool settled() override { return follower_.settled(); }
  CalendarDate today() override { return SystemClock().today(); }
  MadeReport report(const ReportRequest& request) override { return reportFrom(path_, request); }
  MadeReport page() override { return page_.get(); }

 private:
  MadeReport makePage() {
    MadeReport made = reportFrom(path_, pageRequest(path_, today()));
    if (made.status == 0) made.bytes = withRefresh(std::move(made.bytes), kPageRefreshSeconds);
    return made;
  }

  std::string path_;
  StoreReaders readers_;
  const LogFollower& follower_;
  CachedPage page_;
};

// The bytes read of a log: the offset the store holds for the file.
std::int64_t heldOffset(Store& store, const FileIdentity& identity) {
  for (const HeldLog& held : store.logs()) {
    if (held.device == identity.device && held.inode == identity.inode) return held.offset;
  }
  return 0;
}

// The signals the server acts on, taken by a thread of their own with sigwait: every other
// thread has them blocked, so none interrupts the HTTP library's threads.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGQUIT};
constexpr int kEndOfWaiting = SIGUSR1;  // sent by the server to its own signal thread

sigset_t servedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kStopSignals) sigaddset(&set, sig);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, kEndOfWaiting);
  return set;
}

struct Signals {
  std::atomic<bool> stop{false};
  std::atomic<bool> reopen{false};
};

void takeSignals(Signals& signals, LogWatch& watch) {
  const sigset_t set = servedSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (sig == kEndOfWaiting) return;
    if (sig == SIGHUP) {
      signals.reopen = true;
    } else {
      signals.stop = true;
      notifyStopping();
      // The ingest under way ends at its next look at the flag, its transaction undone.
      requestBreak();
    }
    watch.wake();
    if (signals.stop) return;
  }
}

std::string changedText(const std::string& name, const IngestResult& result) {
  return name + ": differs from the held log " + result.heldAs +
         " inside the lines already held; nothing of it counted (braxel store replace " +
         "takes it in place of the held one)";
}

std::vector<ListenAddress> defaultAddresses() {
  return {{"127.0.0.1", kServePort}, {"::1", kServePort}};
}

// Listens where asked; by default on both loopback addresses, or on IPv4's alone where the
// system has no IPv6.
std::unique_ptr<HttpListener> listenOn(const ServeArguments& arguments,
                                       const HttpListener::Answer& answer) {
  if (!arguments.listen.empty()) return std::make_unique<HttpListener>(arguments.listen, answer);
  try {
    return std::make_unique<HttpListener>(defaultAddresses(), answer);
  } catch (const ListenError& error) {
    if (error.systemError() != EADDRNOTAVAIL && error.systemError() != EAFNOSUPPORT) throw;
    showWarning(std::string(error.what()) + "; listening on IPv4 alone");
    return std::make_unique<HttpListener>(std::vector<ListenAddress>{defaultAddresses().front()},
                                          answer);
  }
}

}  // namespace

ServeArguments parseServeArguments(int argc, char** argv) {
  static const option kOptions[] = {
      {"store", required_argument, nullptr, 's'},
      {"listen", required_argument, nullptr, 'l'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  ServeArguments result;
  const auto fail = [&](std::string message) {
    result.usageError = std::move(message);
    return result;
  };
  optind = 0;
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, "-:h", kOptions, nullptr);
    if (c == -1) break;
    const std::string value = optarg ? optarg : "";
    switch (c) {
      case 1:
        result.logs.push_back(value);
        break;
      case 's':
        if (value.empty()) return fail("--store: an empty file name");
        result.store = value;
        break;
      case 'l': {
        std::string why;
        const std::optional<ListenAddress> address = parseListenAddress(value, why);
        if (!address) return fail("--listen '" + value + "': " + why);
        result.listen.push_back(*address);
        break;
      }
      case 'h':
        result.help = true;
        return result;
      case ':':
        return fail("option " + std::string(argv[optind - 1]) + " needs a value");
      default:
        return fail("unknown option " + std::string(argv[optind - 1]));
    }
  }
  for (int i = optind; i < argc; ++i) result.logs.emplace_back(argv[i]);
  for (const std::string& log : result.logs) {
    if (log == "-") return fail("serve follows logs by name, not standard input");
  }
  if (result.logs.empty()) return fail("no log file named");
  return result;
}

std::string serveUsageText() {
  return "Usage: braxel serve [--store FILE] [--listen ADDRESS:PORT]... LOGFILE...\n"
         "\n"
         "Follows the logs by name through their rotations, counts every new line into the\n"
         "store of history (default $XDG_DATA_HOME/braxel/history.db), and answers HTTP on\n"
         "127.0.0.1:7473 and [::1]:7473: /metrics, the page /, /report.FORMAT?OPTIONS\n"
         "(txt csv json svg prom html, the report's options as parameters) and /healthz.\n"
         "  --store FILE            the store of history\n"
         "  --listen ADDRESS:PORT   listen there instead (repeatable; port 0: any free)\n"
         "  -h, --help              show this text\n";
}

int runServe(const ServeArguments& arguments) {
  const std::string path = arguments.store.empty() ? defaultStorePath() : arguments.store;
  if (path.empty()) {
    std::fprintf(stderr, "braxel: no store named, and neither XDG_DATA_HOME nor HOME is set\n");
    return 1;
  }
  // Blocked in every thread made from here on; the signal thread takes them.
  const sigset_t served = servedSignals();
  pthread_sigmask(SIG_BLOCK, &served, nullptr);
  raiseOpenFileLimit();

  int status = 0;
  try {
    const std::unique_ptr<Store> store = openStore(path, StoreAccess::kReadWrite);
    InotifyLogWatch watch;
    LogFollower follower(
        arguments.logs, watch,
        [&](HeldFile& file) {
          const IngestResult result = ingestHeldLog(*store, file);
          if (result.outcome == IngestResult::Outcome::kChanged) {
            throw FatalError(kErrDeviceIo, kLocLogStream, changedText(file.name(), result));
          }
          return heldOffset(*store, file.look().identity);
        },
        [](const std::string& line) { showWarning(line); });
    ServerState state(path, follower);
    const std::unique_ptr<HttpListener> listener = listenOn(
        arguments, [&state](const HttpRequest& request) { return answerRequest(request, state); });
    for (const ListenAddress& address : arguments.listen) {
      if (!address.loopback()) {
        showWarning("listening on " + address.text() +
                    ", which is not a loopback address: the server has no authentication, and "
                    "whoever reaches it reads the mailbox's counts");
      }
    }
    for (const std::string& bound : listener->boundAddresses()) {
      std::fprintf(stderr, "braxel: listening on http://%s/\n", bound.c_str());
    }

    Signals signals;
    std::thread signalThread(takeSignals, std::ref(signals), std::ref(watch));
    try {
      follower.lookOnce();
      notifyReady();
      follower.follow([&] { return signals.stop.load(); },
                      [&] { return signals.reopen.exchange(false); });
    } catch (const ProgramEnd&) {
      // A stop signal during an ingest: its transaction is undone.
    } catch (...) {
      pthread_kill(signalThread.native_handle(), kEndOfWaiting);
      signalThread.join();
      throw;
    }
    if (!signals.stop) pthread_kill(signalThread.native_handle(), kEndOfWaiting);
    signalThread.join();
  } catch (const ListenError& error) {
    std::fprintf(stderr, "braxel: %s\n", messageSafe(error.what()).c_str());
    status = 1;
  } catch (const FatalError& error) {
    std::fprintf(stderr, "braxel: %s\n",
                 messageSafe(error.detail().empty() ? "error " + std::to_string(error.errorNumber())
                                                    : error.detail())
                     .c_str());
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "braxel: out of memory\n");
    status = 1;
  }
  // The signals stay blocked: one more stop signal on the way out must not kill the program
  // with its default action.
  return status;
}

}  // namespace braxel
