#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/log_scan.h"
#include "analysis/worker_set.h"
#include "platform/file_system.h"

namespace braxel {

// Gives a reader of `size` bytes of a file from `offset`; may be called from several threads at
// once.
using RangeOpener =
    std::function<std::unique_ptr<InputFile>(std::int64_t offset, std::int64_t size)>;

// Where the first line that starts at or after `offset` starts, in a file of `size` bytes whose
// lines end at CR LF, CR or LF; `size` when none does. It reads a bounded piece of the file at a
// time, whatever the length of the line it crosses, and a break signal ends it with ProgramEnd.
std::int64_t lineStartAtOrAfter(std::int64_t offset, std::int64_t size, const RangeOpener& open);

// Scans a file of `size` bytes cut into `ranges` ranges, which `threads` threads (the caller's
// among them, and never more than there are ranges) share, and gives what scanLog gives over
// the whole file: a line belongs to the range where it starts, the first Ctrl-Z of the file
// ends it, the bins add up and the dates merge. The threads are started with `start`; those
// the system refuses leave their ranges to the others (see runOnThreads).
// REQUIRES: options.lineEnds is LineEnds::kAny, no lookup thread, and a weekday source and a
// progress callback that may be called from several threads at once.
ScanResult scanInRanges(std::int64_t size, int ranges, int threads, const RangeOpener& open,
                        const LineClassifier& classes, const ScanOptions& options,
                        const ThreadStarter& start = startThread);

// The same with the ranges cut at the first line start at or after each of `cuts` (in rising
// order) rather than at equal distances.
ScanResult scanAtCuts(std::int64_t size, const std::vector<std::int64_t>& cuts, int threads,
                      const RangeOpener& open, const LineClassifier& classes,
                      const ScanOptions& options, const ThreadStarter& start = startThread);

}  // namespace braxel
