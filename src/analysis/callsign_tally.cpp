#include "analysis/callsign_tally.h"

#include <algorithm>

namespace braxel {

std::uint64_t CallsignTally::fieldKey(std::string_view field) {
  std::uint64_t key = kMark;
  for (std::size_t i = 0; i < kWidth; ++i) {
    const auto c = i < field.size() ? static_cast<unsigned char>(field[i]) : ' ';
    key |= static_cast<std::uint64_t>(c) << (8 * i);
  }
  return key;
}

std::string CallsignTally::callsignOf(std::uint64_t key) {
  std::string callsign(kWidth, ' ');
  for (std::size_t i = 0; i < kWidth; ++i) callsign[i] = static_cast<char>(key >> (8 * i));
  while (!callsign.empty() && callsign.back() == ' ') callsign.pop_back();
  return callsign;
}

void CallsignTally::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16384 : old.size() * 2, Slot{});
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.key != 0) addKey(slot.key, slot.lines);
  }
}

void CallsignTally::overflow() {
  overflowed_ = true;
  // What it counted is of no use now: its memory goes back at once.
  slots_.assign(1, Slot{});
  slots_.shrink_to_fit();
}

void CallsignTally::addKey(std::uint64_t key, std::int64_t lines) {
  if (overflowed_) return;
  if (slots_.empty()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = slotOf(key);
  for (;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.key == key) {
      slot.lines += lines;
      return;
    }
    if (slot.key == 0) break;
  }
  if (used_ >= kMostCallsigns) {
    overflow();
    return;
  }
  // Half full at most, but for a table of many callsigns, which only a log of more stations
  // than a mailbox meets may fill to four fifths: kMostCallsigns fit 65,536 slots (1 MiB).
  const bool full =
      slots_.size() < 65536 ? 2 * (used_ + 1) > slots_.size() : 5 * (used_ + 1) > 4 * slots_.size();
  if (full) {
    grow();
    addKey(key, lines);
    return;
  }
  slots_[at] = {key, lines};
  ++used_;
}

void CallsignTally::flush(const std::uint64_t* end) {
  if (overflowed_) return;
  // A plain loop: fetching slots ahead, or finding them all first, measured slower.
  for (const std::uint64_t* key = waiting_.data(); key < end; ++key) {
    Slot& slot = slots_[slotOf(*key)];
    if (slot.key == *key) [[likely]] {
      ++slot.lines;
    } else {
      addKey(*key, 1);
    }
  }
}

void CallsignTally::add(std::string_view callsign, std::int64_t lines) {
  addKey(fieldKey(callsign.substr(0, kWidth)), lines);
}

void CallsignTally::addAll(const CallsignTally& other) {
  if (other.overflowed_ && !overflowed_) overflow();
  for (const Slot& slot : other.slots_) {
    if (slot.key != 0) addKey(slot.key, slot.lines);
  }
}

std::vector<std::pair<std::string, std::int64_t>> CallsignTally::top(std::size_t n) const {
  std::vector<std::pair<std::string, std::int64_t>> all;
  all.reserve(used_);
  for (const Slot& slot : slots_) {
    if (slot.key != 0) all.emplace_back(callsignOf(slot.key), slot.lines);
  }
  const auto busier = [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  const std::size_t kept = std::min(n, all.size());
  std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(),
                    busier);
  all.resize(kept);
  return all;
}

}  // namespace braxel
