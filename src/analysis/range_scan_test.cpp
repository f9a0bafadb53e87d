#include "analysis/range_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/record_answers.h"
#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/mapped_file.h"
#include "support/scripted_platform.h"
#include "support/temp_dir.h"

namespace braxel {
namespace {

RangeOpener openerOf(const std::string& log, std::size_t readSize = 1 << 20) {
  return [&log, readSize](std::int64_t offset, std::int64_t size) {
    return std::unique_ptr<InputFile>(std::make_unique<testing::MemoryInputFile>(
        log.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)), readSize));
  };
}

// The log as a file mapped into memory, its ranges lent where they lie, as the report mode
// reads a regular file.
struct MappedLog {
  testing::TempDir dir;
  int fd = -1;
  std::unique_ptr<MappedFile> mapped;
  explicit MappedLog(const std::string& log) {
    dir.write("log", log);
    fd = ::open(dir.file("log").c_str(), O_RDONLY | O_CLOEXEC);
    mapped = MappedFile::map(fd, static_cast<std::int64_t>(log.size()));
  }
  ~MappedLog() {
    mapped.reset();
    ::close(fd);
  }
  RangeOpener opener() const {
    return [this](std::int64_t offset, std::int64_t size) {
      return std::unique_ptr<InputFile>(std::make_unique<MappedRange>(*mapped, offset, size));
    };
  }
};

// Every series the report mode counts at once (both directions and all callsigns first), with
// the dates kept as the report mode keeps them.
std::vector<Selection> everySeries() {
  std::vector<Selection> all;
  for (const Direction& direction : {kBothWays, kIncoming, kOutgoing}) {
    for (CallsignSet calls : {CallsignSet::kAll, CallsignSet::kGb7, CallsignSet::kNonGb7}) {
      all.push_back({direction, calls, {}});
    }
  }
  all.push_back({kBothWays, CallsignSet::kPrefix, "G4A0"});
  return all;
}

// The report mode's count (the callsigns tallied in a window, when `window`), or with
// `entries` the record's own callsign part instead.
struct Counting {
  LineClassifier classes{everySeries()};
  ScanOptions options;
  explicit Counting(bool entries, bool window = false) {
    options.lineEnds = LineEnds::kAny;
    options.callsigns = !entries;
    options.callsignEntries = entries;
    options.dates.limited = window;
    options.dates.from = 19930302;
    options.dates.to = 19930305;
  }
};

void expectSame(const ScanResult& got, const ScanResult& want, const std::string& what) {
  EXPECT_EQ(got.read, want.read) << what;
  EXPECT_EQ(got.record, want.record) << what;
  EXPECT_EQ(got.prefixes, want.prefixes) << what;
  EXPECT_EQ(got.callsigns.top(1000), want.callsigns.top(1000)) << what;
  EXPECT_EQ(got.callsigns.distinct(), want.callsigns.distinct()) << what;
}

std::int64_t totalOf(const ScanResult& scan, const Counting& c) {
  return countsOn(scan.record, {kindsOf(everySeries()[0])}, Axis::kHours, c.options.dates)[0].total;
}

ScanResult wholeScan(const std::string& log, const Counting& c) {
  testing::MemoryInputFile file(log);
  return scanLog(file, c.classes, c.options);
}

// A short log with every kind of line end, an empty line between a CR LF and a LF, a CR and
// a LF that are not a pair, a CR LF, lines of the same date and of others, and (when asked) a
// Ctrl-Z and lines after it.
std::string everyEnding(bool ctrlZ) {
  std::string log = "930301 10:00:00  G4ABC  Connected CI\r\n";
  log += "930302 11:00:00  G4ABC  Connected CO\n";
  log += "930302 12:00:00  G4ABC  Connected CI\r";
  log += "930303 13:00:00  GB7AB  Connected CI\r\n\n";
  log += "930304 14:00:00  G4ABC  Connected CO\n\r";
  log += "930305 15:00:00  G4ABC  Connected CI\r\n";
  if (ctrlZ)
    log +=
        "930306 16:00:00  G4ABC  Conn\x1a"
        "ected CI\r\n930307 17:00 CI\r\n";
  log += "930308 18:00:00  G4ABC  Connected CO";
  return log;
}

TEST(RangeScanTest, LineStartsAsTheLineRulesGiveThem) {
  const std::string log = "ab\r\ncd\ref\ngh\n\r\r\nij";
  // Where a line starts: at 0, after each LF, after each CR that no LF follows.
  std::vector<std::int64_t> starts = {0};
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == '\n' || (log[i] == '\r' && (i + 1 == log.size() || log[i + 1] != '\n'))) {
      starts.push_back(static_cast<std::int64_t>(i + 1));
    }
  }
  const auto size = static_cast<std::int64_t>(log.size());
  for (std::int64_t offset = 0; offset <= size; ++offset) {
    std::int64_t want = size;
    for (std::int64_t start : starts) {
      if (start >= offset) {
        want = start;
        break;
      }
    }
    EXPECT_EQ(lineStartAtOrAfter(offset, size, openerOf(log, 3)), want) << offset;
  }
}

TEST(RangeScanTest, EveryCutGivesTheWholeScansResult) {
  for (bool ctrlZ : {false, true}) {
    const std::string log = everyEnding(ctrlZ);
    const auto size = static_cast<std::int64_t>(log.size());
    const MappedLog mapped(log);
    ASSERT_NE(mapped.mapped, nullptr);
    for (bool entries : {false, true}) {
      for (bool window : {false, true}) {
        const Counting c(entries, window);
        const ScanResult want = wholeScan(log, c);
        // One cut at every byte, and three cuts close together at every byte, which two threads
        // share.
        for (std::int64_t at = 0; at <= size; ++at) {
          const std::string what = std::string(ctrlZ ? "ctrl-z " : "") +
                                   (entries ? "entries " : "tally ") + (window ? "window " : "") +
                                   "cut " + std::to_string(at);
          expectSame(scanAtCuts(size, {at}, 2, openerOf(log, 7), c.classes, c.options), want, what);
          expectSame(
              scanAtCuts(size, {at, at + 1, at + 2}, 2, openerOf(log, 5), c.classes, c.options),
              want, what + " and the next two");
          expectSame(scanAtCuts(size, {at, at + 1}, 3, mapped.opener(), c.classes, c.options), want,
                     what + " and the next, mapped");
        }
      }
    }
  }
}

TEST(RangeScanTest, AnyRangesSharedByOneTwoThreeOrEightThreadsAgree) {
  // Some thousand lines of random dates, hours, directions and line ends; a Ctrl-Z near the
  // end in the second log.
  std::mt19937 random(12);
  std::string log;
  const char* ends[] = {"\r\n", "\n", "\r", "\r\n\n"};
  std::int64_t inWindow = 0;  // the lines of 2 to 5 March, the window's days
  for (int i = 0; i < 3000; ++i) {
    char line[64];
    const int day = 1 + static_cast<int>(random() % 28);
    std::snprintf(line, sizeof line, "9303%02d %02d:00:00  G4A%02d  Connected C%c%s", day,
                  static_cast<int>(random() % 25), static_cast<int>(random() % 100),
                  random() % 2 ? 'I' : 'O', ends[random() % 4]);
    log += line;
    inWindow += day >= 2 && day <= 5;
  }
  for (const std::string& bytes : {log, log.substr(0, log.size() - 500) + "\x1a" + log}) {
    const MappedLog mapped(bytes);
    ASSERT_NE(mapped.mapped, nullptr);
    for (bool entries : {false, true}) {
      for (bool window : {false, true}) {
        const Counting c(entries, window);
        const ScanResult want = wholeScan(bytes, c);
        if (bytes == log) {
          EXPECT_EQ(totalOf(want, c), window ? inWindow : 3000);
        }
        ASSERT_GT(totalOf(want, c), window ? 100 : 1000);
        const auto size = static_cast<std::int64_t>(bytes.size());
        for (int ranges : {1, 2, 3, 8, 21}) {
          for (int threads : {1, 2, 3, 8}) {
            const std::string what =
                std::to_string(ranges) + " ranges, " + std::to_string(threads) + " threads";
            expectSame(
                scanInRanges(size, ranges, threads, openerOf(bytes, 4096), c.classes, c.options),
                want, what);
            expectSame(scanInRanges(size, ranges, threads, mapped.opener(), c.classes, c.options),
                       want, what + ", mapped");
          }
        }
      }
    }
  }
}

// Records whose dates are folded answer a question on the hours, the weekdays or the hours of
// the week as the records of every date do, whether the log is scanned whole or in ranges, and
// hold few dates: a log of a year and a half of dates, lines of no valid date and of hours
// outside 0 to 23 among them.
TEST(RangeScanTest, FoldedDatesAnswerTheHoursAndWeekdaysAsEveryDate) {
  std::mt19937 random(29);
  std::string log;
  for (int day = 0; day < 540; ++day) {
    const CalendarDate date = civilFromDays(daysFromCivil({1992, 12, 20}) + day);
    for (int i = 0, lines = static_cast<int>(random() % 40); i < lines; ++i) {
      char line[64];
      const bool undated = random() % 97 == 0;
      std::snprintf(line, sizeof line, "%02d%02d%02d %02d:00:00  %sA%02d  Connected C%c\r\n",
                    date.year % 100, undated ? 13 : date.month, date.day,
                    static_cast<int>(random() % 26), random() % 3 ? "G4" : "GB7",
                    static_cast<int>(random() % 100), random() % 2 ? 'I' : 'O');
      log += line;
    }
  }
  const auto size = static_cast<std::int64_t>(log.size());
  const LineClassifier classes(everySeries());
  for (bool window : {false, true}) {
    ScanOptions every;
    every.lineEnds = LineEnds::kAny;
    every.dates = {window, 19930302, 19931130};
    for (DatesKept kept : {DatesKept::kPeriod, DatesKept::kWeekdays}) {
      ScanOptions folded = every;
      folded.datesKept = kept;
      const std::vector<Axis> axes =
          kept == DatesKept::kPeriod
              ? std::vector<Axis>{Axis::kHours}
              : std::vector<Axis>{Axis::kHours, Axis::kWeekdays, Axis::kWeekHours};
      testing::MemoryInputFile whole(log);
      const ScanResult want = scanLog(whole, classes, every);
      ASSERT_GT(want.record.days().size(), 400u);
      testing::MemoryInputFile again(log);
      const ScanResult scanned = scanLog(again, classes, folded);
      const ScanResult inRanges = scanInRanges(size, 7, 3, openerOf(log, 4096), classes, folded);
      for (const ScanResult* got : {&scanned, &inRanges}) {
        const std::string what = std::string(got == &scanned ? "whole" : "in ranges") +
                                 (window ? ", window" : "") +
                                 (kept == DatesKept::kPeriod ? ", period" : ", weekdays");
        EXPECT_EQ(got->read, want.read) << what;
        for (const Selection& selection : everySeries()) {
          const CountRecord& wanted = recordOf(want, classes, selection);
          const CountRecord& record = recordOf(*got, classes, selection);
          EXPECT_LE(record.days().size(), kMostFoldedDates) << what;
          EXPECT_EQ(datesRead(record, every.dates), datesRead(wanted, every.dates)) << what;
          for (Axis axis : axes) {
            const unsigned kinds = kindsOf(selection);
            const BinCounts a = countsOn(record, {kinds}, axis, every.dates)[0];
            const BinCounts b = countsOn(wanted, {kinds}, axis, every.dates)[0];
            EXPECT_EQ(a.bins, b.bins) << what << " " << selection.prefix;
            EXPECT_EQ(a.total, b.total) << what << " " << selection.prefix;
          }
        }
      }
    }
  }
}

TEST(RangeScanTest, AFailingRangeFailsTheScanUnlessItLiesPastACtrlZ) {
  const std::string log = std::string(2000, 'x') + "\n" + std::string(2000, 'y') + "\n";
  const Counting c(true);
  const RangeOpener failing = [&log](std::int64_t offset, std::int64_t size) {
    if (offset > 1500) throw std::runtime_error("unreadable");
    return openerOf(log)(offset, size);
  };
  for (int threads : {1, 2}) {
    EXPECT_THROW(scanAtCuts(4002, {1000}, threads, failing, c.classes, c.options),
                 std::runtime_error);
  }
  const std::string stopped = std::string(2000, 'x') + "\x1a\n" + std::string(2000, 'y') + "\n";
  std::atomic<int> opensPastCtrlZ{0};
  const RangeOpener failingPastCtrlZ = [&](std::int64_t offset, std::int64_t size) {
    if (offset > 1500) {
      ++opensPastCtrlZ;
      throw std::runtime_error("unreadable");
    }
    return openerOf(stopped)(offset, size);
  };
  for (int threads : {1, 2}) {
    const ScanResult result =
        scanAtCuts(4003, {1000}, threads, failingPastCtrlZ, c.classes, c.options);
    EXPECT_EQ(result.read.linesRead, 1);
    EXPECT_TRUE(result.read.endedAtCtrlZ);
    // One thread, having met the Ctrl-Z, starts no range after it.
    if (threads == 1) {
      EXPECT_EQ(opensPastCtrlZ.load(), 0);
    }
  }
}

TEST(RangeScanTest, NoCallsignOfARangePastTheCtrlZCounts) {
  // The first range ends at a Ctrl-Z; the second, all of whose lines are of LATE, is read
  // before the first is done, as its opening waits for the second's.
  const std::string early = "930301 10:00:00  G4ABC  Connected CI\r\n\x1a\r\n";
  std::string log = early;
  for (int i = 0; i < 50; ++i) log += "930302 11:00:00  LATE   Connected CI\r\n";
  const Counting c(false);
  std::atomic<bool> secondOpened{false};
  const RangeOpener waiting = [&](std::int64_t offset, std::int64_t size) {
    if (offset == 0) {
      while (!secondOpened.load()) std::this_thread::yield();
    } else {
      secondOpened = true;
    }
    return openerOf(log)(offset, size);
  };
  const auto cut = static_cast<std::int64_t>(early.size());
  const ScanResult result =
      scanAtCuts(static_cast<std::int64_t>(log.size()), {cut}, 2, waiting, c.classes, c.options);
  EXPECT_TRUE(secondOpened.load());
  EXPECT_TRUE(result.read.endedAtCtrlZ);
  const std::vector<std::pair<std::string, std::int64_t>> only = {{"G4ABC", 1}};
  EXPECT_EQ(result.callsigns.top(10), only);
  EXPECT_EQ(result.callsigns.distinct(), 1u);
}

TEST(RangeScanTest, RangesOfThreadsTheSystemRefusesAreCountedByTheOthers) {
  const std::string log = everyEnding(false) + "\r\n" + everyEnding(true);
  const auto size = static_cast<std::int64_t>(log.size());
  const Counting c(true);
  const ScanResult want = wholeScan(log, c);
  for (const int allowed : {0, 1, 2}) {
    std::atomic<int> started{0};
    const ThreadStarter refusing = [&](std::function<void()> work) {
      if (started >= allowed) throw std::system_error(EAGAIN, std::generic_category());
      ++started;
      return std::thread(std::move(work));
    };
    expectSame(scanInRanges(size, 16, 8, openerOf(log, 5), c.classes, c.options, refusing), want,
               std::to_string(allowed) + " threads started");
    EXPECT_EQ(started.load(), allowed);
  }
}

// An endless line of 'x', given in reads of 64 KiB; it gives up after `limit` bytes, so that a
// search deaf to a break fails rather than run for ever.
class EndlessLine : public InputFile {
 public:
  EndlessLine(std::int64_t size, std::atomic<std::int64_t>& given, std::int64_t limit)
      : left_(size), given_(given), limit_(limit) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(left_, std::min<std::size_t>(size, 64 * 1024)));
    if ((given_ += static_cast<std::int64_t>(n)) > limit_) {
      throw std::runtime_error("the search read on past the break");
    }
    std::fill_n(buffer, n, 'x');
    left_ -= static_cast<std::int64_t>(n);
    return n;
  }

 private:
  std::int64_t left_;
  std::atomic<std::int64_t>& given_;
  std::int64_t limit_;
};

TEST(RangeScanTest, TheLineStartSearchEndsAtABreak) {
  constexpr std::int64_t kTebibyte = std::int64_t{1} << 40;
  std::atomic<std::int64_t> given{0};
  const RangeOpener endless = [&](std::int64_t, std::int64_t size) {
    return std::unique_ptr<InputFile>(std::make_unique<EndlessLine>(size, given, 64 << 20));
  };
  // With no break, the search crosses a line of 48 MiB to the end of the file.
  EXPECT_EQ(lineStartAtOrAfter(1, 48 << 20, endless), 48 << 20);
  given = 0;
  // A break that comes in the middle of a line of a tebibyte ends the search at once.
  requestBreak();
  EXPECT_THROW(lineStartAtOrAfter(1000, kTebibyte, endless), ProgramEnd);
  clearBreak();
  EXPECT_LT(given.load(), 1 << 20);
}

}  // namespace
}  // namespace braxel
