#include "analysis/callsign_entries.h"

#include <utility>

namespace braxel {

std::uint64_t* CallsignEntryCounts::prepare() {
  if (slots_.empty()) grow();
  if (waiting_.empty()) waiting_.resize(kWaiting);
  return waiting_.data();
}

void CallsignEntryCounts::flush(const std::uint64_t* end) {
  for (const std::uint64_t* key = waiting_.data(); key < end; ++key) {
    CallsignEntry& slot = slots_[slotOf(*key)];
    if (slot.key == *key) [[likely]] {
      ++slot.lines;
    } else {
      add(*key, 1);
    }
  }
}

void CallsignEntryCounts::add(std::uint64_t key, std::int64_t lines) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = slotOf(key);
  for (; slots_[at].key != 0; at = (at + 1) & mask) {
    if (slots_[at].key == key) {
      slots_[at].lines += lines;
      return;
    }
  }
  if (taken_.size() == kMostEntries) {
    moveToRecord();
    add(key, lines);
    return;
  }
  if (2 * (taken_.size() + 1) > slots_.size()) {
    grow();
    add(key, lines);
    return;
  }
  slots_[at] = {key, lines};
  taken_.push_back(at);
}

void CallsignEntryCounts::grow() {
  std::vector<CallsignEntry> old = std::move(slots_);
  // A day of a mailbox has a few thousand entries: the table starts at that.
  slots_.assign(old.empty() ? 4096 : old.size() * 2, CallsignEntry{});
  const std::vector<std::size_t> taken = std::move(taken_);
  taken_.clear();
  for (std::size_t at : taken) add(old[at].key, old[at].lines);
}

// Only the slots taken are looked at: a log whose dates change often moves few at a time.
void CallsignEntryCounts::moveToRecord() {
  if (taken_.empty()) return;
  std::vector<CallsignEntry> entries;
  entries.reserve(taken_.size());
  for (std::size_t at : taken_) entries.push_back(std::exchange(slots_[at], CallsignEntry{}));
  taken_.clear();
  record_.addCallsigns(date_, std::move(entries));
}

void CallsignEntryCounts::startDate(int date) {
  if (date == date_) return;
  moveToRecord();
  date_ = date;
}

}  // namespace braxel
