#pragma once

#include <cstdint>

#include "core/bin_counts.h"
#include "report/report_outputs.h"

namespace braxel {

// True when a bin's share of the peak reaches the row: 100 x count >= rowPercent x peak.
constexpr bool isMarked(std::int64_t count, std::int64_t peak, int rowPercent) {
  return 100 * count >= static_cast<std::int64_t>(rowPercent) * peak;
}

// The column of bin `bin`'s mark: hour h (0-23) in 3h + 7, weekday d (0 = Monday) in 4d + 8.
inline int markColumn(Axis axis, int bin) {
  const AxisRules& rules = rulesOf(axis);
  return rules.graphStep * bin + rules.graphColumn;
}

// Twenty rows for 100 down to 5 per cent, then the label line, then (report file only) an
// empty line, of the counts per hour or per weekday. REQUIRES: counts.peak >= 1, and one of
// those two axes.
void writeBarGraph(const BinCounts& counts, ReportOutputs& out);

}  // namespace braxel
