#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/count_record.h"

namespace braxel {

// Per date (yyyymmdd, 0 for the lines whose date field is no valid date) the connection lines of
// each kind, all hours together, in rising order of date, each date once: what a question on
// the weekdays needs of a log whose hours are counted under one date. Exact for any number of
// lines, and small for a mailbox's: 20 bytes a date while no count passes 2^32 - 1, 36 from
// then on, at most the 36,525 dates a record holds and the lines of no valid date.
class DateKindTotals {
 public:
  std::size_t size() const { return dates_.size(); }
  bool empty() const { return dates_.empty(); }
  // REQUIRES: i < size().
  int date(std::size_t i) const { return dates_[i]; }
  std::int64_t lines(std::size_t i, int kind) const {
    const std::size_t cell = i * kKinds + static_cast<std::size_t>(kind);
    return wide_.empty() ? narrow_[cell] : wide_[cell];
  }
  std::array<std::int64_t, kKinds> kindTotals(std::size_t i) const;
  // Whether date i has a connection line of a kind among `kinds` (bit k for kind k).
  bool hasLinesOf(std::size_t i, unsigned kinds) const;

  // The place of `date`, added with no lines when not held yet. Fast for a date after the last,
  // as a log in time order comes; the places of later dates move on by one otherwise.
  std::size_t placeOf(int date);
  // REQUIRES: i < size(), 0 <= kind < kKinds, 0 <= lines, the count stays below 2^63.
  void add(std::size_t i, int kind, std::int64_t lines) {
    const std::size_t cell = i * kKinds + static_cast<std::size_t>(kind);
    if (wide_.empty() && narrow_[cell] + static_cast<std::uint64_t>(lines) <= kNarrowMost) {
      narrow_[cell] = static_cast<std::uint32_t>(narrow_[cell] + static_cast<std::uint64_t>(lines));
    } else {
      addWide(cell, lines);
    }
  }

 private:
  static constexpr std::uint64_t kNarrowMost = 0xFFFFFFFF;
  void addWide(std::size_t cell, std::int64_t lines);

  std::vector<int> dates_;
  // The counts, kKinds a date: narrow_ until one would pass kNarrowMost, then wide_ alone.
  std::vector<std::uint32_t> narrow_;
  std::vector<std::int64_t> wide_;
};

}  // namespace braxel
