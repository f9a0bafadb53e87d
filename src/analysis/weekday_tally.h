#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/weekday_lookup.h"
#include "core/fixed_column_format.h"

namespace braxel {

// The days-of-the-week count of one scan. The scan hands it the head of every counted line; it
// makes the weekday lookups those need, one per change of date among them, in order, as the
// scan would make them itself, but on a thread of its own: a lookup waits on file operations
// while the scan goes on reading. A block's dots are shown only once the block's lookups are
// done, and a lookup that fails stops the program after the dots of the lines read before the
// line it was made for, with its own error even when the scan has read ahead into a failing
// block.
//
// The lookup thread is handed the weekday source, the day counts and the queue, nothing else;
// while it lives, the scan's thread touches neither the source nor the counts. It takes no
// signal: breaks and stops are left to the program's own thread.
class WeekdayTally {
 public:
  // `showDots(linesSoFar)` shows the dots of the lines read so far. Without `ownThread`, or
  // when no thread can be started, the lookups are made in the caller's thread as each date
  // comes, and everything else stays the same. `memory` is what an earlier scan left.
  WeekdayTally(WeekdaySource& source, const WeekdayMemory& memory,
               std::function<void(std::int64_t)> showDots, bool ownThread = true);
  // Stops the lookups after the one being made, if any: for a scan that ends by an exception.
  ~WeekdayTally();
  WeekdayTally(const WeekdayTally&) = delete;
  WeekdayTally& operator=(const WeekdayTally&) = delete;

  // A counted line, after `linesBefore` lines read. Most carry the date of the line before:
  // those cost a compare.
  void count(std::string_view head, std::int64_t linesBefore) {
    const std::string_view date = FixedColumnFormat::dateField(head);
    if (date.size() == kDateColumns && haveDate_ &&
        std::memcmp(date.data(), lastDate_, kDateColumns) == 0) {
      ++runCount_;
      return;
    }
    countOnNewDate(date, linesBefore);
  }

  // The end of a block of `linesSoFar` lines: shows the dots of the blocks whose lookups are
  // done, waiting when too many are behind, or for all when `readMayWait` (the next read may
  // wait for data: the dots must not wait with it). Throws a lookup's failure in its place.
  void endBlock(std::int64_t linesSoFar, bool readMayWait);

  // The end of the scan: waits for every lookup and shows the last dots.
  void finish();
  // After finish: the lines counted on each weekday (1 = Monday ... 7 = Sunday; 0 holds none),
  // and what the next scan starts from.
  const std::array<std::int64_t, 8>& dayCounts() const { return lookups_.dayCounts; }
  WeekdayMemory memory() const;

  // The scan failed on its own: shows the dots of the blocks read, once their lookups are done;
  // throws the failure of a lookup of those blocks, which came first, in place of the scan's.
  void settleBeforeScanFailure();

 private:
  static constexpr std::size_t kDateColumns = FixedColumnFormat::kDateWidth;
  // How far the scan may read ahead of the lookups: in lookups, and in blocks whose dots wait.
  // The lookups are the slower part, so it is far ahead most of the time; then the dots keep
  // pace with the lookups.
  static constexpr std::size_t kQueueSize = 1024;
  static constexpr std::size_t kLagBlocks = 1024;

  // For the lookups: add `count` lines to the current weekday, then (with `lookUp`) look the
  // weekday of `date` up, which becomes the current one.
  struct Message {
    char date[kDateColumns];
    bool lookUp;
    bool last;  // the end of the scan: no message follows
    std::int64_t count;
    std::int64_t linesBefore;  // lines read before the line that brought the date
  };
  struct Block {
    std::int64_t lines;
    std::uint64_t messages;  // messages sent by the end of the block
  };

  // What the lookups work on; the lookup thread's alone while it runs.
  struct Lookups {
    WeekdaySource& source;
    int weekdayIndex;
    std::array<std::int64_t, 8> dayCounts{};
    void process(const Message& message);  // throws the lookup's failure
  };

  // The hand-over between the scan's thread and the lookup thread, all under `mutex`. Message n
  // is in queue[n % kQueueSize] from the moment `sent` passes n until `done` does; the queue is
  // there only while the thread is.
  struct Channel {
    std::mutex mutex;
    std::condition_variable workCame;  // the lookups wait on it
    std::condition_variable workDone;  // the scan waits on it
    std::vector<Message> queue;
    std::uint64_t sent = 0;
    std::uint64_t done = 0;
    static constexpr std::uint64_t kNobodyWaits = ~std::uint64_t{0};
    std::uint64_t wanted = kNobodyWaits;  // the scan waits until `done` reaches it
    bool stopping = false;                // the scan is over: stop
    std::exception_ptr failure;           // the lookups have stopped on it
    std::int64_t failedLinesBefore = 0;
  };

  // The lookup thread: every message in turn, until the last one, a failure or a stop.
  static void lookUpAll(Channel& channel, Lookups& lookups);

  void countOnNewDate(std::string_view date, std::int64_t linesBefore);
  void send(const Message& message);
  // True when the first `messages` messages are done; with `wait`, waits for that. Throws the
  // lookups' failure, after the dots of the lines before it, when they stopped before them.
  bool messagesDone(std::uint64_t messages, bool wait);
  [[noreturn]] void throwFailure(std::exception_ptr failure, std::int64_t linesBefore);
  void showDoneBlocks(bool waitForAll);

  std::function<void(std::int64_t)> showDots_;

  // The scan's side.
  char lastDate_[kDateColumns] = {};
  bool haveDate_ = false;
  std::int64_t runCount_ = 0;  // counted lines since the last change of date
  std::uint64_t sent_ = 0;     // messages sent
  std::deque<Block> blocks_;   // blocks whose dots are not shown yet

  Lookups lookups_;
  Channel channel_;
  std::thread thread_;
};

}  // namespace braxel
