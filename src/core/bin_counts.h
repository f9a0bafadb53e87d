#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/axis.h"

namespace braxel {

// The counts of one series on one axis: what every report draws. Counters are 64-bit, so logs
// of any size count right.
struct BinCounts {
  Axis axis = Axis::kHours;
  std::optional<DaySpan> span;     // of a calendar axis: the days its bins run over
  std::vector<std::int64_t> bins;  // binCount(axis, span) of them
  std::int64_t total = 0;          // every counted line, also those in no bin
  std::int64_t peak = 0;           // the largest bin; 0 when there is none

  BinCounts() = default;
  explicit BinCounts(Axis axis, std::optional<DaySpan> span = std::nullopt)
      : axis(axis), span(span), bins(static_cast<std::size_t>(binCount(axis, span))) {}

  void setPeak() {
    peak = 0;
    for (std::int64_t count : bins) peak = count > peak ? count : peak;
  }
};

}  // namespace braxel
