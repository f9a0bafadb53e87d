#include "analysis/range_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/break_flag.h"
#include "platform/errors.h"

namespace braxel {

std::int64_t lineStartAtOrAfter(std::int64_t offset, std::int64_t size, const RangeOpener& open) {
  if (offset <= 0) return 0;
  if (offset >= size) return size;
  // A line starts after a LF, and after a CR that no LF follows: after the first line end at or
  // after offset - 1, and past the LF of a CR LF. The search may cross a line of any length: it
  // reads a piece at a time, each reader gone (and a mapped piece's pages let go) before the
  // next, and a break ends it between two blocks.
  constexpr std::int64_t kPiece = 1 << 20;
  char buffer[16384];
  std::int64_t at = offset - 1;  // the file position of the next byte to read
  bool afterCr = false;          // the byte before `at` is a CR
  while (at < size) {
    const std::int64_t pieceEnd = std::min(size, at + kPiece);
    const std::unique_ptr<InputFile> piece = open(at, pieceEnd - at);
    const bool lent = piece->lendsBytes();
    while (at < pieceEnd) {
      if (breakRequested()) throw ProgramEnd{};
      const auto want =
          static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, pieceEnd - at));
      const std::string_view bytes =
          lent ? piece->lend(want) : std::string_view(buffer, piece->read(buffer, want));
      if (bytes.empty()) return size;
      if (afterCr) return bytes[0] == '\n' ? at + 1 : at;
      const char* const begin = bytes.data();
      const void* const lf = std::memchr(begin, '\n', bytes.size());
      const auto beforeLf = static_cast<std::size_t>(
          lf ? static_cast<const char*>(lf) - begin : static_cast<std::ptrdiff_t>(bytes.size()));
      if (const void* const cr = std::memchr(begin, '\r', beforeLf)) {
        const auto i = static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
        if (i + 1 < bytes.size())
          return at + static_cast<std::int64_t>(i) + (bytes[i + 1] == '\n' ? 2 : 1);
        afterCr = true;
      } else if (lf) {
        return at + static_cast<std::int64_t>(beforeLf) + 1;
      }
      at += static_cast<std::int64_t>(bytes.size());
    }
  }
  return size;
}

ScanResult scanInRanges(std::int64_t size, int ranges, int threads, const RangeOpener& open,
                        const LineClassifier& classes, const ScanOptions& options,
                        const ThreadStarter& start) {
  std::vector<std::int64_t> cuts;
  for (int i = 1; i < ranges; ++i) cuts.push_back(size / ranges * i);
  return scanAtCuts(size, cuts, threads, open, classes, options, start);
}

ScanResult scanAtCuts(std::int64_t size, const std::vector<std::int64_t>& cuts, int threads,
                      const RangeOpener& open, const LineClassifier& classes,
                      const ScanOptions& options, const ThreadStarter& start) {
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
  // The ranges are added to the whole in order as soon as they can be, and their memory let go,
  // so that a thread's next range takes memory its last one gave back: new memory costs every
  // thread a wait on the process's page tables.
  std::mutex merging;
  std::vector<char> done(parts, 0);
  std::size_t merged = 0;  // the ranges added to `whole`
  bool ended = false;      // a range ended at a Ctrl-Z: none after it is added
  ScanResult whole;
  // No range after `part` is handed out.
  const auto endAfter = [&](std::size_t part) {
    std::size_t end = endPart.load();
    while (part + 1 < end && !endPart.compare_exchange_weak(end, part + 1)) {
    }
  };
  // A merge that fails (no memory for the whole's new dates) fails the count at its range.
  const auto mergeReady = [&](std::size_t part) {
    const std::lock_guard hold(merging);
    done[part] = 1;
    while (!ended && merged < parts && done[merged] && !failures[merged]) {
      try {
        addScan(whole, results[merged]);
        keepDates(whole, options);
      } catch (...) {
        failures[merged] = std::current_exception();
        endAfter(merged);
        return;
      }
      ended = results[merged].read.endedAtCtrlZ;
      results[merged] = ScanResult{};
      ++merged;
    }
  };
  std::exception_ptr tallyFailure;  // a thread's tally that could not be added
  // The callsigns of a thread's ranges go on in a tally of its own, which the thread adds to
  // the whole when it ends: a tally a range would cost the growing and the adding of each.
  // A thread may scan a range after the one that ends at a Ctrl-Z before it knows of it, and
  // then its tally holds lines past the end: `furthest` tells.
  std::atomic<std::size_t> furthest{0};  // one more than the last range begun
  // A range that fails ends the handing out too: the scan fails there, unless an earlier range
  // ended at a Ctrl-Z, and no later range can change that.
  const auto work = [&] {
    CallsignTally callsigns;
    ScanOptions rangeOptions = options;
    rangeOptions.callsignsInto = options.callsigns ? &callsigns : nullptr;
    for (std::size_t part = nextPart++; part < endPart.load(); part = nextPart++) {
      for (std::size_t seen = furthest.load(); seen < part + 1;) {
        if (furthest.compare_exchange_weak(seen, part + 1)) break;
      }
      try {
        auto file = open(starts[part], starts[part + 1] - starts[part]);
        results[part] = scanLog(*file, classes, rangeOptions);
      } catch (...) {
        failures[part] = std::current_exception();
      }
      if (results[part].read.endedAtCtrlZ || failures[part]) endAfter(part);
      mergeReady(part);
    }
    if (options.callsigns) {
      const std::lock_guard hold(merging);
      try {
        whole.callsigns.addAll(callsigns);
      } catch (...) {
        tallyFailure = std::current_exception();
      }
    }
  };
  runOnThreads(static_cast<int>(std::min(parts, static_cast<std::size_t>(std::max(threads, 1)))),
               work, start);

  // Every range was added in order up to the end of the file, or up to one that failed.
  if (!ended && merged < parts) std::rethrow_exception(failures[merged]);
  if (tallyFailure) std::rethrow_exception(tallyFailure);
  // Callsigns of lines past a Ctrl-Z were counted: the part of the file up to it is scanned
  // again, whose last range ends at that Ctrl-Z. Rare: only a log with a Ctrl-Z before its
  // end, split at a line after it.
  if (options.callsigns && furthest.load() > merged) {
    const std::int64_t end = starts[merged];
    std::vector<std::int64_t> before;
    for (std::size_t part = 1; part < merged; ++part) before.push_back(starts[part]);
    return scanAtCuts(end, before, threads, open, classes, options, start);
  }
  return whole;
}

}  // namespace braxel
