#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/log_reader.h"

namespace braxel {

// The log scan's one pass over a block: its line ends found 64 bytes at a time, a piece of the
// block at a time, and a run of lines that start alike (the same date and hour) taken with a
// compare of each line's start, its direction code and its callsign's first three characters,
// nothing else. Where the pass cannot
// tell a line by that, it stops, and the caller looks at the line alone and goes on after it
// (a line that starts otherwise, the block's last line), or leaves the rest of the block to
// the reader's line-by-line path (a piece whose line ends are not all alike, a Ctrl-Z). The
// lines it takes are those of the reader's LineEnds exactly.

// How a run's lines start: their first byte and the eight after it (the scan's line stamp).
struct RunStart {
  static constexpr unsigned kNone = 256;  // no byte: no line starts so
  unsigned first = kNone;
  std::uint64_t rest = 0;
};

// What LineRuns::take took: whole lines, one after the other.
struct RunLines {
  std::size_t lastStart = 0;  // where the last of them starts, when there is one
  std::int64_t lines = 0;
  std::int64_t incoming = 0;  // of them, those whose last two characters are the incoming code
  std::int64_t outgoing = 0;  // and the outgoing code
  // Of those, the ones whose callsign begins with GB7 (FixedColumnFormat::beginsWithGb7).
  std::int64_t incomingGb7 = 0;
  std::int64_t outgoingGb7 = 0;
};

// A line of a block found on its own.
struct FoundLine {
  std::size_t stop = 0;  // where its characters stop: its line end, the CR of a CR LF
  std::size_t next = 0;  // where the line after it starts (with CR ends, after the LFs skipped)
};

// Finds the line that starts at `start` in `text` by the reader's rules. False when its end is
// not in the block or a Ctrl-Z comes first.
bool findLine(const BlockText& text, std::size_t start, FoundLine& line);

// The pass over one block, from the text's start: a cursor at the start of the next line not
// yet taken, position().
class LineRuns {
 public:
  // The block is listed a piece of at most this many bytes at a time.
  static constexpr std::size_t kPieceBytes = 2048;

  explicit LineRuns(const BlockText& text);
  LineRuns(const LineRuns&) = delete;
  LineRuns& operator=(const LineRuns&) = delete;

  // Takes the lines from position() on that start as `start` says, up to the first that does
  // not, whose end the pass has not found, or that is too short to hold a callsign's first
  // three characters (FixedColumnFormat::kCallsignColumn + 3). The lines taken are whole, and
  // no Ctrl-Z lies before the end of the last.
  RunLines take(RunStart start);
  std::size_t position() const { return pos_; }
  // Whether the rest of the block, from position(), is left to the reader.
  bool leftToReader() const { return left_; }
  // The line at position(), for a look of its own: false when it does not end in the block or
  // a Ctrl-Z comes first (then the rest of the block is the reader's).
  bool current(FoundLine& line);
  // Goes past the line `current` gave.
  void skip(const FoundLine& line);

 private:
  // 32 chunks of 64 bytes, about fifty lines of a log.
  static constexpr std::size_t kPieceChunks = kPieceBytes / 64;
  static constexpr std::size_t kMostEnds = kPieceChunks * 64 + 2;

  // Lists the line ends of the next piece, when they are all alike: false when the block has no
  // more, or (setting left_) when they are not or a Ctrl-Z is among them.
  bool listPiece();
  template <unsigned kEndWidth>
  void walk(RunStart start, std::size_t& lineStart, RunLines& taken, bool& stopped);

  BlockText text_;
  std::size_t pos_;
  std::size_t listedTo_;  // the piece after the last listed starts here
  bool left_ = false;
  bool crLf_ = true;  // the listed ends are the LFs of CR LFs, else lone LFs
  std::size_t count_ = 0;
  std::size_t next_ = 0;  // the listed end of the line at pos_
  std::uint32_t ends_[kMostEnds];
};

}  // namespace braxel
