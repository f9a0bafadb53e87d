#include "analysis/range_scan.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace braxel {

std::int64_t lineStartAtOrAfter(std::int64_t offset, std::int64_t size, const RangeOpener& open) {
  if (offset <= 0) return 0;
  if (offset >= size) return size;
  // A line starts after a LF, and after a CR that no LF follows.
  auto file = open(offset - 1, size - offset + 1);
  char buffer[4096];
  std::int64_t at = offset - 1;  // the file position of buffer[0]
  char previous = 0;
  bool first = true;
  for (;;) {
    const std::size_t n = file->read(buffer, sizeof buffer);
    if (n == 0) return size;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      if (!first && (previous == '\n' || (previous == '\r' && c != '\n'))) {
        return at + static_cast<std::int64_t>(i);
      }
      first = false;
      previous = c;
    }
    at += static_cast<std::int64_t>(n);
  }
}

ScanResult scanInRanges(std::int64_t size, int ranges, int threads, const RangeOpener& open,
                        const LineClassifier& classes, const ScanOptions& options) {
  std::vector<std::int64_t> cuts;
  for (int i = 1; i < ranges; ++i) cuts.push_back(size / ranges * i);
  return scanAtCuts(size, cuts, threads, open, classes, options);
}

ScanResult scanAtCuts(std::int64_t size, const std::vector<std::int64_t>& cuts, int threads,
                      const RangeOpener& open, const LineClassifier& classes,
                      const ScanOptions& options) {
  std::vector<std::int64_t> starts = {0};
  std::int64_t searchedTo = 0;  // no line starts between the last cut and here
  for (std::int64_t cut : cuts) {
    // A cut inside the stretch the last search crossed has the same next line start: a log of
    // long lines is searched once, not once a cut.
    if (cut < searchedTo) continue;
    const std::int64_t start = lineStartAtOrAfter(cut, size, open);
    searchedTo = start;
    if (start > starts.back() && start < size) starts.push_back(start);
  }
  starts.push_back(size);
  const std::size_t parts = starts.size() - 1;

  // The threads take the ranges in order, each the next one left as it finishes one, so that a
  // thread that starts late or runs slow takes fewer. A range that ends at a Ctrl-Z ends the
  // file: no thread starts a range after it.
  std::vector<ScanResult> results(parts);
  std::vector<std::exception_ptr> failures(parts);
  std::atomic<std::size_t> nextPart{0};
  std::atomic<std::size_t> endPart{parts};
  const auto work = [&] {
    for (std::size_t part = nextPart++; part < endPart.load(); part = nextPart++) {
      try {
        auto file = open(starts[part], starts[part + 1] - starts[part]);
        results[part] = scanLog(*file, classes, options);
      } catch (...) {
        failures[part] = std::current_exception();
      }
      if (results[part].endedAtCtrlZ) {
        std::size_t end = endPart.load();
        while (part + 1 < end && !endPart.compare_exchange_weak(end, part + 1)) {
        }
      }
    }
  };
  const std::size_t helpers = std::min(parts, static_cast<std::size_t>(std::max(threads, 1))) - 1;
  std::vector<std::thread> pool;
  for (std::size_t i = 0; i < helpers; ++i) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();

  ScanResult whole;
  for (std::size_t part = 0; part < parts; ++part) {
    if (failures[part]) std::rethrow_exception(failures[part]);
    addScan(whole, results[part]);
    if (results[part].endedAtCtrlZ) break;  // later parts lie past the end of the file
  }
  return whole;
}

}  // namespace braxel
