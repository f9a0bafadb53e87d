#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace braxel {

// Where each date of a scan stands in its list of dates: a table of open addressing, so that a
// new date costs no allocation of its own (a range of a large log meets a few hundred, and the
// whole adds those of every range).
class DateIndex {
 public:
  // The index of `key`, and whether it was added with `index` as its own.
  std::pair<std::size_t, bool> tryEmplace(int key, std::size_t index) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& slot = find(key);
    if (slot.index != kNone) return {slot.index, false};
    slot = {key, index};
    ++used_;
    return {index, true};
  }
  // REQUIRES: `key` was added.
  std::size_t at(int key) const { return const_cast<DateIndex*>(this)->find(key).index; }
  std::size_t size() const { return used_; }

 private:
  static constexpr std::size_t kNone = ~std::size_t{0};
  struct Slot {
    int key = 0;
    std::size_t index = kNone;
  };

  Slot& find(int key) {
    const std::size_t mask = slots_.size() - 1;
    // The product's top bits, which every bit of the key reaches.
    std::size_t at = static_cast<std::size_t>(
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(key)) * 0x9E3779B97F4A7C15ull) >>
        shift_);
    while (slots_[at].index != kNone && slots_[at].key != key) at = (at + 1) & mask;
    return slots_[at];
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    shift_ = 64 - std::countr_zero(slots_.size());
    for (const Slot& slot : old) {
      if (slot.index != kNone) find(slot.key) = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  int shift_ = 64;
};

}  // namespace braxel
