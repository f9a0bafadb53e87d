#include "analysis/log_count.h"

#include <algorithm>
#include <string_view>

#include "analysis/range_scan.h"
#include "base/calendar.h"
#include "base/text_facts.h"
#include "core/fixed_column_format.h"

namespace braxel {

namespace {

// A regular file is counted on several threads when each has at least this much: below it,
// starting the threads costs more than they save (measured: a 3.9 MB log takes as long on 2
// threads as on 1, a 7.7 MB one is fastest on 4).
constexpr std::int64_t kMinRangeBytes = 2 << 20;
// The threads share the file in ranges of about this much, so that one that starts late or
// runs on a slower core takes fewer of them rather than keep the others waiting; no more than
// so many a thread, which bounds the memory their counts take.
constexpr std::int64_t kRangeBytes = 8 << 20;
constexpr std::int64_t kMostRangesPerThread = 16;
// A mapped file's pages are let go behind the readers, and the threads keep this much of it
// mapped between them at most.
constexpr std::int64_t kMappedBytes = 8 << 20;
// Letting pages go stops every other thread of the process for a flush of its address cache,
// which costs more the more threads there are: past two, the threads read their ranges with
// reads at offsets instead of from the mapping (measured on the 10M-line log, median of 21
// runs: on 1 and 2 threads the mapping takes 4 % and 9 % less time than the reads, on 3 the
// reads 7 % less, on 8 the reads 25 % less).
constexpr int kMostMappedThreads = 2;

// Whether a log's count found lines and no connection line among them. Where the dates are
// limited, the lines outside them are not looked at: a log whose lines all lie outside is told
// from a file that holds no log by the dates of its first and last lines.
bool holdsNoConnections(const ScanResult& scan, const ScanOptions& options) {
  if (scan.read.linesRead == 0) return false;
  for (const CountRecord::Day& day : scan.record.days()) {
    if (options.dates.admits(day.date) && day.counts.connections() != 0) return false;
  }
  if (!options.dates.limited) return true;
  return !FixedColumnFormat::dateOf(FixedColumnFormat::dateField(scan.read.firstLine)) &&
         !FixedColumnFormat::dateOf(scan.read.lastDateField);
}

}  // namespace

ScanResult countLog(LogSource& log, const LineClassifier& classes, const ScanOptions& options,
                    int threads, const ThreadStarter& start) {
  const std::int64_t size = log.size();
  if (size < 0) {
    const std::unique_ptr<InputFile> stream = log.stream();
    return scanLog(*stream, classes, options);
  }
  const auto used = static_cast<int>(
      std::max<std::int64_t>(1, std::min<std::int64_t>(threads, size / kMinRangeBytes)));
  // Read where the page cache holds it, or else with reads at offsets.
  if (!log.prepareRanges(
          {.mapped = used <= kMostMappedThreads, .keptBehind = kMappedBytes / used})) {
    log.prepareRanges({.mapped = false});
  }
  ScanResult result;
  if (used < 2) {
    const std::unique_ptr<InputFile> whole = log.range(0, size);
    result = scanLog(*whole, classes, options);
  } else {
    const auto ranges = static_cast<int>(
        std::clamp<std::int64_t>(size / kRangeBytes, used, used * kMostRangesPerThread));
    const RangeOpener open = [&log](std::int64_t offset, std::int64_t length) {
      return log.range(offset, length);
    };
    result = scanInRanges(size, ranges, used, open, classes, options, start);
  }
  log.checkWhole();
  return result;
}

ScanResult countLogs(const LogSequence& logs, const LineClassifier& classes,
                     const ScanOptions& options, int threads, const ThreadStarter& start) {
  ScanResult all;
  for (std::size_t i = 0; i < logs.size; ++i) {
    ScanResult one;
    {
      const std::unique_ptr<LogSource> log = logs.open(i);
      one = countLog(*log, classes, options, threads, start);
      if (logs.noConnectionLines && holdsNoConnections(one, options)) {
        logs.noConnectionLines(log->name());
      }
    }
    // The first log's count is the whole so far: adding it to nothing would copy each date.
    if (i == 0) {
      all = std::move(one);
    } else {
      addScan(all, one);
      keepDates(all, options);
    }
  }
  return all;
}

}  // namespace braxel
