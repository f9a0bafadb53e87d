#include "analysis/weekday_tally.h"

#include <system_error>

#include "platform/calendar.h"

namespace braxel {

namespace {

// Sleeps on `counter` until `ready()`, waking whenever the counter moves.
template <typename Ready>
void waitUntil(const std::atomic<std::uint64_t>& counter, Ready ready) {
  for (;;) {
    const std::uint64_t seen = counter.load(std::memory_order_acquire);
    if (ready()) return;
    counter.wait(seen, std::memory_order_acquire);
  }
}

}  // namespace

WeekdayTally::WeekdayTally(WeekdaySource& source, const WeekdayMemory& memory,
                           std::function<void(std::int64_t)> showDots, bool ownThread)
    : source_(source),
      showDots_(std::move(showDots)),
      queue_(kQueueSize),
      weekdayIndex_(memory.weekdayIndex) {
  const std::string& last = memory.lastLookedUpDate;
  if (last.size() == kDateColumns) {
    std::memcpy(lastDate_, last.data(), kDateColumns);
    haveDate_ = true;
  }
  if (!ownThread) return;
  try {
    thread_ = std::thread([this] { lookUpAll(); });
  } catch (const std::system_error&) {
    // No thread to be had (a limit on threads, say): the lookups are made in the scan's own
    // thread as each date comes.
  }
}

WeekdayTally::~WeekdayTally() {
  if (!thread_.joinable()) return;
  stopping_.store(true, std::memory_order_release);
  sent_.fetch_add(1, std::memory_order_acq_rel);  // wakes the thread; it looks at stopping_
  sent_.notify_all();
  thread_.join();
}

void WeekdayTally::countOnNewDate(std::string_view date) {
  if (!parseLogDate(date)) return;  // counted in the total only; the date looked up stays
  std::memcpy(lastDate_, date.data(), kDateColumns);
  haveDate_ = true;
  Message message{};
  std::memcpy(message.date, date.data(), kDateColumns);
  message.lookUp = true;
  message.count = runCount_;
  send(message);
  runCount_ = 1;
}

void WeekdayTally::send(const Message& message) {
  const std::uint64_t n = sent_.load(std::memory_order_relaxed);
  if (!thread_.joinable()) {
    sent_.store(n + 1);
    process(message);  // throws at once on a failure
    done_.store(n + 1);
    return;
  }
  // Room in the queue, unless the thread has stopped: its failure shows at the block's end.
  const auto room = [&] { return n - done_.load() < kQueueSize || failed_.load(); };
  if (!room()) {
    wanted_.store(n + 1 - kQueueSize);
    waitUntil(progress_, room);
    wanted_.store(kNobodyWaits);
  }
  if (failed_.load(std::memory_order_acquire)) return;
  queue_[n % kQueueSize] = message;
  sent_.store(n + 1, std::memory_order_release);
  sent_.notify_one();
}

bool WeekdayTally::messagesDone(std::uint64_t messages, bool wait) {
  const auto ready = [&] { return done_.load() >= messages || failed_.load(); };
  if (wait && !ready()) {
    // The lookups wake this thread only once they reach `messages` (or fail), not at each one.
    // Both sides store, then load the other's value, all sequentially consistent: either the
    // lookups see the wish, or this thread sees them done.
    wanted_.store(messages);
    waitUntil(progress_, ready);
    wanted_.store(kNobodyWaits);
  }
  if (done_.load(std::memory_order_acquire) >= messages) return true;
  if (failed_.load(std::memory_order_acquire)) std::rethrow_exception(failure_);
  return false;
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
  blocks_.push_back({linesSoFar, sent_.load(std::memory_order_relaxed)});
  showDoneBlocks(readMayWait);
}

void WeekdayTally::finish() {
  Message last{};
  last.last = true;
  last.count = runCount_;
  send(last);
  showDoneBlocks(true);
  messagesDone(sent_.load(std::memory_order_relaxed), true);
  if (thread_.joinable()) thread_.join();
}

WeekdayMemory WeekdayTally::memory() const {
  WeekdayMemory memory;
  memory.weekdayIndex = weekdayIndex_;
  if (haveDate_) memory.lastLookedUpDate.assign(lastDate_, kDateColumns);
  return memory;
}

void WeekdayTally::settleBeforeScanFailure() { showDoneBlocks(true); }

void WeekdayTally::process(const Message& message) {
  try {
    if (weekdayIndex_ != 0) dayCounts_[static_cast<std::size_t>(weekdayIndex_)] += message.count;
    if (!message.lookUp) return;
    weekdayIndex_ = source_.weekdayOf(std::string_view(message.date, kDateColumns));
  } catch (...) {
    failure_ = std::current_exception();
    failed_.store(true);
    progress_.fetch_add(1);
    progress_.notify_all();
    throw;
  }
}

void WeekdayTally::lookUpAll() {
  for (std::uint64_t n = 0;; ++n) {
    waitUntil(sent_, [&] { return sent_.load(std::memory_order_acquire) > n; });
    if (stopping_.load(std::memory_order_acquire)) return;
    const Message message = queue_[n % kQueueSize];
    try {
      process(message);
    } catch (...) {
      return;  // the scan's thread throws it in its place
    }
    done_.store(n + 1);
    progress_.fetch_add(1);
    if (wanted_.load() <= n + 1) progress_.notify_one();
    if (message.last) return;
  }
}

}  // namespace braxel
