#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "analysis/log_scan.h"
#include "analysis/worker_set.h"
#include "base/calendar.h"
#include "platform/file_system.h"

namespace braxel {

// A date and a time of day as a log line writes them, in local time.
struct LineTime {
  CalendarDate date;
  TimeOfDay time;
};

// The latest connection line of each selection: the largest date and time of day among the
// lines it counts whose date field is a valid date (in the window, when it has limits) and whose
// columns 8-15 read hh:mm:ss, 00:00:00 to 23:59:59. Lines end at CR, LF or CR LF, and a Ctrl-Z
// ends a log, as the count of the report mode has them.
//
// It reads the logs in a pass of its own beside their count, which it leaves as it is: each log
// is watched as the count reads it (see watch).
class LatestConnections {
 public:
  // REQUIRES: `classes` outlives this.
  LatestConnections(const LineClassifier& classes, const DateWindow& window);

  // A regular file is read again in a piece a thread, each of this much at least (as the count
  // cuts it); smaller ones than the program's only in tests.
  static constexpr std::int64_t kPieceBytes = 2 << 20;

  // `log`, read through as the count reads it, and its lines also taken here: a log read as a
  // stream as the stream is read; an uncompressed regular file once the count has read it, read
  // again on up to `threads` threads (started with `start`) when the count checks it whole
  // (checkWhole), before that check. Errors and a break (ProgramEnd) are thrown as the log
  // throws them. REQUIRES: this outlives what it returns.
  std::unique_ptr<LogSource> watch(std::unique_ptr<LogSource> log, int threads,
                                   const ThreadStarter& start = startThread,
                                   std::int64_t pieceBytes = kPieceBytes);

  // The latest connection line of selection `s` among the logs watched, none when it has none.
  std::optional<LineTime> latestOf(std::size_t s) const;

  // Per class of line: its latest, yyyymmdd shifted left 24 bits and hhmmss in binary-coded
  // decimal below them (which order as the times do), 0 for none.
  using Latest = std::array<std::int64_t, LineClassifier::kMostClasses>;

  // For the passes over the logs: what they look for, and what they found (from any thread).
  const LineClassifier& classes() const { return classes_; }
  const DateWindow& window() const { return window_; }
  void add(const Latest& found);

 private:
  const LineClassifier& classes_;
  DateWindow window_;
  mutable std::mutex mutex_;
  Latest latest_{};
};

}  // namespace braxel
