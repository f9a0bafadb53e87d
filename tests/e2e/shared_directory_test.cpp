// Runs that share one directory, as a nightly cron job does with the operator's own session:
// the weekday lookup's two files and the report file under their locks, odd things in the
// place of the lookup's files, and the removal of those files on every way out of a days graph.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/process_state.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

using std::chrono::milliseconds;

// Day i of the log is 1 January 1990 + i days, a Monday + i: weekday (i % 7), 0 for Monday.
// It holds 1 + i % 7 + (i % 11 == 0 ? 2 : 0) incoming connections, so no two weekdays count
// alike and a lookup that answers for another run's date shows in the graph.
constexpr int kLogDays = 3000;

int connectionsOnDay(int i) { return 1 + i % 7 + (i % 11 == 0 ? 2 : 0); }

std::string manyDatesLog() {
  std::vector<std::string> lines;
  int year = 1990, month = 1, day = 1;
  const std::array<int, 12> monthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int i = 0; i < kLogDays; ++i) {
    const auto twoDigits = [](int n) {
      return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
    };
    const std::string date = twoDigits(year % 100) + twoDigits(month) + twoDigits(day);
    for (int k = 0; k < connectionsOnDay(i); ++k) lines.push_back(logLine(date, k, "G4ABC", "CI"));
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (++day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0)) {
      day = 1;
      if (++month > 12) {
        month = 1;
        ++year;
      }
    }
  }
  return logFile(lines);
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// The days graph of the log, from the report's first line to the weekday labels.
std::string daysReport(const std::string& out) {
  const std::size_t from = out.find("Incoming mailbox connections");
  const std::size_t to = out.find(kDayLabels, from);
  if (from == std::string::npos || to == std::string::npos) return "";
  return out.substr(from, to + kDayLabels.size() - from);
}

void expectNoLookupFiles(const TempDir& dir) {
  EXPECT_FALSE(dir.exists("wqday.dat"));
  EXPECT_FALSE(dir.exists("braxel.tmp"));
}

TEST(SharedDirectoryTest, FourRunsAtOnceEachGetTheirDaysGraphsRight) {
  const std::string log = manyDatesLog();
  std::array<int, 7> weekdayTotals{};
  int total = 0;
  for (int i = 0; i < kLogDays; ++i) {
    weekdayTotals[static_cast<std::size_t>(i % 7)] += connectionsOnDay(i);
    total += connectionsOnDay(i);
  }
  int peak = 0;
  for (int n : weekdayTotals) peak = n > peak ? n : peak;
  constexpr int kGraphsEach = 2;
  std::string keys = "4\nlog\n6\n";
  for (int g = 0; g < kGraphsEach; ++g) keys += "1\n\n";
  keys += "9\n";

  // The same graphs made by a run alone.
  TempDir alone;
  alone.write("log", log);
  const PipeResult single = runBraxel(alone, keys);
  ASSERT_EQ(single.exitStatus, 0);
  const std::string report = daysReport(single.out);
  ASSERT_TRUE(report.starts_with("Incoming mailbox connections for ALL callsigns. Total is " +
                                 std::to_string(total) + "\n"))
      << report;
  ASSERT_NE(report.find("\nThe peak number of connections is " + std::to_string(peak) + " \n"),
            std::string::npos)
      << report;
  const std::string aloneFile = alone.read("BRAXEL.DAT");
  const std::string fileReport = aloneFile.substr(0, aloneFile.size() / kGraphsEach);

  TempDir dir;
  dir.write("log", log);
  constexpr int kRuns = 4;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<PipeResult> results(kRuns);
    std::vector<std::thread> runs;
    for (int r = 0; r < kRuns; ++r) {
      runs.emplace_back([&, r] {
        results[static_cast<std::size_t>(r)] = runPiped(
            {kBraxel}, keys, {.workingDirectory = dir.path(), .timeout = std::chrono::seconds(60)});
      });
    }
    for (std::thread& run : runs) run.join();
    for (const PipeResult& result : results) {
      EXPECT_EQ(result.exitStatus, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(occurrences(result.out, report), static_cast<std::size_t>(kGraphsEach));
    }
    // Every report whole and right in the shared report file, none mixed with another.
    std::string expected;
    for (int n = 0; n < (round + 1) * kRuns * kGraphsEach; ++n) expected += fileReport;
    EXPECT_EQ(dir.read("BRAXEL.DAT"), expected);
    expectNoLookupFiles(dir);
  }
}

// How a run of the eight below ends: killed by `signal` (0: none) when its scan of graph
// `graph` has shown `dots` dots.
struct RunEnd {
  int signal = 0;
  int graph = 0;
  int dots = 0;
};

// Where a run's screen stands: the graph it is reading (0 for the first; -1 before any), the
// dots shown of it, and whether its report followed.
struct Progress {
  int graph = -1;
  int dots = 0;
  bool reported = false;
};

Progress progressOf(const std::string& screen) {
  Progress progress;
  const std::size_t last = screen.rfind("Reading log\n");
  if (last == std::string::npos) return progress;
  progress.graph = static_cast<int>(occurrences(screen, "Reading log\n")) - 1;
  const std::string after = screen.substr(last);
  progress.dots = static_cast<int>(occurrences(after, "."));
  progress.reported = after.find("Incoming mailbox") != std::string::npos;
  return progress;
}

std::string contentsOf(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "";
  std::string bytes;
  char buffer[65536];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

TEST(SharedDirectoryTest, EightRunsKilledOrSignalledLeaveEveryReportWholeAndNoFile) {
  constexpr int kRuns = 8;
  constexpr int kGraphsEach = 2;
  std::string keys = "4\nlog\n6\n";
  for (int g = 0; g < kGraphsEach; ++g) keys += "1\n\n";
  keys += "9\n";
  const std::string log = manyDatesLog();
  TempDir alone;
  alone.write("log", log);
  const PipeResult single = runBraxel(alone, keys);
  ASSERT_EQ(single.exitStatus, 0);
  const std::string report = daysReport(single.out);
  ASSERT_FALSE(report.empty());
  const std::string aloneFile = alone.read("BRAXEL.DAT");
  const std::string fileReport = aloneFile.substr(0, aloneFile.size() / kGraphsEach);
  const int dotsPerScan = progressOf(single.out.substr(0, single.out.find(report))).dots;
  ASSERT_GT(dotsPerScan, 50);

  // One run killed in its first scan, three given a break signal in either scan, at a random
  // moment of it; four left alone.
  std::mt19937 random(1224);
  const auto someDots = [&] { return 2 + static_cast<int>(random() % (dotsPerScan * 3 / 4)); };
  std::vector<RunEnd> ends(kRuns);
  ends[0] = {SIGKILL, 0, someDots()};
  const int breaks[] = {SIGINT, SIGTERM, SIGHUP};
  for (int r = 1; r <= 3; ++r) {
    ends[r] = {breaks[random() % 3], static_cast<int>(random() % kGraphsEach), someDots()};
  }

  TempDir dir;
  dir.write("log", log);
  TempDir screens;
  const auto start = std::chrono::steady_clock::now();
  std::vector<PipeResult> results(kRuns);
  std::vector<std::thread> runs;
  for (int r = 0; r < kRuns; ++r) {
    const std::string name = screens.file("run" + std::to_string(r));
    runs.emplace_back([&, r, name] {
      results[r] =
          runPiped({"/bin/sh", "-c",
                    "printf '%s' \"$1\" | \"$0\" > \"$2.out\" 2> \"$2.err\" & "
                    "echo $! > \"$2.part\" && mv \"$2.part\" \"$2.pid\"; wait $!; echo $?",
                    kBraxel, keys, name},
                   "", {.workingDirectory = dir.path(), .timeout = std::chrono::seconds(60)});
    });
  }
  // Each signal goes when its run's screen shows the scan under way, well before its end.
  std::vector<bool> sent(kRuns, false);
  bool late = false;
  for (bool pending = true; pending;) {
    pending = false;
    for (int r = 0; r < kRuns; ++r) {
      if (ends[r].signal == 0 || sent[r]) continue;
      const std::string name = screens.file("run" + std::to_string(r));
      const std::string pid = contentsOf(name + ".pid");
      const Progress progress = progressOf(contentsOf(name + ".out"));
      if (!pid.empty() && progress.graph == ends[r].graph && !progress.reported &&
          progress.dots >= ends[r].dots) {
        ::kill(std::stoi(pid), ends[r].signal);
        sent[r] = true;
      } else if (progress.graph > ends[r].graph ||
                 (progress.graph == ends[r].graph && progress.reported)) {
        late = sent[r] = true;
      } else {
        pending = std::chrono::steady_clock::now() - start < std::chrono::seconds(60);
      }
    }
    std::this_thread::sleep_for(milliseconds(1));
  }
  for (std::thread& run : runs) run.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  ASSERT_FALSE(late) << "a run passed the moment of its signal before the test saw it";

  int reports = 0;
  for (int r = 0; r < kRuns; ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    EXPECT_FALSE(results[r].timedOut);
    EXPECT_EQ(results[r].out, ends[r].signal == SIGKILL ? "137\n" : "0\n");
    const int made = ends[r].signal == 0 ? kGraphsEach : ends[r].graph;
    const std::string screen = contentsOf(screens.file("run" + std::to_string(r)) + ".out");
    EXPECT_EQ(occurrences(screen, report), static_cast<std::size_t>(made));
    EXPECT_EQ(contentsOf(screens.file("run" + std::to_string(r)) + ".err"), "");
    reports += made;
  }
  std::string expected;
  for (int n = 0; n < reports; ++n) expected += fileReport;
  EXPECT_EQ(dir.read("BRAXEL.DAT"), expected);
  expectNoLookupFiles(dir);
}

TEST(SharedDirectoryTest, LookupFilesThatAreNoRegularFileStopWithError75) {
  struct Case {
    std::string name;
    std::string file;
    bool fifo;  // else a symlink to a file of the user's
    std::string location;
  };
  const std::vector<Case> cases = {
      {"wqday.dat a symlink", "wqday.dat", false, "400"},
      {"braxel.tmp a symlink", "braxel.tmp", false, "420"},
      {"wqday.dat a FIFO", "wqday.dat", true, "400"},
      {"braxel.tmp a FIFO", "braxel.tmp", true, "420"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("log", twoHourLog());
    dir.write("precious", "the user's own file\n");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(dir.file(c.file).c_str(), 0644), 0);
    } else {
      ASSERT_EQ(::symlink("precious", dir.file(c.file).c_str()), 0);
    }
    const PipeResult run =
        runPiped({kBraxel}, "4\nlog\n6\n1\n\n9\n", {.workingDirectory = dir.path()});
    ASSERT_FALSE(run.timedOut) << "the program waited on the " << c.file;
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.out.ends_with("\nError 75  at pgm-ctr: " + c.location + " \n"))
        << run.out.substr(run.out.rfind("Which?"));
    EXPECT_EQ(run.err, "braxel: Error 75 at pgm-ctr: " + c.location + ": " + c.file +
                           ": not a regular file\n");
    // Nothing but the two names is touched, and what stands in the way stays.
    EXPECT_EQ(dir.read("precious"), "the user's own file\n");
    struct stat info {};
    ASSERT_EQ(::lstat(dir.file(c.file).c_str(), &info), 0);
    EXPECT_TRUE(c.fifo ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode));
    // The other of the two files, made by the lookup, is removed on the way out.
    EXPECT_FALSE(dir.exists(c.file == "wqday.dat" ? "braxel.tmp" : "wqday.dat"));
  }
}

// A log on a FIFO, fed by the test.
class FifoFeed {
 public:
  explicit FifoFeed(const std::string& path) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
  }
  ~FifoFeed() {
    if (fd_ >= 0) ::close(fd_);
  }
  void open() { fd_ = ::open(path_.c_str(), O_WRONLY); }
  bool feed(const std::string& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(SharedDirectoryTest, EveryWayOutOfADaysGraphRemovesTheLookupFiles) {
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    std::string name;
    int signal;  // 0: Ctrl-C at the keyboard
  };
  for (const Case& c : {Case{"Ctrl-C", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    FifoFeed log(dir.file("log"));
    PtySession session({kBraxel}, {.workingDirectory = dir.path()});
    ASSERT_TRUE(session.waitForText("Which?"));
    session.send("6\r");
    session.send("4\rlog\r1\r");
    log.open();
    // Lines of many dates: the lookups are under way and their files made.
    std::string lines;
    for (int day = 1; day <= 28; ++day) {
      lines += logLine("9102" + std::string(day < 10 ? "0" : "") + std::to_string(day), 9, "G4ABC",
                       "CI") +
               "\r\n";
    }
    ASSERT_TRUE(log.feed(lines));
    ASSERT_TRUE(session.waitUntil([&] { return dir.exists("braxel.tmp"); }));
    if (c.signal == 0) {
      session.send("\x03");
    } else {
      session.signal(c.signal);
    }
    // The scan notices at its next dot.
    for (int i = 0; i < 200 && log.feed(lines); ++i) {
    }
    EXPECT_EQ(session.waitExit(), 0) << session.screen().text();
    expectNoLookupFiles(dir);
  }

  // A fatal error after the scan: the report file cannot be opened.
  TempDir dir;
  dir.write("log", twoHourLog());
  dir.write("BRAXEL.DAT/inside", "");
  const PipeResult run = runBraxel(dir, "4\nlog\n6\n1\n\n9\n");
  EXPECT_TRUE(endsWithErrorLine(run.out, 75)) << run.out;
  expectNoLookupFiles(dir);
}

// Another run's lock on the directory or on the report file, held by the test.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

TEST(SharedDirectoryTest, RunsWaitForEachOthersLocksAndABreakEndsTheWait) {
  struct Case {
    std::string name;
    bool daysAxis;       // the lookup waits for the directory's lock
    bool endWithSignal;  // else the lock is let go and the report follows
  };
  const std::string otherReport = "the other run's report\r\n";
  for (const Case& c : {Case{"lookup, let go", true, false}, Case{"lookup, SIGTERM", true, true},
                        Case{"new report file, let go", false, false},
                        Case{"new report file, SIGTERM", false, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("log", twoHourLog());
    dir.write("BRAXEL.DAT", otherReport);
    HeldLock lock(c.daysAxis ? dir.path() : dir.file("BRAXEL.DAT"));
    // Destination 3: a new report file, cut only once the lock is had.
    PtySession session({kBraxel}, {.workingDirectory = dir.path()});
    ASSERT_TRUE(session.waitForText("Which?"));
    session.send(std::string(c.daysAxis ? "6\r" : "") + "7\r7\r7\r4\rlog\r1\r");
    ASSERT_TRUE(session.waitForText("Reading log"));
    // Inside the wait: between two tries for the lock.
    ASSERT_TRUE(session.waitUntil([&] { return isBlockedIn(session.pid(), isPause); }))
        << "no wait for the lock\n"
        << session.screen().text();
    EXPECT_EQ(session.screen().allText().find("Total is"), std::string::npos)
        << "no wait for the lock";
    EXPECT_EQ(dir.read("BRAXEL.DAT"), otherReport);
    EXPECT_FALSE(dir.exists("braxel.tmp"));
    if (c.endWithSignal) {
      session.signal(SIGTERM);
      EXPECT_EQ(session.waitExit(), 0);
      EXPECT_EQ(dir.read("BRAXEL.DAT"), otherReport);
    } else {
      lock.release();
      ASSERT_TRUE(session.waitForText("Type <CR> to continue?")) << session.screen().text();
      EXPECT_TRUE(dir.read("BRAXEL.DAT").starts_with("Incoming mailbox connections"));
      session.send("\r9\r");
      EXPECT_EQ(session.waitExit(), 0);
    }
    expectNoLookupFiles(dir);
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
