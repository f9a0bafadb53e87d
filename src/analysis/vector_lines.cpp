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

// What a piece's listing found.
struct Piece {
  std::size_t count;      // line ends listed
  std::size_t to;         // where the piece ends
  std::uint64_t crAfter;  // bit 63: its last byte is a CR
  bool crLf;              // every LF follows a CR, every CR but one last precedes a LF
  bool noCr;              // no CR at all
  bool ctrlZ;             // a Ctrl-Z is among its bytes
};

// Where the piece from `from` ends: `chunks` chunks on, or at `end`.
inline std::size_t pieceEnd(std::size_t from, std::size_t end, std::size_t chunks) {
  return end - from > chunks * kChunk ? from + chunks * kChunk : end;
}

// The bits of the last chunk's bytes that are the piece's: the bytes past the block's end are
// no part of it, be they a buffer's spare room or a file's slack. A CR in the block's last byte
// has its LF, if any, in the next block.
inline std::uint64_t bitsBefore(std::size_t to, std::size_t chunk) {
  return (std::uint64_t{1} << (to - chunk)) - 1;
}

// A piece's chunks, whatever compared their bytes: their LFs listed, and whether every line end
// so far is a CR LF or none is a CR.
struct PieceLister {
  std::uint32_t* const out;
  std::uint64_t crBefore;  // bit 63: the byte before the chunk is a CR
  std::uint32_t* place = out;
  std::uint64_t odd = 0;  // a LF with no CR before it or a CR with no LF after it
  std::uint64_t crs = 0;

  [[gnu::always_inline]] void take(std::size_t chunk, std::uint64_t cr, std::uint64_t lf) {
    odd |= lf ^ ((cr << 1) | (crBefore >> 63));
    crs |= cr;
    crBefore = cr;
    // A chunk of a log holds one or two line ends: those two are written whatever the count,
    // without a branch; the rest, if any, one by one. A place from an empty mask is past the
    // chunk's and never read.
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
  // The last chunk, of which the bits of `inPiece` are the piece's: a CR in its last byte is
  // no odd end yet.
  [[gnu::always_inline]] void takeLast(std::size_t chunk, std::uint64_t cr, std::uint64_t lf,
                                       std::uint64_t inPiece) {
    const std::uint64_t oddBefore = odd;
    take(chunk, cr & inPiece, lf & inPiece);
    odd = oddBefore | (odd & inPiece);
  }
  Piece piece(std::size_t to, bool ctrlZ) const {
    return {static_cast<std::size_t>(place - out), to, crBefore, odd == 0, crs == 0, ctrlZ};
  }
};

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

// Lists the LFs of the piece from `from`, `chunks` chunks or up to `end`, and tells whether its
// line ends are all alike. A compare that saw a Ctrl-Z (in a log at most once, and maybe in
// the slack) is checked by a search.
Piece listPlain(const char* text, std::size_t from, std::size_t end, std::size_t chunks,
                std::uint64_t crBefore, std::uint32_t* out) {
  const std::size_t to = pieceEnd(from, end, chunks);
  PieceLister lister{out, crBefore};
  PlainSeen seen{};
  std::uint64_t cr;
  std::uint64_t lf;
  std::size_t chunk = from;
  for (; to - chunk >= kChunk; chunk += kChunk) {
    plainMasks(text + chunk, seen, cr, lf);
    lister.take(chunk, cr, lf);
  }
  if (chunk < to) {
    plainMasks(text + chunk, seen, cr, lf);
    lister.takeLast(chunk, cr, lf, bitsBefore(to, chunk));
  }
  return lister.piece(to, anySeen(seen) && std::memchr(text + from, kCtrlZ, to - from) != nullptr);
}

#if defined(BRAXEL_HAVE_AVX2_LINES)
// The same with 32-byte compares.
__attribute__((target("avx2"), always_inline)) inline void avx2Masks(const char* chunk, __m256i cr,
                                                                     __m256i lf, __m256i ctrlZ,
                                                                     __m256i& seen,
                                                                     std::uint64_t& crs,
                                                                     std::uint64_t& lfs) {
  // Lent bytes come from memory: asked for ahead, they are there when the pass comes to them
  // (as the reader's listing does). A prefetch never faults.
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(chunk) + 2048),
               _MM_HINT_T0);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
  seen = _mm256_or_si256(
      seen, _mm256_or_si256(_mm256_cmpeq_epi8(low, ctrlZ), _mm256_cmpeq_epi8(high, ctrlZ)));
  const auto bits = [](int lowHits, int highHits) {
    return static_cast<std::uint32_t>(lowHits) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(highHits)) << 32);
  };
  crs = bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, cr)),
             _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, cr)));
  lfs = bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lf)),
             _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lf)));
}

__attribute__((target("avx2,bmi,popcnt"))) Piece listWithAvx2(const char* text, std::size_t from,
                                                              std::size_t end, std::size_t chunks,
                                                              std::uint64_t crBefore,
                                                              std::uint32_t* out) {
  const std::size_t to = pieceEnd(from, end, chunks);
  PieceLister lister{out, crBefore};
  const __m256i crs = _mm256_set1_epi8('\r');
  const __m256i lfs = _mm256_set1_epi8('\n');
  const __m256i ctrlZs = _mm256_set1_epi8(kCtrlZ);
  __m256i seen = _mm256_setzero_si256();
  std::uint64_t cr;
  std::uint64_t lf;
  std::size_t chunk = from;
  for (; to - chunk >= kChunk; chunk += kChunk) {
    avx2Masks(text + chunk, crs, lfs, ctrlZs, seen, cr, lf);
    lister.take(chunk, cr, lf);
  }
  if (chunk < to) {
    avx2Masks(text + chunk, crs, lfs, ctrlZs, seen, cr, lf);
    lister.takeLast(chunk, cr, lf, bitsBefore(to, chunk));
  }
  return lister.piece(to, !_mm256_testz_si256(seen, seen) &&
                              std::memchr(text + from, kCtrlZ, to - from) != nullptr);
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
    piece = listWithAvx2(text_.base, listedTo_, text_.end, kPieceChunks, crBefore_, ends_);
  } else
#endif
  {
    piece = listPlain(text_.base, listedTo_, text_.end, kPieceChunks, crBefore_, ends_);
  }
  // With CR ends a LF ends no line: only CR LFs do.
  const bool alike = piece.crLf || (piece.noCr && text_.lineEnds == LineEnds::kAny);
  if (piece.ctrlZ || !alike) {
    left_ = true;
    return false;
  }
  crLf_ = !piece.noCr;
  listedTo_ = piece.to;
  crBefore_ = piece.crAfter;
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
  const std::size_t count = count_;
  if (first == count) return;
  // A run's start is some line's, so its first byte is a byte (take looked).
  const char firstByte = static_cast<char>(start.first);
  std::size_t i = first;
  std::size_t at;
  std::int64_t incoming = 0;
  std::int64_t outgoing = 0;
  // Each line is at least nine characters long: its code lies in it.
  do {
    const std::size_t end = ends[i++];
    const unsigned code = codeBytes(text + end - kEndWidth - 1);
    incoming += code == kIncoming;
    outgoing += code == kOutgoing;
    at = end + 1;
    std::uint64_t rest;
    std::memcpy(&rest, text + at + 1, sizeof rest);
    if (rest != start.rest || text[at] != firstByte) {
      stopped = true;
      break;
    }
  } while (i < count);
  taken.lines += static_cast<std::int64_t>(i - first);
  taken.incoming += incoming;
  taken.outgoing += outgoing;
  taken.lastStart = i - first >= 2 ? ends[i - 2] + std::size_t{1} : lineStart;
  next_ = i;
  lineStart = at;
}

RunLines LineRuns::take(RunStart start) {
  static_assert(FixedColumnFormat::kCodeWidth == 2, "the code is a line's last two characters");
  static_assert(FixedColumnFormat::kStampWidth == 9, "a run's start is a byte and eight more");
  RunLines taken;
  if (left_ || pos_ >= text_.end || !startsRun(text_.base + pos_, start)) return taken;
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
    crBefore_ = 0;
  }
  pos_ = line.next;
}

}  // namespace braxel
