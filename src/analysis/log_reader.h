#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/text_facts.h"
#include "platform/file_system.h"

namespace braxel {

// One line of the log as the scan sees it. Both views stay valid until the next line.
struct LogLine {
  std::string_view head;       // the first kMaxLine characters (the whole of a shorter line)
  std::string_view direction;  // the line's real last two characters (fewer on a shorter line)
};

// A line that lies whole in the reader's block: what a LogLine holds, but nothing worked out
// before it is asked for.
struct BlockLine {
  const char* start;
  std::size_t length;  // its characters, the line end not among them

  std::string_view head() const {
    return {start, length < kMaxTextLength ? length : kMaxTextLength};
  }
};

// Where the line from `start` to the listed end at `at` (a LF or a lone CR) stops: before the
// CR of a CR LF pair, else at its end.
inline std::size_t lineStop(const char* base, std::size_t start, std::size_t at) {
  return at - (at > start && base[at] == '\n' && base[at - 1] == '\r' ? 1 : 0);
}

// The lines that lie whole in a block, one after the other from start(), line i up to the
// listed end endOf(i): a LF or a lone CR, a line ended by CR LF stopping before its CR.
class BlockLines {
 public:
  BlockLines(const char* base, const std::uint32_t* ends, std::size_t count, std::size_t start)
      : base_(base), ends_(ends), count_(count), start_(start) {}

  std::size_t count() const { return count_; }
  std::size_t start() const { return start_; }
  std::size_t endOf(std::size_t i) const { return ends_[i]; }
  // The line from `start` to the end at `at`; the next starts at at + 1.
  BlockLine line(std::size_t start, std::size_t at) const {
    return {base_ + start, lineStop(base_, start, at) - start};
  }

 private:
  const char* base_;
  const std::uint32_t* ends_;
  std::size_t count_;
  std::size_t start_;
};

// Where the lines of a log end.
enum class LineEnds {
  // At a CR, which is not part of the line; LFs right after that CR are skipped, and a CR right
  // after a LF inside a line stays in the line. The mailbox's own rule.
  kCarriageReturn,
  // At CR LF, at a lone CR or at a lone LF, none of them part of the line: logs from anywhere.
  kAny,
};

// The bytes of a block from where its first line starts (after a line run on from the block
// before), for a caller that finds the lines itself (see vector_lines.h). InputFile::kLendSlack
// bytes after `end` may be read; they are no part of the block. No Ctrl-Z has been looked
// for: the caller's lines end before one.
struct BlockText {
  const char* base;
  std::size_t start;
  std::size_t end;
  LineEnds lineEnds;
  bool wideVectors;  // the machine has the reader's wide compares, and they were asked for
  // The bytes are the file's own, lent where they lie (a mapping): none past `end` is read when
  // that can be helped, since a page past it would be mapped before its time. Else they are
  // the reader's buffer, whose spare room may be read.
  bool lent = false;
};

// What the caller took of a BlockText: the whole lines from its start up to `next`, where a
// line starts (or the block ends), each by the rules of its LineEnds; the reader reads the rest
// of the block itself.
struct TakenLines {
  std::size_t next;
  std::int64_t lines;
  std::size_t lastStart;  // where the last of them starts, when there is one
};

// Where a read of a log stopped, for a reader that reads on from there: the bytes read, and what
// the count needs of a last line that had no end yet (its head, its last two characters and its
// length, never the whole line) and of the line end before it.
struct ReadPosition {
  std::int64_t offset = 0;  // the log's bytes read so far: the next read starts there
  bool ended = false;       // a Ctrl-Z ended the log, and nothing after it is read
  // The last line ended at a CR, and nothing but LFs came after it: a LF next is no line (with
  // LineEnds::kAny, a first LF next is its pair).
  bool lineFeedsSkipped = false;
  // The line that had no end yet: its first kMaxTextLength characters, its last two (the last
  // one last) and its length; none when the length is 0.
  std::string partialHead;
  char partialTail[2] = {0, 0};
  std::int64_t partialLength = 0;

  friend bool operator==(const ReadPosition&, const ReadPosition&) = default;
};

// Reads a text file line by line in large blocks, with no allocation per line and bounded
// memory whatever the line length. Lines end as `LineEnds` says. Ctrl-Z (code 26) or the
// physical end ends the file; the last line may lack its line end.
class LogReader {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  static constexpr std::size_t kMaxLine = kMaxTextLength;

  // `wideVectors` false keeps to the instructions every x86-64 has, even where more are there.
  // A block of more than 2 GiB is taken as 2 GiB.
  explicit LogReader(InputFile& file, std::size_t blockSize = kBlockSize, bool wideVectors = true,
                     LineEnds lineEnds = LineEnds::kCarriageReturn);

  // Calls onLine(const LogLine&) for every line of the file, in order, and after each block
  // afterBlock(linesSoFar) with the number of lines read so far. With kAny, the lines that lie
  // whole in a block go to onLine(const BlockLines&) together, when onLine takes them so: a
  // loop of the caller's own then keeps its counters in registers. When onLine takes a
  // BlockText too (returning TakenLines), each block's lines go to it first, as bytes, and
  // only those it leaves are found and handed over one by one (or as BlockLines).
  // Always inlined: the caller's counters then stay in registers through the loop.
  template <typename OnLine, typename AfterBlock>
  [[gnu::always_inline]] inline void forEachLine(OnLine&& onLine, AfterBlock&& afterBlock) {
    if (anyEnd_) {
      forEachLineAnyEnd(onLine, afterBlock);
    } else {
      forEachLineAtCr(onLine, afterBlock);
    }
  }

  template <typename OnLine>
  void forEachLine(OnLine&& onLine) {
    forEachLine(onLine, [](std::int64_t) {});
  }

  // After forEachLine: the number of lines, and the heads of the first and the last line
  // (empty when there was none).
  std::int64_t linesRead() const { return linesRead_; }
  const std::string& firstLine() const { return firstLine_; }
  const std::string& lastLine() const { return lastLine_; }
  // Reads on from where an earlier read stopped: the file holds the log's bytes from
  // position.offset on. Before forEachLine.
  void resumeFrom(const ReadPosition& position);
  // A last line without its end is kept for a later read (see position()), not given as the
  // file's last line; a Ctrl-Z ends the file all the same. Before forEachLine.
  void holdPartialLine() { holdPartial_ = true; }
  // After forEachLine: where a later read goes on from.
  ReadPosition position() const;

  // In afterBlock: whether the read filled the whole block. A short one came from the end of
  // the file or from a pipe that had no more yet, and the next read may wait.
  bool blockWasFull() const { return end_ == blockSize_; }
  // After forEachLine: whether a Ctrl-Z ended the file before its physical end.
  bool endedAtCtrlZ() const { return endedAtCtrlZ_; }

 private:
  static constexpr std::size_t kChunk = 64;
  static constexpr char kCtrlZ = 26;
  // A line end's place in a block is 32 bits.
  static constexpr std::size_t kLargestBlock = std::size_t{1} << 31;

  template <typename OnLine, typename AfterBlock>
  [[gnu::always_inline]] inline void forEachLineAtCr(OnLine&& onLine, AfterBlock&& afterBlock);
  template <typename OnLine, typename AfterBlock>
  [[gnu::always_inline]] inline void forEachLineAnyEnd(OnLine&& onLine, AfterBlock&& afterBlock);

  template <typename OnLine>
  static constexpr bool kTakesText = std::is_invocable_r_v<TakenLines, OnLine&, const BlockText&>;

  // Reads the next block and, with `listEnds`, lists its line ends in lineEnds_ and ends it at
  // a Ctrl-Z. False at the end of the file.
  bool refill(bool listEnds = true);
  // Lists the line ends of block_[from, end_) and ends the block at a Ctrl-Z there. False when
  // that leaves no block.
  bool listFrom(std::size_t from);
  // Lists the line ends of block_[from, end_): its CRs, and with kAny its LFs too (a CR LF pair
  // once, at its LF). Returns whether the block may hold a Ctrl-Z: false only when it surely
  // holds none.
  bool listLineEnds(std::size_t from);
  // Ends the block (and the file) at the first Ctrl-Z at or after `from`, if any; says whether
  // there was one.
  bool cutAtCtrlZ(std::size_t from);
  // Without a listing: where the line carried in from the block before stops in this block
  // and where the next starts, both end_ when it runs on; a Ctrl-Z ends the block first.
  void findCarriedEnd(std::size_t from, std::size_t& stop, std::size_t& next);
  // The head of the whole line of the block that starts at `start`, found without a listing.
  std::string_view headAt(std::size_t start) const;
  BlockText textFrom(std::size_t start) const {
    return {block_,       start,   end_, anyEnd_ ? LineEnds::kAny : LineEnds::kCarriageReturn,
            wideVectors_, lending_};
  }
  // Hands the block's lines from `pos` to a caller that takes them in runs, keeping the heads
  // of the first and the last line taken; `pos` then stands where it stopped, and the rest of
  // the block is listed. False when that leaves no block.
  template <typename OnLine>
  [[gnu::always_inline]] bool takeRuns(std::size_t& pos, std::int64_t& lines, OnLine& onLine) {
    const TakenLines taken = onLine(static_cast<const BlockText&>(textFrom(pos)));
    if (taken.lines > 0) {
      if (lines == 0) firstLine_.assign(headAt(pos));
      lines += taken.lines;
      lastLine_.assign(headAt(taken.lastStart));
    }
    pos = taken.next;
    return listFrom(pos);
  }
  // The line that ran on past the blocks, as the last line of the file.
  template <typename OnLine>
  void deliverLastCarried(std::int64_t& lines, OnLine& onLine);
  // The head of the block's line that starts at `start` and ends at a CR.
  std::string firstLineFrom(std::size_t start) const;
  void startCarry(const char* bytes, std::size_t size);
  void appendCarry(const char* bytes, std::size_t size);
  const LogLine& carriedLine();

  InputFile& file_;
  std::size_t blockSize_;
  bool wideVectors_;
  bool anyEnd_;
  std::unique_ptr<char[]> storage_;
  // 64-byte aligned, with room for a whole chunk past end_. A read from the page cache copies
  // into it a sixth faster than into a buffer 32 bytes past a cache line's start (measured:
  // the 1M-line log in 64 KiB reads, 2.0 ms against 2.45).
  char* buffer_;
  // With kAny, a file that lends its bytes is read where they lie, not copied into buffer_.
  bool lending_;
  const char* block_;  // the block's bytes: buffer_, or lent by the file
  std::size_t end_ = 0;
  bool fileEnded_ = false;
  bool endedAtCtrlZ_ = false;
  // Every line end of the block (its CRs, and with kAny its LFs), found 64 bytes at a time, so
  // a line costs no search of its own.
  std::unique_ptr<std::uint32_t[]> lineEnds_;
  std::size_t lineEndCount_ = 0;

  // A line that runs past the end of a block: its head, its last two characters, its length.
  std::string carry_;
  char tail_[2] = {0, 0};
  std::size_t carryLength_ = 0;
  LogLine carried_;

  std::int64_t linesRead_ = 0;
  std::string firstLine_;
  std::string lastLine_;

  // Reading on from an earlier read (resumeFrom), and where this one stops (position).
  std::int64_t startOffset_ = 0;
  std::int64_t bytesRead_ = 0;
  bool resumeCarrying_ = false;
  bool resumeSkipping_ = false;
  bool holdPartial_ = false;
  bool heldPartial_ = false;
  bool skippingAtEnd_ = false;
  // What forEachLine does with a line that runs on to the end of the file: gives it as the
  // last line, or with holdPartialLine() keeps it, unless a Ctrl-Z ended the file.
  template <typename OnLine>
  void endCarried(bool carrying, std::int64_t& lines, OnLine& onLine) {
    heldPartial_ = carrying && holdPartial_ && !endedAtCtrlZ_;
    if (carrying && !heldPartial_) deliverLastCarried(lines, onLine);
  }
};

template <typename OnLine, typename AfterBlock>
void LogReader::forEachLineAtCr(OnLine&& onLine, AfterBlock&& afterBlock) {
  bool carrying = resumeCarrying_;       // a line runs on from the previous block
  bool skipLineFeeds = resumeSkipping_;  // the previous block ended right after a CR
  std::int64_t lines = 0;
  LogLine line;
  auto deliver = [&](const LogLine& whole) {
    if (lines == 0) firstLine_.assign(whole.head);
    ++lines;
    onLine(whole);
  };
  constexpr bool kText = kTakesText<OnLine>;
  while (refill(!kText)) {
    const char* const base = buffer_;
    std::size_t end = end_;
    const std::uint32_t* const crs = lineEnds_.get();
    std::size_t crCount = lineEndCount_;
    std::size_t next = 0;  // the next CR to look at
    std::size_t pos = 0;   // where the next line starts
    std::size_t lastStart = 0;
    if (skipLineFeeds) {
      while (pos < end && base[pos] == '\n') ++pos;
      if constexpr (kText) {
        // As a listing would have found it: a Ctrl-Z right after the LFs ends the block there.
        if (pos < end && base[pos] == kCtrlZ && cutAtCtrlZ(pos)) {
          if (end_ == 0) break;
          end = end_;
        }
      }
      if (pos == end) continue;
      skipLineFeeds = false;
    }
    if (carrying) {
      std::size_t at = end;
      if constexpr (kText) {
        findCarriedEnd(0, at, pos);
        if (end_ == 0) break;
        end = end_;
      } else {
        while (next < crCount) {
          const std::size_t cr = crs[next++];
          if ((cr > 0 ? base[cr - 1] : tail_[1]) != '\n') {
            at = cr;
            break;
          }
        }
      }
      appendCarry(base, at);
      if (at == end) continue;
      carrying = false;
      deliver(carriedLine());
      lastLine_ = carry_;
      if constexpr (!kText) {
        pos = at + 1;
        while (pos < end && base[pos] == '\n') ++pos;
      }
    }
    if constexpr (kText) {
      if (!takeRuns(pos, lines, onLine)) break;
      end = end_;
      crCount = lineEndCount_;
    }
    const std::int64_t linesAfterCarry = lines;
    const std::size_t firstStart = pos;
    // Each CR left ends a line but those after a LF; the lines are counted from that after the
    // loop, which keeps a counter out of it.
    const std::size_t firstCr = next;
    std::size_t crsInLines = 0;
    // Every CR left lies at or after pos, so once pos reaches end no CR is left either. The
    // byte at end is never a LF (refill puts a stop there), so the LFs are skipped unchecked.
    while (next < crCount) {
      const std::size_t at = crs[next++];
      if (at > pos && base[at - 1] == '\n') [[unlikely]] {
        ++crsInLines;
        continue;  // a CR after a LF inside the line
      }
      const std::size_t length = at - pos;
      line.head = std::string_view(base + pos, length < kMaxLine ? length : kMaxLine);
      const std::size_t tailSize = length < 2 ? length : 2;
      line.direction = std::string_view(base + at - tailSize, tailSize);
      onLine(static_cast<const LogLine&>(line));
      lastStart = pos;
      pos = at + 1;
      pos += base[pos] == '\n';
      while (base[pos] == '\n') [[unlikely]] {
          ++pos;
        }
    }
    lines += static_cast<std::int64_t>(crCount - firstCr - crsInLines);
    if (lines != linesAfterCarry) {
      if (linesAfterCarry == 0) firstLine_ = firstLineFrom(firstStart);
      lastLine_ = firstLineFrom(lastStart);
    }
    if (pos == end) {
      skipLineFeeds = true;
    } else {
      startCarry(base + pos, end - pos);
      carrying = true;
    }
    linesRead_ = lines;
    afterBlock(lines);
  }
  skippingAtEnd_ = skipLineFeeds;
  endCarried(carrying, lines, onLine);
  linesRead_ = lines;
}

template <typename OnLine, typename AfterBlock>
void LogReader::forEachLineAnyEnd(OnLine&& onLine, AfterBlock&& afterBlock) {
  bool carrying = resumeCarrying_;  // a line runs on from the previous block
  bool skipLineFeed =
      resumeSkipping_;  // the previous block ended with a CR: a LF first is its pair
  std::int64_t lines = 0;
  constexpr bool kText = kTakesText<OnLine>;
  while (refill(!kText)) {
    const char* const base = block_;
    std::size_t end = end_;
    const std::uint32_t* const ends = lineEnds_.get();
    std::size_t endCount = lineEndCount_;
    const auto stopOf = [base](std::size_t start, std::size_t at) {
      return lineStop(base, start, at);
    };
    std::size_t next = 0;  // the next line end to look at
    std::size_t pos = 0;   // where the next line starts
    if (skipLineFeed) {
      skipLineFeed = false;
      if (base[0] == '\n') {
        pos = 1;
        next = 1;
      }
    }
    if (carrying) {
      std::size_t stop = end;
      std::size_t after = end;
      if constexpr (kText) {
        findCarriedEnd(pos, stop, after);
        if (end_ == 0) break;
        end = end_;
      } else if (next < endCount) {
        after = ends[next++] + 1;
        stop = stopOf(pos, after - 1);
      }
      if (stop == end) {
        appendCarry(base + pos, end - pos);
        linesRead_ = lines;
        afterBlock(lines);
        continue;
      }
      appendCarry(base + pos, stop - pos);
      carrying = false;
      if (lines == 0) firstLine_ = carry_;
      ++lines;
      onLine(carriedLine());
      lastLine_ = carry_;
      pos = after;
    }
    if constexpr (kText) {
      if (!takeRuns(pos, lines, onLine)) break;
      end = end_;
      next = 0;
      endCount = lineEndCount_;
    }
    const std::size_t firstEnd = next;
    const std::size_t firstStart = pos;
    // The loop keeps no more than it must: the last line is found again after it.
    if constexpr (std::is_invocable_v<OnLine&, const BlockLines&>) {
      if (next < endCount) {
        onLine(BlockLines(base, ends + next, endCount - next, pos));
        pos = ends[endCount - 1] + 1;
        next = endCount;
      }
    } else {
      LogLine line;
      while (next < endCount) {
        const std::size_t at = ends[next++];
        const std::size_t stop = stopOf(pos, at);
        const std::size_t length = stop - pos;
        line.head = std::string_view(base + pos, length < kMaxLine ? length : kMaxLine);
        const std::size_t tailSize = length < 2 ? length : 2;
        line.direction = std::string_view(base + stop - tailSize, tailSize);
        onLine(static_cast<const LogLine&>(line));
        pos = at + 1;
      }
    }
    if (next != firstEnd) {
      if (lines == 0) {
        const std::size_t firstStop = stopOf(firstStart, ends[firstEnd]);
        firstLine_.assign(base + firstStart, std::min(firstStop - firstStart, kMaxLine));
      }
      lines += static_cast<std::int64_t>(next - firstEnd);
      const std::size_t lastStart = next - firstEnd > 1 ? ends[next - 2] + 1 : firstStart;
      const std::size_t lastStop = stopOf(lastStart, ends[next - 1]);
      lastLine_.assign(base + lastStart, std::min(lastStop - lastStart, kMaxLine));
    }
    if (pos == end) {
      skipLineFeed = end > 0 && base[end - 1] == '\r';
    } else {
      startCarry(base + pos, end - pos);
      carrying = true;
    }
    linesRead_ = lines;
    afterBlock(lines);
  }
  skippingAtEnd_ = skipLineFeed;
  endCarried(carrying, lines, onLine);
  linesRead_ = lines;
}

template <typename OnLine>
void LogReader::deliverLastCarried(std::int64_t& lines, OnLine& onLine) {
  if (lines == 0) firstLine_ = carry_;
  ++lines;
  onLine(carriedLine());
  lastLine_ = carry_;
}

}  // namespace braxel
