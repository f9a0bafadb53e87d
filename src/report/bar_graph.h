#pragma once

#include <cstdint>

#include "core/settings.h"
#include "report/report_outputs.h"

namespace braxel {

// True when a bin's share of the peak reaches the row: 100 x count >= rowPercent x peak.
constexpr bool isMarked(std::int64_t count, std::int64_t peak, int rowPercent) {
  return 100 * count >= static_cast<std::int64_t>(rowPercent) * peak;
}

// The column of bin `bin`'s mark: hour h (0-23) in 3h + 7, weekday d (1-7) in 4d + 4.
constexpr int markColumn(bool hours, int bin) { return hours ? 3 * bin + 7 : 4 * bin + 4; }

// Twenty rows for 100 down to 5 per cent, then the label line, then (report file only) an
// empty line, of the hour counts or (without `hours`) the day counts. REQUIRES: peakCount >= 1.
void writeBarGraph(const ConnectionCounts& counts, bool hours, ReportOutputs& out);

}  // namespace braxel
