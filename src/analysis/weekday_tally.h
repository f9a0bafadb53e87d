#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/weekday_lookup.h"
#include "platform/text_facts.h"

namespace braxel {

// The days-of-the-week count of one scan. The scan hands it the head of every counted line; it
// makes the weekday lookups those need, one per change of date among them, in order, as the
// scan would make them itself, but on a thread of its own: a lookup waits on file operations
// while the scan goes on reading. A block's dots are shown only once the block's lookups are
// done, so a lookup that fails stops the program after the same dots as before, and with its
// own error even when the scan has read ahead into a failing block.
//
// While it lives, the lookup thread owns the weekday source (and what it uses) and the day
// counts; the scan's thread touches neither.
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

  // A counted line. Most carry the date of the line before: those cost a compare.
  void count(std::string_view head) {
    if (head.size() >= kDateColumns && haveDate_ &&
        std::memcmp(head.data(), lastDate_, kDateColumns) == 0) {
      ++runCount_;
      return;
    }
    countOnNewDate(head.substr(0, head.size() < kDateColumns ? head.size() : kDateColumns));
  }

  // The end of a block of `linesSoFar` lines: shows the dots of the blocks whose lookups are
  // done, waiting when too many are behind, or for all when `readMayWait` (the next read may
  // wait for data: the dots must not wait with it). Throws a lookup's failure in its place.
  void endBlock(std::int64_t linesSoFar, bool readMayWait);

  // The end of the scan: waits for every lookup and shows the last dots.
  void finish();
  // After finish: the lines counted on each weekday (1 = Monday ... 7 = Sunday; 0 holds none),
  // and what the next scan starts from.
  const std::array<std::int64_t, 8>& dayCounts() const { return dayCounts_; }
  WeekdayMemory memory() const;

  // The scan failed on its own: shows the dots of the blocks read, once their lookups are done;
  // throws the failure of a lookup of those blocks, which came first, in place of the scan's.
  void settleBeforeScanFailure();

 private:
  static constexpr std::size_t kDateColumns = kDateWidth;
  // How far the scan may read ahead of the lookups: in lookups, and in blocks whose dots wait.
  // The lookups are the slower part, so it is far ahead most of the time; then the dots keep
  // pace with the lookups.
  static constexpr std::size_t kQueueSize = 1024;
  static constexpr std::size_t kLagBlocks = 1024;

  // For the lookup thread: add `count` lines to the current weekday, then (with `lookUp`) look
  // the weekday of `date` up, which becomes the current one.
  struct Message {
    char date[kDateColumns];
    bool lookUp;
    bool last;  // the end of the scan: no message follows
    std::int64_t count;
  };
  struct Block {
    std::int64_t lines;
    std::uint64_t messages;  // messages queued by the end of the block
  };

  void countOnNewDate(std::string_view date);
  void send(const Message& message);
  // True when the first `messages` messages are done; with `wait`, waits for that. Throws the
  // lookup thread's failure when it stopped before them.
  bool messagesDone(std::uint64_t messages, bool wait);
  void showDoneBlocks(bool waitForAll);
  // Counts and looks up as the message says; a failure is kept for the scan's thread and
  // thrown on.
  void process(const Message& message);
  void lookUpAll();

  WeekdaySource& source_;
  std::function<void(std::int64_t)> showDots_;

  // The scan's side.
  char lastDate_[kDateColumns] = {};
  bool haveDate_ = false;
  std::int64_t runCount_ = 0;  // counted lines since the last change of date
  std::deque<Block> blocks_;   // blocks whose dots are not shown yet

  // Shared: one writer each. Message n is in queue_[n % kQueueSize] from the moment sent_
  // passes n until done_ does.
  std::vector<Message> queue_;
  std::atomic<std::uint64_t> sent_{0};      // by the scan
  std::atomic<std::uint64_t> done_{0};      // by the lookups
  std::atomic<std::uint64_t> progress_{0};  // by the lookups: moves on each message and failure
  // By the scan: the done_ it waits for, if it waits on progress_.
  static constexpr std::uint64_t kNobodyWaits = ~std::uint64_t{0};
  std::atomic<std::uint64_t> wanted_{kNobodyWaits};
  std::atomic<bool> stopping_{false};  // by the scan: end now
  std::atomic<bool> failed_{false};    // by the lookups, after failure_ is set
  std::exception_ptr failure_;

  // The lookup thread's side; read by the scan's thread after the join.
  int weekdayIndex_;
  std::array<std::int64_t, 8> dayCounts_{};

  std::thread thread_;
};

}  // namespace braxel
