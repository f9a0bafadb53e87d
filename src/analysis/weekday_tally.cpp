/*
 * Tallies lines per weekday by cutting the scan into runs of lines with the same date. Each change
 * of date sends a message that closes the old run and names the next date to look up. Messages are
 * worked off in order, on a second thread or in the caller's, and the number done decides which
 * blocks may show their dots. The caller counts lines and ends blocks, then calls finish before it
 * reads the totals.
 */
#include "analysis/weekday_tally.h"

#include <system_error>

#include "base/calendar.h"
#include "platform/outside_signals.h"

namespace braxel {

WeekdayTally::WeekdayTally(WeekdaySource& source, const WeekdayMemory& memory,
                           std::function<void(std::int64_t)> showDots, bool ownThread)
    : showDots_(std::move(showDots)), lookups_{source, memory.weekdayIndex} {
  // Starting from the remembered date and weekday, a scan that opens on that same date needs no
  // lookup for it.
  const std::string& last = memory.lastLookedUpDate;
  if (last.size() == kDateColumns) {
    std::memcpy(lastDate_, last.data(), kDateColumns);
    haveDate_ = true;
  }
  if (!ownThread) return;
  try {
    // The queue must have its full size before the thread starts, since the thread indexes it
    // without checking.
    channel_.queue.resize(kQueueSize);
    const OutsideSignalsBlocked blocked;
    thread_ = std::thread(lookUpAll, std::ref(channel_), std::ref(lookups_));
  } catch (const std::system_error&) {
    // No thread to be had (a limit on threads, say): the lookups are made in the scan's own
    // thread as each date comes.
  }
}

WeekdayTally::~WeekdayTally() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(channel_.mutex);
    channel_.stopping = true;
  }
  // The thread may be asleep waiting for a message, so it has to be woken to see the flag.
  channel_.workCame.notify_one();
  thread_.join();
}

void WeekdayTally::countOnNewDate(std::string_view date, std::int64_t linesBefore) {
  // A line of no valid date counts in the total only; the date looked up stays.
  if (!FixedColumnFormat::dateOf(date)) return;
  std::memcpy(lastDate_, date.data(), kDateColumns);
  haveDate_ = true;
  Message message{};
  std::memcpy(message.date, date.data(), kDateColumns);
  message.lookUp = true;
  message.count = runCount_;
  message.linesBefore = linesBefore;
  send(message);
  // The new line is the first of its run. With no memory, dates A, A, B send counts 0 and 2, and
  // finish sends the last 1.
  runCount_ = 1;
}

void WeekdayTally::send(const Message& message) {
  if (!thread_.joinable()) {
    try {
      lookups_.process(message);
    } catch (...) {
      throwFailure(std::current_exception(), message.linesBefore);
    }
    channel_.done = ++sent_;
    return;
  }
  std::unique_lock lock(channel_.mutex);
  // Room in the queue, unless the lookups have stopped: their failure shows at the block's end.
  const auto room = [&] { return sent_ - channel_.done < kQueueSize || channel_.failure; };
  if (!room()) {
    // The oldest slot must come free: with 1024 sent and none done, the wait is for 1 done.
    channel_.wanted = sent_ + 1 - kQueueSize;
    channel_.workDone.wait(lock, room);
    channel_.wanted = Channel::kNobodyWaits;
  }
  // The message is dropped and sent_ stays, but the failed message was already counted in it, so
  // waiting for sent_ still meets the failure.
  if (channel_.failure) return;
  channel_.queue[sent_ % kQueueSize] = message;
  channel_.sent = ++sent_;
  lock.unlock();
  channel_.workCame.notify_one();
}

bool WeekdayTally::messagesDone(std::uint64_t messages, bool wait) {
  std::unique_lock lock(channel_.mutex);
  const auto ready = [&] { return channel_.done >= messages || channel_.failure; };
  if (wait && !ready()) {
    // The lookups wake this thread only once they reach `messages` (or fail), not at each one.
    channel_.wanted = messages;
    channel_.workDone.wait(lock, ready);
    channel_.wanted = Channel::kNobodyWaits;
  }
  // Checked before the failure, so blocks completed ahead of it still get their dots. If message 5
  // fails, done stays 5: a block needing 5 passes, one needing 6 throws.
  if (channel_.done >= messages) return true;
  if (!channel_.failure) return false;
  const std::exception_ptr failure = channel_.failure;
  const std::int64_t linesBefore = channel_.failedLinesBefore;
  lock.unlock();
  throwFailure(failure, linesBefore);
}

void WeekdayTally::throwFailure(std::exception_ptr failure, std::int64_t linesBefore) {
  blocks_.clear();
  showDots_(linesBefore);
  std::rethrow_exception(failure);
}

void WeekdayTally::showDoneBlocks(bool waitForAll) {
  while (!blocks_.empty()) {
    const Block block = blocks_.front();
    if (!messagesDone(block.messages, waitForAll || blocks_.size() > kLagBlocks)) return;
    blocks_.pop_front();
    showDots_(block.lines);
  }
}

void WeekdayTally::endBlock(std::int64_t linesSoFar, bool readMayWait) {
  // A block without a change of date records the same number as the one before, so both become
  // ready together.
  blocks_.push_back({linesSoFar, sent_});
  showDoneBlocks(readMayWait);
}

void WeekdayTally::finish() {
  Message last{};
  last.last = true;
  last.count = runCount_;
  send(last);
  showDoneBlocks(true);
  // The closing message was sent after the last block was recorded, so no block waits for it.
  messagesDone(sent_, true);
  if (thread_.joinable()) thread_.join();
}

WeekdayMemory WeekdayTally::memory() const {
  WeekdayMemory memory;
  memory.weekdayIndex = lookups_.weekdayIndex;
  if (haveDate_) memory.lastLookedUpDate.assign(lastDate_, kDateColumns);
  return memory;
}

void WeekdayTally::settleBeforeScanFailure() { showDoneBlocks(true); }

void WeekdayTally::Lookups::process(const Message& message) {
  // The count belongs to the previous date, so it is added before the lookup replaces the weekday.
  // Lines whose weekday is 0 are left out.
  if (weekdayIndex != 0) dayCounts[static_cast<std::size_t>(weekdayIndex)] += message.count;
  if (!message.lookUp) return;
  weekdayIndex = source.weekdayOf(std::string_view(message.date, kDateColumns));
}

void WeekdayTally::lookUpAll(Channel& channel, Lookups& lookups) {
  for (std::uint64_t n = 0;; ++n) {
    Message message;
    {
      std::unique_lock lock(channel.mutex);
      channel.workCame.wait(lock, [&] { return channel.stopping || channel.sent > n; });
      // Tested before taking a message, so a stop abandons whatever is still queued.
      if (channel.stopping) return;
      message = channel.queue[n % kQueueSize];
    }
    std::exception_ptr failure;
    try {
      // Runs without the mutex, so the scan can go on queueing during a slow lookup.
      lookups.process(message);
    } catch (...) {
      failure = std::current_exception();  // the scan's thread throws it in its place
    }
    bool wake = false;
    {
      const std::lock_guard lock(channel.mutex);
      if (failure) {
        channel.failure = failure;
        channel.failedLinesBefore = message.linesBefore;
      } else {
        channel.done = n + 1;
      }
      wake = failure || channel.done >= channel.wanted;
    }
    if (wake) channel.workDone.notify_one();
    if (failure || message.last) return;
  }
}

}  // namespace braxel
