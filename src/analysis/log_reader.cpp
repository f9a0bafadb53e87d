#include "analysis/log_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "analysis/vector_lines.h"

// BRAXEL_PORTABLE_SCAN keeps to plain C++, as on a machine with none of these instructions;
// the tests build it once so that the path stays right.
#if defined(__SSE2__) && !defined(BRAXEL_PORTABLE_SCAN)
#define BRAXEL_HAVE_SSE2_PATH 1
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace braxel {

namespace {

constexpr char kCtrlZ = 26;

// The line ends of a chunk from its CRs and LFs: every LF, and every CR that no LF follows (the
// byte after the chunk is `next`). A CR LF pair is listed once, at its LF.
inline std::uint64_t lineEndsOf(std::uint64_t crs, std::uint64_t lfs, char next) {
  const std::uint64_t lfAfter = (lfs >> 1) | (static_cast<std::uint64_t>(next == '\n') << 63);
  return lfs | (crs & ~lfAfter);
}

// The bits of a chunk's bytes that are part of the block: all, or those below the block's end.
// The bytes past the end are no part of it, be they a block's spare room or a file's slack.
inline std::uint64_t bitsBefore(std::size_t end, std::size_t chunk) {
  return end - chunk < 64 ? (std::uint64_t{1} << (end - chunk)) - 1 : ~std::uint64_t{0};
}

// Bit i is set when chunk[i] is a CR (with kAlsoLf: a line end as lineEndsOf gives them, the
// byte after the chunk being `next`), for the bits of `inBlock` alone.
// REQUIRES: 64 readable bytes.
template <bool kAlsoLf>
std::uint64_t lineEndMask(const char* chunk, char next, std::uint64_t inBlock) {
  std::uint64_t crs = 0;
  std::uint64_t lfs = 0;
#if defined(BRAXEL_HAVE_SSE2_PATH)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * i));
    const auto bits = [&](__m128i of) {
      return static_cast<std::uint64_t>(
                 static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, of))))
             << (16 * i);
    };
    crs |= bits(cr);
    if constexpr (kAlsoLf) lfs |= bits(lf);
  }
#else
  for (int i = 0; i < 64; ++i) {
    crs |= static_cast<std::uint64_t>(chunk[i] == '\r') << i;
    lfs |= static_cast<std::uint64_t>(chunk[i] == '\n') << i;
  }
#endif
  crs &= inBlock;
  return kAlsoLf ? lineEndsOf(crs, lfs & inBlock, next) : crs;
}

// Inline, as the machine's popcount instruction is not in the baseline instruction set.
std::size_t bitCount(std::uint64_t x) {
  x = x - ((x >> 1) & 0x5555555555555555ULL);
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((x * 0x0101010101010101ULL) >> 56);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(BRAXEL_PORTABLE_SCAN)
#define BRAXEL_HAVE_AVX2_PATH 1

// The 64 bits of two 32-byte compares.
__attribute__((target("avx2"))) inline std::uint64_t bitsOf(__m256i lowHits, __m256i highHits) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lowHits)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(highHits)))
          << 32);
}

// One chunk's line ends, added to out[count...]: `inBlock` has the bits of its bytes that are
// the block's, `next` is the byte after it.
template <bool kAlsoLf>
__attribute__((target("avx2,bmi,popcnt"), always_inline)) inline void listChunkWithAvx2(
    const char* buffer, std::size_t chunk, std::uint64_t inBlock, char next, std::uint32_t* out,
    std::size_t& count, __m256i& ctrlZSeen) {
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');
  const __m256i ctrlZ = _mm256_set1_epi8(kCtrlZ);
  // Lent bytes come from memory, not from a block a read has just written: asked for ahead,
  // they are there when the loop comes to them (measured: 8 % less time on a large log). A
  // prefetch never faults, past the block or the file.
  _mm_prefetch(
      reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(buffer) + chunk + 2048),
      _MM_HINT_T0);
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + chunk));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(buffer + chunk + 32));
  ctrlZSeen = _mm256_or_si256(
      ctrlZSeen, _mm256_or_si256(_mm256_cmpeq_epi8(low, ctrlZ), _mm256_cmpeq_epi8(high, ctrlZ)));
  std::uint64_t mask = bitsOf(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr)) & inBlock;
  if constexpr (kAlsoLf) {
    const std::uint64_t lfs = bitsOf(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf));
    mask = lineEndsOf(mask, lfs & inBlock, next);
  }
  const auto found = static_cast<std::size_t>(__builtin_popcountll(mask));
  out[count] = static_cast<std::uint32_t>(chunk + _tzcnt_u64(mask));
  mask = _blsr_u64(mask);
  out[count + 1] = static_cast<std::uint32_t>(chunk + _tzcnt_u64(mask));
  mask = _blsr_u64(mask);
  for (std::size_t i = 2; i < found; ++i) {
    out[count + i] = static_cast<std::uint32_t>(chunk + _tzcnt_u64(mask));
    mask = _blsr_u64(mask);
  }
  count += found;
}

// The block's line ends, 32 bytes to a compare, with the popcount and trailing-zero
// instructions that most machines have; chosen at run time. In the same pass it notes whether a
// Ctrl-Z may be among the bytes, which saves a search of its own in nearly every block (the
// bytes of the last chunk past `end` are looked at too, which at worst costs that search).
template <bool kAlsoLf>
__attribute__((target("avx2,bmi,popcnt"))) std::size_t listWithAvx2(
    const char* buffer, std::size_t from, std::size_t end, std::uint32_t* out, bool& mayHoldCtrlZ) {
  __m256i ctrlZSeen = _mm256_setzero_si256();
  std::size_t count = 0;
  // Whole chunks with a byte after them in the block, then the rest, which past the end has
  // bytes of no account.
  // On the block's 64-byte grid, so that a whole block is never read past its end; the bits
  // before `from` are no part of the list.
  std::size_t chunk = from & ~std::size_t{63};
  std::uint64_t listed = ~std::uint64_t{0} << (from - chunk);
  for (; chunk + 64 < end; chunk += 64) {
    listChunkWithAvx2<kAlsoLf>(buffer, chunk, listed, buffer[chunk + 64], out, count, ctrlZSeen);
    listed = ~std::uint64_t{0};
  }
  if (chunk < end) {
    listChunkWithAvx2<kAlsoLf>(buffer, chunk, bitsBefore(end, chunk) & listed, '\0', out, count,
                               ctrlZSeen);
  }
  mayHoldCtrlZ = !_mm256_testz_si256(ctrlZSeen, ctrlZSeen);
  return count;
}

bool machineHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("popcnt");
}
#endif

}  // namespace

LogReader::LogReader(InputFile& file, std::size_t blockSize, bool wideVectors, LineEnds lineEnds)
    : file_(file),
      blockSize_(std::min(blockSize, kLargestBlock)),
      anyEnd_(lineEnds == LineEnds::kAny),
      storage_(new char[blockSize_ + 3 * kChunk]()),
      buffer_(storage_.get() +
              (kChunk - reinterpret_cast<std::uintptr_t>(storage_.get()) % kChunk) % kChunk),
      lending_(anyEnd_ && file.lendsBytes()),
      block_(buffer_),
      lineEnds_(new std::uint32_t[blockSize_ + kChunk]) {
#if defined(BRAXEL_HAVE_AVX2_PATH)
  static const bool machineHasThem = machineHasAvx2();
  wideVectors_ = wideVectors && machineHasThem;
#else
  wideVectors_ = false;
  (void)wideVectors;
#endif
  carry_.reserve(kMaxLine);
}

bool LogReader::refill(bool listEnds) {
  if (fileEnded_) return false;
  if (lending_) {
    const std::string_view lent = file_.lend(blockSize_);
    block_ = lent.data();
    end_ = lent.size();
  } else {
    end_ = file_.read(buffer_, blockSize_);
    buffer_[end_] = 0;  // no LF past the end: a CR in the last byte ends a line there
  }
  if (end_ == 0) {
    fileEnded_ = true;
    return false;
  }
  bytesRead_ += static_cast<std::int64_t>(end_);
  lineEndCount_ = 0;
  if (listEnds && !listFrom(0)) return false;
  // A stop for the line-feed skip, which only line ends at CR have; the spare room after end_
  // allows it.
  if (!lending_) buffer_[end_] = 0;
  return true;
}

bool LogReader::listFrom(std::size_t from) {
  if (listLineEnds(from) && cutAtCtrlZ(from)) {  // the block may hold a Ctrl-Z, and does
    if (end_ == 0) return false;
    const std::uint32_t* const ends = lineEnds_.get();
    lineEndCount_ =
        static_cast<std::size_t>(std::lower_bound(ends, ends + lineEndCount_, end_) - ends);
  }
  return true;
}

bool LogReader::cutAtCtrlZ(std::size_t from) {
  const void* const z = std::memchr(block_ + from, kCtrlZ, end_ - from);
  if (z == nullptr) return false;
  end_ = static_cast<std::size_t>(static_cast<const char*>(z) - block_);
  fileEnded_ = true;
  endedAtCtrlZ_ = true;
  if (!lending_) buffer_[end_] = 0;
  return true;
}

void LogReader::findCarriedEnd(std::size_t from, std::size_t& stop, std::size_t& next) {
  // With CR ends, a CR first in the block stays in the line when the line's last character so
  // far is a LF; a CR after it is looked at as any other.
  const std::size_t start =
      !anyEnd_ && from < end_ && block_[from] == '\r' && tail_[1] == '\n' ? from + 1 : from;
  FoundLine line;
  if (start < end_ && findLine(textFrom(start), start, line)) {
    stop = line.stop;
    next = line.next;
    return;
  }
  // No end in the block, or a Ctrl-Z before it.
  cutAtCtrlZ(from);
  stop = end_;
  next = end_;
}

std::string_view LogReader::headAt(std::size_t start) const {
  FoundLine line;
  const std::size_t stop = findLine(textFrom(start), start, line) ? line.stop : end_;
  return {block_ + start, std::min(stop - start, kMaxLine)};
}

std::string LogReader::firstLineFrom(std::size_t start) const {
  const std::uint32_t* const crs = lineEnds_.get();
  for (std::size_t i =
           static_cast<std::size_t>(std::lower_bound(crs, crs + lineEndCount_, start) - crs);
       i < lineEndCount_; ++i) {
    const std::size_t at = crs[i];
    if (at > start && buffer_[at - 1] == '\n') continue;
    return std::string(buffer_ + start, std::min(at - start, kMaxLine));
  }
  return {};
}

bool LogReader::listLineEnds(std::size_t from) {
  std::uint32_t* const out = lineEnds_.get();
#if defined(BRAXEL_HAVE_AVX2_PATH)
  if (wideVectors_) {
    bool mayHoldCtrlZ = true;
    lineEndCount_ = anyEnd_ ? listWithAvx2<true>(block_, from, end_, out, mayHoldCtrlZ)
                            : listWithAvx2<false>(block_, from, end_, out, mayHoldCtrlZ);
    return mayHoldCtrlZ;
  }
#endif
  std::size_t count = 0;
  // On the block's grid, as above.
  for (std::size_t chunk = from & ~(kChunk - 1); chunk < end_; chunk += kChunk) {
    const char next = chunk + kChunk < end_ ? block_[chunk + kChunk] : '\0';
    const std::uint64_t inBlock =
        bitsBefore(end_, chunk) & (~std::uint64_t{0} << (from > chunk ? from - chunk : 0));
    std::uint64_t mask = anyEnd_ ? lineEndMask<true>(block_ + chunk, next, inBlock)
                                 : lineEndMask<false>(block_ + chunk, next, inBlock);
    // A chunk of a typical log holds one or two CRs: those two are written whatever the count,
    // without a branch; the rest, if any, one by one.
    // The top bit keeps the operand non-zero, so no branch guards the count; a position taken
    // from an empty mask is past the chunk's CRs and never used.
    const auto position = [chunk](std::uint64_t m) {
      return static_cast<std::uint32_t>(
          chunk + static_cast<std::size_t>(std::countr_zero(m | (std::uint64_t{1} << 63))));
    };
    const std::size_t found = bitCount(mask);
    out[count] = position(mask);
    mask &= mask - 1;
    out[count + 1] = position(mask);
    mask &= mask - 1;
    for (std::size_t i = 2; i < found; ++i) {
      out[count + i] = position(mask);
      mask &= mask - 1;
    }
    count += found;
  }
  lineEndCount_ = count;
  return true;
}

void LogReader::startCarry(const char* bytes, std::size_t size) {
  carry_.clear();
  carryLength_ = 0;
  appendCarry(bytes, size);
}

void LogReader::appendCarry(const char* bytes, std::size_t size) {
  if (size == 0) return;
  if (carry_.size() < kMaxLine) carry_.append(bytes, std::min(size, kMaxLine - carry_.size()));
  tail_[0] = size >= 2 ? bytes[size - 2] : tail_[1];
  tail_[1] = bytes[size - 1];
  carryLength_ += size;
}

void LogReader::resumeFrom(const ReadPosition& position) {
  startOffset_ = position.offset;
  fileEnded_ = endedAtCtrlZ_ = position.ended;
  resumeSkipping_ = position.lineFeedsSkipped;
  resumeCarrying_ = !position.ended && position.partialLength > 0;
  if (!resumeCarrying_) return;
  carry_.assign(position.partialHead, 0, kMaxLine);
  tail_[0] = position.partialTail[0];
  tail_[1] = position.partialTail[1];
  carryLength_ = static_cast<std::size_t>(position.partialLength);
}

ReadPosition LogReader::position() const {
  ReadPosition position;
  position.offset = startOffset_ + bytesRead_;
  position.ended = endedAtCtrlZ_;
  position.lineFeedsSkipped = skippingAtEnd_ && !endedAtCtrlZ_;
  if (heldPartial_) {
    position.partialHead = carry_;
    position.partialTail[0] = tail_[0];
    position.partialTail[1] = tail_[1];
    position.partialLength = static_cast<std::int64_t>(carryLength_);
  }
  return position;
}

const LogLine& LogReader::carriedLine() {
  carried_.head = carry_;
  const std::size_t tailSize = std::min<std::size_t>(carryLength_, 2);
  carried_.direction = std::string_view(tail_ + 2 - tailSize, tailSize);
  return carried_;
}

}  // namespace braxel
