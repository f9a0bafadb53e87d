#include "analysis/callsign_tally.h"

#include <algorithm>

namespace braxel {

std::uint64_t CallsignTally::keyOf(std::string_view callsign) {
  // At most 6 characters, and the length beside them, so that "" and "A\0" differ and no key
  // is 0.
  std::uint64_t key = static_cast<std::uint64_t>(callsign.size() + 1) << 56;
  for (std::size_t i = 0; i < callsign.size() && i < 7; ++i) {
    key |= static_cast<std::uint64_t>(static_cast<unsigned char>(callsign[i])) << (8 * i);
  }
  return key;
}

std::string CallsignTally::callsignOf(std::uint64_t key) {
  const std::size_t length = static_cast<std::size_t>(key >> 56) - 1;
  std::string callsign(length, '\0');
  for (std::size_t i = 0; i < length; ++i) callsign[i] = static_cast<char>(key >> (8 * i));
  return callsign;
}

void CallsignTally::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  used_ = 0;
  for (const Slot& slot : old) {
    if (slot.key != 0) addKey(slot.key, slot.lines);
  }
}

void CallsignTally::addKey(std::uint64_t key, std::int64_t lines) {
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
    overflowed_ = true;
    return;
  }
  if (2 * (used_ + 1) > slots_.size()) {
    grow();
    addKey(key, lines);
    return;
  }
  slots_[at] = {key, lines};
  ++used_;
}

void CallsignTally::add(std::string_view callsign, std::int64_t lines) {
  while (!callsign.empty() && callsign.back() == ' ') callsign.remove_suffix(1);
  addKey(keyOf(callsign), lines);
}

void CallsignTally::addAll(const CallsignTally& other) {
  overflowed_ = overflowed_ || other.overflowed_;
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
