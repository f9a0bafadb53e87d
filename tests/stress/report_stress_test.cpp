// `braxel report` through the real binary under resource limits, with its log cut short while
// it counts, and on lines of gibibytes: a report, or one error line and exit 1, or exit 130
// after a break; never a signal, never a count that is silently wrong.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace braxel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The binary under test: BRAXEL_UNDER_TEST, when set, runs the suite against another build.
std::string binary() {
  const char* other = std::getenv("BRAXEL_UNDER_TEST");
  return other && *other ? other : BRAXEL_BINARY;
}

// A copy of the binary that nobody may run, wherever the build lies (a checkout in /root, say).
std::string binaryForNobody() {
  static const std::string copy = [] {
    static TempDir dir;
    chmod(dir.path().c_str(), 0755);
    std::ifstream in(binary(), std::ios::binary);
    dir.write("braxel", std::string(std::istreambuf_iterator<char>(in), {}));
    const std::string path = dir.file("braxel");
    chmod(path.c_str(), 0755);
    return path;
  }();
  return copy;
}

struct Limits {
  rlim_t addressSpace = RLIM_INFINITY;  // bytes
  rlim_t processes = RLIM_INFINITY;     // of the user the run is made as
  bool asNobody = false;
};

struct Outcome {
  int exitCode = -1;  // -1 when a signal ended it
  int signal = 0;
  std::string out;
  std::string err;
  long peakKiB = 0;             // the child's largest resident set
  double secondsAfterAct = -1;  // from what the test did while it ran to its end
};

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the child has ended, leaving it to be reaped.
bool hasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

// Waits until the child has begun to count `path`: the file is in its mappings, or it has read
// more than a start reads of libraries. False when it ended first.
bool waitUntilCounting(pid_t pid, const std::string& path) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (hasEnded(pid)) return false;
    if (readText(proc + "/maps").find(path) != std::string::npos) return true;
    const std::string io = readText(proc + "/io");
    const std::size_t at = io.find("rchar: ");
    if (at != std::string::npos && std::stoll(io.substr(at + 7)) >= (1 << 20)) return true;
  }
  return false;
}

// Runs `braxel report ARGS` under `limits`; `whileRunning` acts on the running child, and the
// time from its return to the child's end is measured.
Outcome runReport(const std::vector<std::string>& args, const Limits& limits = {},
                  const std::function<void(pid_t)>& whileRunning = nullptr) {
  std::vector<std::string> argv = {limits.asNobody ? binaryForNobody() : binary(), "report"};
  argv.insert(argv.end(), args.begin(), args.end());
  const detail::ExecPlan plan(argv, {}, "");
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    const int none = open("/dev/null", O_RDONLY);
    dup2(none, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (limits.asNobody &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(125);
    }
    const rlimit space{limits.addressSpace, limits.addressSpace};
    const rlimit processes{limits.processes, limits.processes};
    if ((limits.addressSpace != RLIM_INFINITY && setrlimit(RLIMIT_AS, &space) != 0) ||
        (limits.processes != RLIM_INFINITY && setrlimit(RLIMIT_NPROC, &processes) != 0)) {
      _exit(125);
    }
    plan.exec();
  }
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  auto acted = Clock::now();
  if (whileRunning) {
    whileRunning(pid);
    acted = Clock::now();
  }
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  for (int open = 2; open > 0;) {
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  outcome.secondsAfterAct = std::chrono::duration<double>(Clock::now() - acted).count();
  outcome.peakKiB = usage.ru_maxrss;
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

// A report, or one error line and exit 1: anything else is a fault.
void expectReportOrOneErrorLine(const Outcome& run, const std::string& report) {
  EXPECT_EQ(run.signal, 0) << run.err;
  if (run.exitCode == 0) {
    EXPECT_EQ(run.out, report);
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("braxel: ") && run.err.find('\n') == run.err.size() - 1)
        << run.err;
  }
}

bool sanitized() {
#if defined(BRAXEL_SANITIZED)
  return true;
#else
  return false;
#endif
}

bool threadSanitized() {
#if defined(BRAXEL_THREAD_SANITIZED)
  return true;
#else
  return false;
#endif
}

// About 80 MB of log, 2 million connections of random hours, days and directions, as one
// mailbox's log of years; its size half a page past a page's edge, and its last line a
// connection, so that a cut in the last page takes connections away.
class ReportStressTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::mt19937 random(23);
    std::string text;
    text.reserve(81 << 20);
    char line[64];
    for (int i = 0; i < 2'000'000; ++i) {
      const int written =
          std::snprintf(line, sizeof line, "9%d%02d%02d %02d:%02d:33  G%dABC  Connected C%c\r\n",
                        static_cast<int>(random() % 10), 1 + static_cast<int>(random() % 12),
                        1 + static_cast<int>(random() % 28), static_cast<int>(random() % 24),
                        static_cast<int>(random() % 60), static_cast<int>(random() % 10),
                        random() % 2 ? 'I' : 'O');
      text.append(line, static_cast<std::size_t>(written));
    }
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t padding = (page + page / 2 - text.size() % page) % page + page;
    log_ = new std::string("Mailbox started" + std::string(padding - 17, '.') + "\r\n" + text);
    dir_ = new TempDir;
    chmod(dir_->path().c_str(), 0755);
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete log_;
  }

  // The log written afresh at `name`, readable by anyone; its path.
  static std::string writeLog(const std::string& name) {
    dir_->write(name, *log_);
    const std::string path = dir_->file(name);
    chmod(path.c_str(), 0644);
    return path;
  }

  static std::string* log_;
  static TempDir* dir_;
};
std::string* ReportStressTest::log_ = nullptr;
TempDir* ReportStressTest::dir_ = nullptr;

TEST_F(ReportStressTest, UnderLimitsOfAddressSpaceAndProcesses) {
  if (sanitized()) GTEST_SKIP() << "a sanitizer's own memory and threads need no limits";
  const std::string path = writeLog("limits.log");
  const Outcome free = runReport({"--threads", "8", path});
  ASSERT_EQ(free.exitCode, 0) << free.err;
  // Root is not held to a limit of processes: as root, the runs are made as nobody.
  const bool root = geteuid() == 0;
  const struct {
    std::string what;
    Limits limits;
  } cases[] = {
      {"24 MiB of address space", {.addressSpace = 24 << 20}},
      {"32 MiB of address space", {.addressSpace = 32 << 20}},
      {"64 MiB of address space", {.addressSpace = 64 << 20}},
      {"1 process", {.processes = 1, .asNobody = root}},
      {"2 processes", {.processes = 2, .asNobody = root}},
      {"5 processes", {.processes = 5, .asNobody = root}},
  };
  for (const auto& c : cases) {
    for (const char* threads : {"2", "8"}) {
      SCOPED_TRACE(c.what + ", threads " + threads);
      const Outcome run = runReport({"--threads", threads, path}, c.limits);
      ASSERT_NE(run.exitCode, 125) << "the limits could not be set";
      expectReportOrOneErrorLine(run, free.out);
    }
  }
}

TEST_F(ReportStressTest, ALogCutWhileItIsCountedIsAnErrorOrCountedWhole) {
  const auto size = static_cast<std::int64_t>(log_->size());
  const auto page = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));
  const std::int64_t lastPage = size / page * page;
  ASSERT_GT(size - lastPage, 4) << "the last page is to hold more than the last 2 bytes";
  const struct {
    std::string what;
    std::int64_t sizeAfter;
  } cuts[] = {{"to nothing", 0},
              {"in the middle", size / 2},
              {"inside the last page", lastPage + (size - lastPage) / 2},
              {"by the last 2 bytes", size - 2}};
  const std::string path = writeLog("cut.log");
  const Outcome whole = runReport({path});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  for (const char* threads : {"1", "2", "8"}) {
    // A page past the end of a log cut short is mapped anew, as zeros, by the thread that
    // found it; the thread sanitizer takes that for a write the other thread's read of the page
    // races with.
    if (threadSanitized() && std::string(threads) == "2") continue;
    for (const auto& cut : cuts) {
      SCOPED_TRACE(cut.what + ", threads " + threads);
      // Until the cut lands while the log is counted, not after.
      bool cutWhileCounted = false;
      for (int attempt = 0; attempt < 20 && !cutWhileCounted; ++attempt) {
        writeLog("cut.log");
        const Outcome run = runReport({"--threads", threads, path}, {}, [&](pid_t pid) {
          if (waitUntilCounting(pid, path)) {
            EXPECT_EQ(truncate(path.c_str(), cut.sizeAfter), 0);
          }
        });
        EXPECT_EQ(run.signal, 0);
        if (run.exitCode == 1) {
          EXPECT_EQ(run.out, "");
          EXPECT_EQ(run.err, "braxel: " + path + ": the file was cut short while it was read\n");
          cutWhileCounted = true;
        } else {
          ASSERT_EQ(run.exitCode, 0) << run.err;
          ASSERT_EQ(run.out, whole.out) << "a count of the log after the cut, or of none";
        }
      }
      EXPECT_TRUE(cutWhileCounted) << "every cut came after the count";
    }
  }
}

// Apart from the log above, which would count in the peak of a run's child before it starts the
// program.
TEST(ReportLongLineTest, ALineOfAGibibyteTakesLittleMemoryAndABreakEndsItAtOnce) {
  // Lines of zeros of a gibibyte, and of eight for the break to come in the middle of the
  // count whatever the threads: sparse files that take no room.
  const TempDir dir;
  const std::string path = dir.file("long.log");
  const std::string longer = dir.file("longer.log");
  for (const auto& [name, size] :
       {std::pair{path, std::int64_t{1} << 30}, std::pair{longer, std::int64_t{8} << 30}}) {
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
  }
  for (const char* threads : {"1", "2", "3", "8"}) {
    SCOPED_TRACE(std::string("threads ") + threads);
    if (!sanitized()) {
      const Outcome run = runReport({"--threads", threads, path});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NE(run.out.find("Total is 0\n"), std::string::npos) << run.out;
      EXPECT_LE(run.peakKiB, 32 << 10);
      // The metrics read it again for the latest connection line, a piece a thread.
      const Outcome metrics = runReport({"--threads", threads, "-f", "prom", path});
      EXPECT_EQ(metrics.exitCode, 0) << metrics.err;
      EXPECT_NE(metrics.out.find("braxel_series_connections{direction=\"both\",calls=\"ALL\","
                                 "axis=\"hours\"} 0\n"),
                std::string::npos)
          << metrics.out;
      EXPECT_LE(metrics.peakKiB, 32 << 10);
    }
    bool interrupted = false;
    for (int attempt = 0; attempt < 10 && !interrupted; ++attempt) {
      const Outcome run = runReport({"--threads", threads, longer}, {}, [&](pid_t pid) {
        if (waitUntilCounting(pid, longer)) kill(pid, SIGINT);
      });
      EXPECT_EQ(run.signal, 0);
      if (run.exitCode == 130) {
        EXPECT_EQ(run.err, "braxel: interrupted\n");
        EXPECT_EQ(run.out, "");
        EXPECT_LT(run.secondsAfterAct, 1.0);
        interrupted = true;
      } else {
        ASSERT_EQ(run.exitCode, 0) << run.err;  // counted before the signal came
      }
    }
    EXPECT_TRUE(interrupted) << "every count ended before the signal";
  }
}

// The longest report below the cap on the bins of a calendar axis, a hundred years of dates,
// of the nine series, from one line: a report of millions of numbers from a log of nothing.
const std::vector<std::string> kLongestReport = {"--all",      "-x",   "dates",     "--from",
                                                 "1980-01-01", "--to", "2080-03-15"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const char* const kFormats[] = {"text", "csv", "json", "prom", "svg", "html"};

// Apart from the log of the fixture, for the same reason as above.
TEST(ReportMemoryTest, TheLongestReportOfEachFormatKeepsToItsBound) {
  if (sanitized()) GTEST_SKIP() << "a sanitizer's own memory";
  const TempDir dir;
  dir.write("one.log", "930312 14:05:33  G4ABC   Connected                 CI\r\n");
  // Text, CSV and JSON are written as they are made; the metrics, the picture and the page
  // are made whole first.
  const struct {
    const char* format;
    long mostKiB;
  } bounds[] = {{"text", 16 << 10}, {"csv", 16 << 10}, {"json", 16 << 10},
                {"prom", 64 << 10}, {"svg", 32 << 10}, {"html", 64 << 10}};
  long csvKiB = 0;
  long jsonKiB = 0;
  for (const auto& bound : bounds) {
    SCOPED_TRACE(bound.format);
    const Outcome run = runReport(
        kLongestReport + std::vector<std::string>{"-f", bound.format, dir.file("one.log")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GT(run.out.size(), 1u << 20) << "a report of megabytes";
    EXPECT_LE(run.peakKiB, bound.mostKiB);
    if (std::string(bound.format) == "csv") csvKiB = run.peakKiB;
    if (std::string(bound.format) == "json") jsonKiB = run.peakKiB;
  }
  // The JSON is 23 times the CSV's length; it takes about as much memory.
  EXPECT_LE(jsonKiB, csvKiB * 3 / 2) << "JSON " << jsonKiB << " KiB, CSV " << csvKiB << " KiB";
}

TEST(ReportMemoryTest, RunningOutOfMemoryIsAnErrorLineAndLeavesNoFile) {
  if (sanitized()) GTEST_SKIP() << "a sanitizer's own memory needs no limits";
  const TempDir dir;
  dir.write("one.log", "930312 14:05:33  G4ABC   Connected                 CI\r\n");
  const std::string out = dir.file("out");
  for (const char* format : kFormats) {
    const std::vector<std::string> args =
        kLongestReport +
        std::vector<std::string>{"--top", "5", "-f", format, "-o", out, dir.file("one.log")};
    const Outcome free = runReport(args);
    ASSERT_EQ(free.exitCode, 0) << free.err;
    const std::string report = readText(out);
    int outOfMemory = 0;
    for (const int mebibytes : {8, 10, 12, 16, 24, 32, 48, 64, 96}) {
      SCOPED_TRACE(std::string(format) + ", " + std::to_string(mebibytes) + " MiB");
      unlink(out.c_str());
      const Outcome run = runReport(args, {.addressSpace = static_cast<rlim_t>(mebibytes) << 20});
      ASSERT_NE(run.exitCode, 125) << "the limit could not be set";
      EXPECT_EQ(run.signal, 0) << run.err;
      if (run.exitCode == 0) {
        EXPECT_EQ(readText(out), report);
        continue;
      }
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, "braxel: out of memory\n");
      ++outOfMemory;
      // Nothing is left of the report, nor of a file made for it.
      std::vector<std::string> names;
      if (DIR* listing = opendir(dir.path().c_str())) {
        while (const dirent* entry = readdir(listing)) {
          if (entry->d_name[0] != '.' || entry->d_name[1] > '.') names.emplace_back(entry->d_name);
        }
        closedir(listing);
      }
      EXPECT_EQ(names, std::vector<std::string>{"one.log"});
    }
    EXPECT_GT(outOfMemory, 0) << format << ": every limit let the report be made";
  }
}

}  // namespace
}  // namespace braxel::testing
