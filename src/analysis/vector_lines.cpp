#include "analysis/vector_lines.h"

#include <bit>
#include <cstring>

#include "core/fixed_column_format.h"

// BRAXEL_PORTABLE_SCAN keeps to plain C++, as the reader does.
#if defined(__SSE2__) && !defined(BRAXEL_PORTABLE_SCAN)
#define BRAXEL_HAVE_SSE2_LINES 1
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(BRAXEL_PORTABLE_SCAN)
#define BRAXEL_HAVE_AVX2_LINES 1
#include <immintrin.h>
#endif

namespace braxel {

namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kChunk = 64;
constexpr std::size_t kStartWidth = 9;  // a run's start: a byte and eight more
constexpr std::size_t kCallsignColumn = FixedColumnFormat::kCallsignColumn;

// What a piece's listing found.
struct Piece {
  std::size_t count;  // line ends listed
  std::size_t to;     // where the piece ends
  bool crLf;          // every LF follows a CR and every CR but one in its last byte precedes a LF
  bool noCr;          // no CR at all, nor just before it
  bool ctrlZ;         // a Ctrl-Z is among its bytes
};

// A piece: `chunks` chunks from `from`, or up to the block's end.
inline std::size_t pieceEnd(std::size_t from, std::size_t end, std::size_t chunks) {
  return end - from > chunks * kChunk ? from + chunks * kChunk : end;
}

// Where a piece's first chunk is read: at or before `from`, kChunkPlace bytes past a 64-byte
// boundary of memory, when that lies in the block (its bytes before `from` are read, not taken).
// Over a mapped log the pass is 3 % faster with its chunks there than with their places as the
// lines fall, and a fifth slower with them at a boundary or in the second half of a cache line
// (measured, 10M-line log, one thread: 4 to 31 bytes past one alike); over a block in the
// reader's own buffer, one in the cache, the place makes no difference.
constexpr std::size_t kChunkPlace = 16;
// How far ahead the pass asks for a mapped log's bytes: with the chunks at their place, a
// prefetch 4 KiB ahead makes it 4 % faster (2 KiB: 3 %, 8 KiB: 1 %; measured), where with the
// chunks as the lines fell it gained nothing.
constexpr std::size_t kPrefetchAhead = 4096;
inline std::size_t alignedChunk(const char* text, std::size_t from) {
  const std::size_t past =
      (reinterpret_cast<std::uintptr_t>(text + from) + kChunk - kChunkPlace) % kChunk;
  return past <= from ? from - past : from;
}

// Where the chunk that takes the bytes from `chunk` is read: there, or when that would read past
// the end of lent bytes, the 64 bytes that end there (its bytes before `chunk` no part of it).
// The pass reads no byte past a lent block of 64 or more: a log's pages past it would be mapped
// before their time and kept to the next release (measured: 0.5 MiB more at the peak). Past the
// reader's own buffer it reads on, which is a little faster (measured).
inline std::size_t chunkRead(std::size_t chunk, std::size_t end, bool lent) {
  return !lent || end - chunk >= kChunk || end < kChunk ? chunk : end - kChunk;
}

// The bits of the bytes from `from` (at or after `chunk`) up to `to` of the chunk read at
// `chunk`: those of the piece. The bytes past the block's end are no part of it, be they a buffer's
// spare room or a file's slack; a CR in its last byte has its LF, if any, in the next block.
inline std::uint64_t bitsOfPiece(std::size_t chunk, std::size_t from, std::size_t to) {
  const std::uint64_t below =
      to - chunk < kChunk ? (std::uint64_t{1} << (to - chunk)) - 1 : ~std::uint64_t{0};
  return below & (~std::uint64_t{0} << (from > chunk ? from - chunk : 0));
}

// A piece's LFs listed, chunk after chunk. A chunk of a log holds one or two line ends: those
// two are written whatever the count, without a branch; the rest, if any, one by one. A place
// from an empty mask is past the chunk's and never read.
struct PieceLister {
  std::uint32_t* const out;
  std::uint32_t* place = out;

  [[gnu::always_inline]] void list(std::size_t chunk, std::uint64_t lf) {
    const auto found = static_cast<unsigned>(std::popcount(lf));
    const auto at = static_cast<std::uint32_t>(chunk);
    place[0] = at + static_cast<unsigned>(std::countr_zero(lf));
    lf &= lf - 1;
    place[1] = at + static_cast<unsigned>(std::countr_zero(lf));
    for (unsigned i = 2; i < found; ++i) {
      lf &= lf - 1;
      place[i] = at + static_cast<unsigned>(std::countr_zero(lf));
    }
    place += found;
  }
  std::size_t count() const { return static_cast<std::size_t>(place - out); }
};

// Whether the line ends are all alike is told by the bytes themselves: a LF where the byte
// before is no CR, or a byte that is no LF after a CR, is odd; and a CR before a byte of the
// piece (that before its first too) makes it no piece of lone LFs. A CR in the piece's last
// byte is neither yet: the byte after it is the next piece's.

// The CRs and LFs of 64 bytes, bit i for byte i, with the instructions of every machine;
// `seen` gathers whether a Ctrl-Z may be among them.
#if defined(BRAXEL_HAVE_SSE2_LINES)
using PlainSeen = __m128i;
inline bool anySeen(PlainSeen seen) { return _mm_movemask_epi8(seen) != 0; }
[[gnu::always_inline]] inline void plainMasks(const char* chunk, PlainSeen& seen,
                                              std::uint64_t& crs, std::uint64_t& lfs) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i ctrlZ = _mm_set1_epi8(kCtrlZ);
  crs = 0;
  lfs = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
    const auto bits = [&](__m128i hits) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
    };
    crs |= bits(_mm_cmpeq_epi8(bytes, cr));
    lfs |= bits(_mm_cmpeq_epi8(bytes, lf));
    seen = _mm_or_si128(seen, _mm_cmpeq_epi8(bytes, ctrlZ));
  }
}
#else
using PlainSeen = bool;
inline bool anySeen(PlainSeen seen) { return seen; }
[[gnu::always_inline]] inline void plainMasks(const char* chunk, PlainSeen& seen,
                                              std::uint64_t& crs, std::uint64_t& lfs) {
  crs = 0;
  lfs = 0;
  for (std::size_t i = 0; i < kChunk; ++i) {
    crs |= static_cast<std::uint64_t>(chunk[i] == '\r') << i;
    lfs |= static_cast<std::uint64_t>(chunk[i] == '\n') << i;
    seen = seen || chunk[i] == kCtrlZ;
  }
}
#endif

// Lists the LFs of the piece from `from` (see pieceEnd), and tells whether its line ends are
// all alike. A compare that saw a Ctrl-Z (in a log at most once, and maybe past the piece) is
// checked by a search.
Piece listPlain(const char* text, std::size_t from, std::size_t end, bool lent, std::size_t chunks,
                std::uint32_t* out) {
  const std::size_t to = pieceEnd(from, end, chunks);
  PieceLister lister{out};
  PlainSeen seen{};
  std::uint64_t odd = 0;
  std::uint64_t crsBefore = 0;  // the bytes of the piece that a CR comes before
  for (std::size_t chunk = from; chunk < to; chunk += kChunk) {
    const std::size_t at = chunkRead(chunk, end, lent);
    std::uint64_t cr;
    std::uint64_t lf;
    plainMasks(text + at, seen, cr, lf);
    const std::uint64_t inPiece = bitsOfPiece(at, chunk, to);
    const std::uint64_t crBefore = (cr << 1) | (at > 0 && text[at - 1] == '\r');
    odd |= (lf ^ crBefore) & inPiece;
    crsBefore |= crBefore & inPiece;
    lister.list(at, lf & inPiece);
  }
  return {lister.count(), to, odd == 0, crsBefore == 0 && text[to - 1] != '\r',
          anySeen(seen) && std::memchr(text + from, kCtrlZ, to - from) != nullptr};
}

#if defined(BRAXEL_HAVE_AVX2_LINES)
// The same with 32-byte compares, the check of the line ends made on the compares themselves:
// those of the chunk's bytes, and those of the bytes one before them, which `before` points
// to.
struct Avx2Chunk {
  __m256i lfLow, lfHigh;
  __m256i oddLow, oddHigh;  // a LF without a CR before it, or a CR before a byte that is no LF
  __m256i crLow, crHigh;    // the byte before is a CR
  __m256i ctrlZLow, ctrlZHigh;
};

__attribute__((target("avx2"), always_inline)) inline Avx2Chunk avx2Chunk(const char* chunk,
                                                                          const char* before) {
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i ctrlZ = _mm256_set1_epi8(kCtrlZ);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
  Avx2Chunk c;
  c.lfLow = _mm256_cmpeq_epi8(low, lf);
  c.lfHigh = _mm256_cmpeq_epi8(high, lf);
  c.crLow = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(before)), cr);
  c.crHigh =
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(before + 32)), cr);
  c.oddLow = _mm256_xor_si256(c.lfLow, c.crLow);
  c.oddHigh = _mm256_xor_si256(c.lfHigh, c.crHigh);
  c.ctrlZLow = _mm256_cmpeq_epi8(low, ctrlZ);
  c.ctrlZHigh = _mm256_cmpeq_epi8(high, ctrlZ);
  return c;
}

__attribute__((target("avx2"), always_inline)) inline std::uint64_t bitsOf(__m256i low,
                                                                           __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
}

__attribute__((target("avx2"), always_inline)) inline __m256i either(__m256i a, __m256i b) {
  return _mm256_or_si256(a, b);
}

// What the chunks of a piece gathered: over its whole chunks, the compares themselves; over a
// chunk the piece has only a part of, their bits.
struct Avx2Gathered {
  __m256i odd;
  __m256i crs;
  __m256i ctrlZs;
  std::uint64_t oddBits = 0;
  std::uint64_t crBits = 0;
  std::uint64_t ctrlZBits = 0;
};

__attribute__((target("avx2,bmi,popcnt"), always_inline)) inline void takeWholeChunk(
    const Avx2Chunk& c, std::size_t chunk, Avx2Gathered& g, PieceLister& lister) {
  g.odd = either(g.odd, either(c.oddLow, c.oddHigh));
  g.crs = either(g.crs, either(c.crLow, c.crHigh));
  g.ctrlZs = either(g.ctrlZs, either(c.ctrlZLow, c.ctrlZHigh));
  lister.list(chunk, bitsOf(c.lfLow, c.lfHigh));
}

__attribute__((target("avx2,bmi,popcnt"), always_inline)) inline void takePartOfChunk(
    const Avx2Chunk& c, std::size_t chunk, std::uint64_t inPiece, Avx2Gathered& g,
    PieceLister& lister) {
  g.oddBits |= bitsOf(c.oddLow, c.oddHigh) & inPiece;
  g.crBits |= bitsOf(c.crLow, c.crHigh) & inPiece;
  g.ctrlZBits |= bitsOf(c.ctrlZLow, c.ctrlZHigh) & inPiece;
  lister.list(chunk, bitsOf(c.lfLow, c.lfHigh) & inPiece);
}

__attribute__((target("avx2,bmi,popcnt"))) Piece listWithAvx2(const char* text, std::size_t from,
                                                              std::size_t end, bool lent,
                                                              std::size_t chunks,
                                                              std::uint32_t* out) {
  const std::size_t first = alignedChunk(text, from);
  const std::size_t to = pieceEnd(first, end, chunks);
  PieceLister lister{out};
  Avx2Gathered g;
  g.odd = _mm256_setzero_si256();
  g.crs = _mm256_setzero_si256();
  g.ctrlZs = _mm256_setzero_si256();
  // The bytes one before a chunk at the block's start are read from a copy, with none before.
  char firstBefore[kChunk];
  const auto before = [&](std::size_t at) {
    if (at > 0) return text + at - 1;
    firstBefore[0] = 0;
    std::memcpy(firstBefore + 1, text, kChunk - 1);
    return static_cast<const char*>(firstBefore);
  };
  std::size_t chunk = first;
  if (to - chunk >= kChunk) {
    const Avx2Chunk c = avx2Chunk(text + chunk, before(chunk));
    if (chunk < from) {
      takePartOfChunk(c, chunk, bitsOfPiece(chunk, from, to), g, lister);
    } else {
      takeWholeChunk(c, chunk, g, lister);
    }
    chunk += kChunk;
  }
  for (; to - chunk >= kChunk; chunk += kChunk) {
    // A prefetch never faults nor maps a page, past the block or the file.
    _mm_prefetch(text + chunk + kPrefetchAhead, _MM_HINT_T0);
    takeWholeChunk(avx2Chunk(text + chunk, text + chunk - 1), chunk, g, lister);
  }
  if (chunk < to) {
    const std::size_t at = chunkRead(chunk, end, lent);
    takePartOfChunk(avx2Chunk(text + at, before(at)), at,
                    bitsOfPiece(at, chunk > from ? chunk : from, to), g, lister);
  }
  const bool crLf = _mm256_testz_si256(g.odd, g.odd) && g.oddBits == 0;
  const bool noCr = _mm256_testz_si256(g.crs, g.crs) && g.crBits == 0 && text[to - 1] != '\r';
  const bool ctrlZ = !_mm256_testz_si256(g.ctrlZs, g.ctrlZs) || g.ctrlZBits != 0;
  return {lister.count(), to, crLf, noCr, ctrlZ};
}
#endif

// The direction code at `at` as it lies in memory: its two bytes in the order of the machine.
inline unsigned codeBytes(const char* at) {
  std::uint16_t code;
  std::memcpy(&code, at, sizeof code);
  return code;
}
constexpr unsigned codeBytes(unsigned code) {  // of a FixedColumnFormat code
  return std::endian::native == std::endian::little ? ((code & 0xFF) << 8) | (code >> 8) : code;
}

// Whether the nine bytes at `at` are the run's start: then a line of at least nine characters
// starts there in the run (a run's start holds no line end: it is a line's). The bytes read
// past the block's end are its slack, and a line there is never taken.
inline bool startsRun(const char* at, RunStart start) {
  std::uint64_t rest;
  std::memcpy(&rest, at + 1, sizeof rest);
  return static_cast<unsigned char>(at[0]) == start.first && rest == start.rest;
}

// The first of the bytes `a`, `b` and `c` in [from, end), or end. Lines are short: 16 bytes at a
// time are enough.
std::size_t firstOf(const char* text, std::size_t from, std::size_t end, char a, char b, char c) {
  std::size_t at = from;
#if defined(BRAXEL_HAVE_SSE2_LINES)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  const __m128i vc = _mm_set1_epi8(c);
  for (; at + 16 <= end; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb)),
                     _mm_cmpeq_epi8(bytes, vc));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask));
  }
#endif
  for (; at < end; ++at) {
    if (text[at] == a || text[at] == b || text[at] == c) return at;
  }
  return end;
}

}  // namespace

bool findLine(const BlockText& text, std::size_t start, FoundLine& line) {
  const char* const bytes = text.base;
  const std::size_t end = text.end;
  if (text.lineEnds == LineEnds::kAny) {
    const std::size_t at = firstOf(bytes, start, end, '\r', '\n', kCtrlZ);
    if (at == end || bytes[at] == kCtrlZ) return false;
    line.stop = at;
    line.next = at + 1 + (bytes[at] == '\r' && at + 1 < end && bytes[at + 1] == '\n');
    return true;
  }
  std::size_t from = start;
  for (;;) {
    const std::size_t at = firstOf(bytes, from, end, '\r', kCtrlZ, kCtrlZ);
    if (at == end || bytes[at] == kCtrlZ) return false;
    if (at > start && bytes[at - 1] == '\n') {  // a CR after a LF inside the line
      from = at + 1;
      continue;
    }
    std::size_t next = at + 1;
    while (next < end && bytes[next] == '\n') ++next;
    line.stop = at;
    line.next = next;
    return true;
  }
}

LineRuns::LineRuns(const BlockText& text) : text_(text), pos_(text.start), listedTo_(text.start) {}

bool LineRuns::listPiece() {
  if (left_ || listedTo_ >= text_.end) return false;
  Piece piece;
#if defined(BRAXEL_HAVE_AVX2_LINES)
  if (text_.wideVectors) {
    piece = listWithAvx2(text_.base, listedTo_, text_.end, text_.lent, kPieceChunks, ends_);
  } else
#endif
  {
    piece = listPlain(text_.base, listedTo_, text_.end, text_.lent, kPieceChunks, ends_);
  }
  // With CR ends a LF ends no line: only CR LFs do.
  const bool alike = piece.crLf || (piece.noCr && text_.lineEnds == LineEnds::kAny);
  if (piece.ctrlZ || !alike) {
    left_ = true;
    return false;
  }
  crLf_ = !piece.noCr;
  listedTo_ = piece.to;
  count_ = piece.count;
  next_ = 0;
  return true;
}

template <unsigned kEndWidth>
[[gnu::always_inline]] inline void LineRuns::walk(RunStart start, std::size_t& lineStart,
                                                  RunLines& taken, bool& stopped) {
  constexpr unsigned kIncoming = codeBytes(FixedColumnFormat::kIncomingCode);
  constexpr unsigned kOutgoing = codeBytes(FixedColumnFormat::kOutgoingCode);
  const char* const text = text_.base;
  const std::uint32_t* const ends = ends_;
  const std::size_t first = next_;
  std::size_t count = count_;
  if (first == count) return;
  // The start of the line after the block's last end is not read past the block: that line is
  // no whole line the pass could take.
  const bool lastOfBlock = ends[count - 1] + 1 + kStartWidth > text_.end;
  count -= lastOfBlock;
  // A run's start is some line's, so its first byte is a byte (take looked).
  const char firstByte = static_cast<char>(start.first);
  // Where the listed end of the shortest line taken, one of kCallsignColumn + 3 characters,
  // lies from its start.
  constexpr std::size_t kShortestTaken = kCallsignColumn + 3 + (kEndWidth - 1);
  std::size_t i = first;
  std::size_t at = lineStart;
  // The lines by kind, a quarter of one number each: in, out, and the mailboxes' in and out,
  // the mailboxes' two quarters above the others'. Fewer operations and registers than four
  // counters; a piece's lines are too few for a quarter to overflow.
  static_assert(kPieceBytes / (kStartWidth + 1) + 2 < 0x10000, "a quarter holds a piece's lines");
  std::uint64_t kinds = 0;
  // A line is taken when it holds a callsign's first three characters (and so its code): a
  // shorter one stops the run, for a look of its own, which is rare and costs less than a
  // look at each line's length. The three are read as four bytes, the fourth at most the line
  // end.
  const auto holdsCallsign = [&](std::size_t end) { return end - at >= kShortestTaken; };
  const auto takeLine = [&](std::size_t end) {
    const unsigned code = codeBytes(text + end - kEndWidth - 1);
    const std::uint64_t inOut = static_cast<std::uint64_t>(code == kIncoming) |
                                static_cast<std::uint64_t>(code == kOutgoing) << 16;
    std::uint32_t callsign;
    std::memcpy(&callsign, text + at + kCallsignColumn, sizeof callsign);
    kinds += FixedColumnFormat::fieldBeginsWithGb7(callsign) ? inOut << 32 : inOut;
    at = end + 1;
  };
  while (i < count) {
    if (!holdsCallsign(ends[i])) {
      stopped = true;
      break;
    }
    takeLine(ends[i++]);
    std::uint64_t rest;
    std::memcpy(&rest, text + at + 1, sizeof rest);
    if (rest != start.rest || text[at] != firstByte) {
      stopped = true;
      break;
    }
  }
  if (lastOfBlock && !stopped) {
    if (holdsCallsign(ends[i])) takeLine(ends[i++]);
    stopped = true;
  }
  const auto quarter = [kinds](int q) {
    return static_cast<std::int64_t>(kinds >> (16 * q) & 0xFFFF);
  };
  taken.lines += static_cast<std::int64_t>(i - first);
  taken.incoming += quarter(0) + quarter(2);
  taken.outgoing += quarter(1) + quarter(3);
  taken.incomingGb7 += quarter(2);
  taken.outgoingGb7 += quarter(3);
  if (i > first) taken.lastStart = i - first >= 2 ? ends[i - 2] + std::size_t{1} : lineStart;
  next_ = i;
  lineStart = at;
}

RunLines LineRuns::take(RunStart start) {
  static_assert(FixedColumnFormat::kCodeWidth == 2, "the code is a line's last two characters");
  static_assert(FixedColumnFormat::kStampWidth == 9, "a run's start is a byte and eight more");
  RunLines taken;
  if (left_ || text_.end - pos_ < kStartWidth || !startsRun(text_.base + pos_, start)) {
    return taken;
  }
  std::size_t lineStart = pos_;
  bool stopped = false;
  while (!stopped && (next_ < count_ || listPiece())) {
    if (crLf_) {
      walk<2>(start, lineStart, taken, stopped);
    } else {
      walk<1>(start, lineStart, taken, stopped);
    }
  }
  pos_ = lineStart;
  return taken;
}

bool LineRuns::current(FoundLine& line) {
  while (next_ == count_) {
    if (!listPiece()) {
      // The block's last line, which no LF ends: a CR in its last byte may.
      return !left_ && findLine(text_, pos_, line);
    }
  }
  const std::size_t end = ends_[next_];
  line.stop = end - (crLf_ ? 1 : 0);
  line.next = end + 1;
  return true;
}

void LineRuns::skip(const FoundLine& line) {
  if (next_ < count_ && line.next == ends_[next_] + std::size_t{1}) {
    ++next_;
  } else {
    count_ = next_ = 0;
    listedTo_ = line.next;
  }
  pos_ = line.next;
}

}  // namespace braxel
