/*
 * Keeps a sorted list of dates beside one flat array of counts, a row of kKinds cells a date, so a
 * new date must open its row at the same place in both.
 */
#include "analysis/date_kind_totals.h"

#include <algorithm>

namespace braxel {

std::array<std::int64_t, kKinds> DateKindTotals::kindTotals(std::size_t i) const {
  std::array<std::int64_t, kKinds> totals{};
  for (int kind = 0; kind < kKinds; ++kind) totals[static_cast<std::size_t>(kind)] = lines(i, kind);
  return totals;
}

bool DateKindTotals::hasLinesOf(std::size_t i, unsigned kinds) const {
  for (int kind = 0; kind < kKinds; ++kind) {
    if ((kinds >> kind & 1) && lines(i, kind) != 0) return true;
  }
  return false;
}

std::size_t DateKindTotals::placeOf(int date) {
  // A date equal to the last still goes to the search, which finds it rather than adding it twice.
  const auto at = dates_.empty() || dates_.back() < date
                      ? dates_.end()
                      : std::lower_bound(dates_.begin(), dates_.end(), date);
  const auto place = static_cast<std::size_t>(at - dates_.begin());
  if (at != dates_.end() && *at == date) return place;
  dates_.insert(at, date);
  // With four kinds, a date put at place 1 opens cells 4 to 7, and later rows move up whole.
  const auto cells = static_cast<std::ptrdiff_t>(place * kKinds);
  if (wide_.empty()) {
    narrow_.insert(narrow_.begin() + cells, kKinds, 0);
  } else {
    wide_.insert(wide_.begin() + cells, kKinds, 0);
  }
  return place;
}

void DateKindTotals::addWide(std::size_t cell, std::int64_t lines) {
  if (wide_.empty()) {
    // The first count past 32 bits: every count takes 64 from then on.
    wide_.assign(narrow_.begin(), narrow_.end());
    // The swap frees the narrow counts' memory, which clear() would keep.
    std::vector<std::uint32_t>().swap(narrow_);
  }
  // Added only after the copy, so 0xFFFFFFFF and 1 more give 2^32 exactly.
  wide_[cell] += lines;
}

}  // namespace braxel
