#include "analysis/weekday_tally.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/log_scan.h"
#include "base/calendar.h"
#include "platform/errors.h"
#include "support/hang_guard.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

// Day `n` from 1 January 1991 as a log date, yymmdd.
std::string logDate(int n) {
  const CalendarDate d = civilFromDays(daysFromCivil({1991, 1, 1}) + n);
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d%02d", d.year % 100, d.month, d.day);
  return text;
}

// Each case runs with the lookups on their own thread and in the caller's.
class WeekdayTallyTest : public ::testing::TestWithParam<bool> {
 protected:
  // The screen's dots: the lines they stand for, which never go back.
  void showDots(std::int64_t lines) {
    EXPECT_GE(lines, dotLines);
    dotLines = lines;
    ++dotCalls;
  }

  testing::MemoryFileSystem files;
  testing::ScriptedClock clock;
  DateCommandInterpreter interpreter{files, clock};
  DateCommandWeekdays weekdays{files, interpreter};
  std::int64_t dotLines = 0;
  int dotCalls = 0;
  WeekdayTally tally{weekdays, WeekdayMemory{}, [this](std::int64_t lines) { showDots(lines); },
                     GetParam()};
};

TEST_P(WeekdayTallyTest, CountsEachDateOnItsWeekday) {
  // 12/03/91 Tuesday, 16/03/91 Saturday; a bad date counts nowhere and changes nothing.
  std::int64_t line = 0;
  for (const char* head : {"910312 a", "910312 b", "910316 c", "910230 d", "910316 e", "91"}) {
    tally.count(head, line++);
  }
  tally.endBlock(6, false);
  tally.count("910312 f", line++);
  tally.endBlock(7, false);
  tally.finish();
  const auto& days = tally.dayCounts();
  EXPECT_EQ(days[2], 3);
  EXPECT_EQ(days[6], 2);
  EXPECT_EQ(days[0] + days[1] + days[3] + days[4] + days[5] + days[7], 0);
  EXPECT_EQ(weekdays.lookupsMade(), 3);
  EXPECT_EQ(tally.memory().lastLookedUpDate, "910312");
  EXPECT_EQ(tally.memory().weekdayIndex, 2);
  EXPECT_EQ(dotLines, 7);
  EXPECT_EQ(dotCalls, 2);  // once per block
}

TEST_P(WeekdayTallyTest, FailedLookupThrowsAfterTheDotsOfTheLinesBeforeItsLine) {
  // 250 lines of one date in a block not ended yet, then a date whose lookup (the second)
  // cannot write wqday.dat: the dots stand for the 250 lines, though no block has ended.
  files.failingWrite = "wqday.dat";
  files.failingWriteAfter = 2;
  std::int64_t line = 0;
  try {
    for (int i = 0; i < 250; ++i) tally.count("910312 a", line++);
    tally.count("910313 b", line++);
    for (int i = 0; i < 80; ++i) tally.count("910314 c", line++);  // read on meanwhile
    tally.endBlock(line, false);
    tally.finish();
    FAIL() << "no failure";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.errorNumber(), kErrAccessDenied);
    EXPECT_EQ(e.location(), kLocLookupInput);
  }
  EXPECT_EQ(dotLines, 250);
  EXPECT_EQ(weekdays.lookupsMade(), 1);
}

// Notes, on each lookup, which of the break and stop signals the looking-up thread blocks.
class SignalNotingWeekdays : public WeekdaySource {
 public:
  int weekdayOf(std::string_view) override {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH}) {
      (sigismember(&mask, s) ? blocked : open).push_back(s);
    }
    return 1;
  }
  std::vector<int> blocked;
  std::vector<int> open;
};

TEST_P(WeekdayTallyTest, LookupThreadTakesNoBreakOrStopSignal) {
  SignalNotingWeekdays source;
  {
    WeekdayTally own(
        source, WeekdayMemory{}, [](std::int64_t) {}, GetParam());
    own.count("910312 a", 0);
    own.finish();
  }
  if (GetParam()) {
    EXPECT_TRUE(source.open.empty()) << source.open.size() << " signals open, first "
                                     << (source.open.empty() ? 0 : source.open[0]);
    EXPECT_EQ(source.blocked.size(), 9u);
  } else {
    EXPECT_EQ(source.blocked.size(), 0u);  // the caller's own mask, untouched
  }
  // The starting thread gets its own mask back.
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGINT));
  EXPECT_FALSE(sigismember(&mask, SIGTERM));
}

INSTANTIATE_TEST_SUITE_P(Threads, WeekdayTallyTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OwnThread" : "Inline"; });

// Lookups held by the test. The first `free` are made at once; the next waits until the scan
// ends, and every one after it then takes a while, so that the lookups the scan's end lets
// through can be counted however slow the machine.
class HeldWeekdays : public WeekdaySource {
 public:
  explicit HeldWeekdays(int free) : free_(free) {}
  int weekdayOf(std::string_view) override {
    const int n = started_.fetch_add(1);
    if (n == free_) {
      std::unique_lock lock(mutex_);
      // The guard only keeps a scan that waits for more lookups than it should from hanging.
      heldTooLong = !scanEnded_.wait_for(lock, testing::kHangGuard, [&] { return ended_; });
    } else if (n > free_) {
      std::this_thread::sleep_for(kSlowLookup);
    }
    lookups.fetch_add(1);
    return 2;
  }
  void endScan() {
    {
      const std::lock_guard lock(mutex_);
      ended_ = true;
    }
    scanEnded_.notify_all();
  }
  static constexpr std::chrono::milliseconds kSlowLookup{5};
  std::atomic<int> lookups{0};
  bool heldTooLong = false;

 private:
  const int free_;
  std::atomic<int> started_{0};
  std::mutex mutex_;
  std::condition_variable scanEnded_;
  bool ended_ = false;
};

// One block of lines, each on a day of its own; the next read ends the scan as a break does.
class BreakAfterOneBlock : public InputFile {
 public:
  BreakAfterOneBlock(std::string block, HeldWeekdays& source)
      : block_(std::move(block)), source_(source) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (reads_++ == 0) return block_.copy(buffer, size);
    lookupsAtBreak = source_.lookups.load();
    source_.endScan();
    throw ProgramEnd{};
  }
  int lookupsAtBreak = -1;

 private:
  std::string block_;
  HeldWeekdays& source_;
  int reads_ = 0;
};

TEST(WeekdayTallyEnd, ScanEndedWithAFullQueueStopsAfterTheLookupUnderWay) {
  constexpr int kQueued = 1024;  // what the queue holds
  std::string block;
  int dates = 0;
  // A whole block, so that the scan does not wait for the lookups before the next read.
  for (; block.size() + 2 * 38 <= LogReader::kBlockSize; ++dates) {
    block += logDate(dates) + " 10:00:00  G4ABC  Connected CI\r\n";
  }
  const std::size_t pad = LogReader::kBlockSize - block.size() - 29;
  block += logDate(dates++) + " 10:00:00  G4ABC  " + std::string(pad, 'x') + " CI\r\n";
  ASSERT_EQ(block.size(), LogReader::kBlockSize);
  ASSERT_GT(dates, kQueued + 100);  // more than the queue holds
  // The scan waits for room for its last dates: just the lookups it needs are free.
  HeldWeekdays source(dates - kQueued);
  BreakAfterOneBlock file(block, source);
  Settings settings;
  setDirection(settings, kIncoming);
  settings.callsignSelection = std::string(kAllCallsigns);
  {
    WeekdayTally tally(source, {}, [](std::int64_t) {});
    ScanOptions options;
    options.weekdays = &tally;
    EXPECT_THROW(scanLog(file, LineClassifier({selectionOf(settings)}), options), ProgramEnd);
  }
  EXPECT_FALSE(source.heldTooLong) << "the scan waited for a lookup beyond the queue's room";
  // The break came with the queue full, 1,024 lookups behind. The tally's end stops them after
  // the one under way: the few slow ones that start while the exception unwinds to the tally's
  // end (100 of them would take half a second), not the rest of the queue.
  EXPECT_EQ(dates - file.lookupsAtBreak, kQueued);
  EXPECT_LE(source.lookups.load(), file.lookupsAtBreak + 1 + 100);
}

}  // namespace
}  // namespace braxel
