#include "analysis/latest_connection.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/fixed_column_format.h"
#include "platform/break_flag.h"
#include "platform/errors.h"

namespace braxel {

namespace {

constexpr char kCtrlZ = 26;
// What the pass looks at of a line: its date, its time of day and its callsign field.
constexpr std::size_t kHeadUsed =
    FixedColumnFormat::kCallsignColumn + FixedColumnFormat::kCallsignWidth;
constexpr std::size_t kTimeEnd = FixedColumnFormat::kTimeColumn + FixedColumnFormat::kTimeWidth;
constexpr std::size_t kReadSize = 64 * 1024;

// Bit i for each of the `size` (at most 64) bytes at `p` that is a CR, a LF or a Ctrl-Z.
std::uint64_t endsIn(const char* p, std::size_t size) {
#if defined(__SSE2__)
  if (size == 64) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i ctrlZ = _mm_set1_epi8(kCtrlZ);
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m128i ends =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
                       _mm_cmpeq_epi8(bytes, ctrlZ));
      mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(ends)))
              << (16 * i);
    }
    return mask;
  }
#endif
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < size; ++i) {
    mask |= std::uint64_t{p[i] == '\r' || p[i] == '\n' || p[i] == kCtrlZ} << i;
  }
  return mask;
}

// The first CR, LF or Ctrl-Z in [p, end), or end.
const char* firstEnd(const char* p, const char* end) {
  for (; end - p >= 64; p += 64) {
    if (const std::uint64_t ends = endsIn(p, 64); ends != 0) return p + std::countr_zero(ends);
  }
  while (p < end && *p != '\r' && *p != '\n' && *p != kCtrlZ) ++p;
  return p;
}

// hh:mm:ss at `t` as the digits' 24 bits hhmmss (binary-coded decimal, which orders as the
// times do), or -1 when it is no time of day: eight bytes looked at together, as every line's
// time is.
[[gnu::always_inline]] inline std::int64_t timeOfDayAt(const char* t) {
  std::uint64_t bytes;
  std::memcpy(&bytes, t, sizeof bytes);
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
  // Bytes 0, 1, 3, 4, 6 and 7 digits (a digit plus 6 stays below 0x40), 2 and 5 colons.
  constexpr std::uint64_t kDigitHighs = 0xF0F000F0F000F0F0;
  constexpr std::uint64_t kDigitPattern = 0x3030003030003030;
  constexpr std::uint64_t kColons = 0x00003A00003A0000;
  constexpr std::uint64_t kColonBytes = 0x0000FF0000FF0000;
  if ((bytes & kDigitHighs) != kDigitPattern ||
      ((bytes + 0x0606000606000606) & kDigitHighs) != kDigitPattern ||
      (bytes & kColonBytes) != kColons) {
    return -1;
  }
  const auto digit = [bytes](int at) { return static_cast<std::int64_t>(bytes >> (8 * at) & 15); };
  const std::int64_t hours = digit(0) << 4 | digit(1);
  if (hours > 0x23 || digit(3) > 5 || digit(6) > 5) return -1;
  return hours << 16 | digit(3) << 12 | digit(4) << 8 | digit(6) << 4 | digit(7);
}

// The latest line of each class among the lines of bytes given piece by piece as they come.
// Any CR or LF ends a line: a CR LF pair ends one and an empty one, which holds no connection,
// so the lines that hold one are those of the count. A Ctrl-Z ends the log.
class LineTimes {
 public:
  LineTimes(const LineClassifier& classes, const DateWindow& window)
      : classes_(classes),
        window_(window),
        none_(classes.classCount()),
        counted_(classes.anyClass()),
        testsPrefixes_(!classes.prefixes().empty()) {}

  // Takes the next `size` bytes; false once a Ctrl-Z has ended the log (nothing after it is
  // looked at).
  bool take(const char* p, std::size_t size) {
    if (ended_) return false;
    return testsPrefixes_ ? takeLines<true>(p, size) : takeLines<false>(p, size);
  }
  // The log ends: a line that runs on is its last.
  void finish() {
    static constexpr char kLineEnd = '\n';
    if (runLength_ > 0) take(&kLineEnd, 1);
    ended_ = true;
  }
  // Whether the bytes taken end inside a line.
  bool inLine() const { return runLength_ > 0; }
  bool endedAtCtrlZ() const { return endedAtCtrlZ_; }
  const LatestConnections::Latest& latest() const { return latest_; }

 private:
  // Part of a line that goes on past the bytes given: its head and its last two characters.
  void carry(const char* p, const char* stop) {
    const auto size = static_cast<std::size_t>(stop - p);
    if (head_.size() < kHeadUsed) head_.append(p, std::min(size, kHeadUsed - head_.size()));
    if (size >= 2) {
      tail_[0] = stop[-2];
      tail_[1] = stop[-1];
    } else if (size == 1) {
      tail_[0] = tail_[1];
      tail_[1] = stop[-1];
    }
    runLength_ += size;
  }
  template <bool kPrefixes>
  bool takeLines(const char* p, std::size_t size) {
    // The loop's state in locals of its own, which its stores to `latest` cannot change.
    const LineClassifier& classes = classes_;
    const int none = none_;
    const std::uint64_t counted = counted_;
    std::uint64_t dateWord = dateWord_;
    int key = dateKey_;
    std::int64_t* const latest = latest_.data();
    const auto takeLine = [&](const char* head, std::size_t headSize, const char* direction) {
      const std::uint16_t code = static_cast<std::uint16_t>(
          static_cast<unsigned char>(direction[0]) << 8 | static_cast<unsigned char>(direction[1]));
      const int c = classes.template classOf<kPrefixes>(code, {head, headSize}, none);
      if (c == none || !(counted >> c & 1)) return;
      // The log is in time order: most lines carry the date of the line before.
      std::uint64_t word;
      std::memcpy(&word, head, sizeof word);
      word &= kDateBytes;
      if (word != dateWord) [[unlikely]] {
        dateWord = word;
        key = dateKeyOf(head);
      }
      if (key == 0) return;
      const std::int64_t time = timeOfDayAt(head + FixedColumnFormat::kTimeColumn);
      if (time < 0) return;
      const std::int64_t stamp = std::int64_t{key} << 24 | time;
      latest[c] = std::max(latest[c], stamp);
    };
    const char* const end = p + size;
    const char* start = p;          // of the line that the next end ends
    bool carried = runLength_ > 0;  // that line began in bytes given before
    bool going = true;
    for (const char* chunk = p; going && chunk < end; chunk += 64) {
      const auto length = static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - chunk, 64));
      for (std::uint64_t ends = endsIn(chunk, length); ends != 0; ends &= ends - 1) {
        const char* stop = chunk + std::countr_zero(ends);
        const auto lineLength = static_cast<std::size_t>(stop - start);
        if (carried) [[unlikely]] {
          carry(start, stop);
          if (head_.size() >= kTimeEnd) takeLine(head_.data(), head_.size(), tail_);
          head_.clear();
          runLength_ = 0;
          carried = false;
        } else if (lineLength >= kTimeEnd) {
          takeLine(start, std::min(lineLength, kHeadUsed), stop - 2);
        }
        start = stop + 1;
        if (*stop == kCtrlZ) [[unlikely]] {
          ended_ = true;
          endedAtCtrlZ_ = true;
          going = false;
          break;
        }
      }
    }
    if (going && start < end) carry(start, end);
    dateWord_ = dateWord;
    dateKey_ = key;
    return going;
  }

  // The date of the line at `head`, 0 when it is no valid date or lies outside the window.
  int dateKeyOf(const char* head) const {
    const std::optional<CalendarDate> date =
        FixedColumnFormat::dateOf({head, FixedColumnFormat::kDateWidth});
    const int key = date ? dateKey(*date) : 0;
    if (window_.limited && (key < window_.from || key > window_.to)) return 0;
    return key;
  }

  // The date field's bytes of a line's first eight, as the loop loads them.
  static constexpr std::uint64_t kDateBytes =
      std::endian::native == std::endian::little ? 0x0000FFFFFFFFFFFF : 0xFFFFFFFFFFFF0000;

  const LineClassifier& classes_;
  DateWindow window_;
  int none_;
  std::uint64_t counted_;
  bool testsPrefixes_;
  bool ended_ = false;
  bool endedAtCtrlZ_ = false;
  std::string head_;
  char tail_[2] = {0, 0};
  std::size_t runLength_ = 0;
  // The date field of the last line looked at, as the loop loads it (none has all its bytes
  // set), and its date.
  std::uint64_t dateWord_ = ~std::uint64_t{0};
  int dateKey_ = 0;
  LatestConnections::Latest latest_{};
};

// The next bytes of `file`, lent where it lends them, else read into `buffer`.
std::string_view nextBytes(InputFile& file, std::vector<char>& buffer) {
  if (file.lendsBytes()) return file.lend(kReadSize);
  buffer.resize(kReadSize);
  return {buffer.data(), file.read(buffer.data(), buffer.size())};
}

struct Piece {
  LatestConnections::Latest latest{};
  bool endedAtCtrlZ = false;
};

// The lines of a regular file of `size` bytes that start in [from, to): it is read from the
// byte before `from`, which tells whether a line starts there, and on past `to` to the end of
// the line that runs over it.
Piece readPiece(LogSource& log, std::int64_t size, std::int64_t from, std::int64_t to,
                const LatestConnections& into) {
  const std::int64_t begin = from > 0 ? from - 1 : 0;
  const std::unique_ptr<InputFile> file = log.range(begin, size - begin);
  LineTimes times(into.classes(), into.window());
  std::vector<char> buffer;
  std::int64_t at = begin;      // the offset of the next byte read
  bool beforeStart = from > 0;  // the first line start not yet found
  bool pastEnd = false;         // only the line that runs over `to` is left
  for (;;) {
    if (breakRequested()) throw ProgramEnd{};
    const std::string_view bytes = nextBytes(*file, buffer);
    if (bytes.empty()) break;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    const std::int64_t offset = at;
    at += static_cast<std::int64_t>(bytes.size());
    if (beforeStart) {
      // A line of this piece starts after a line end before `to` - 1; none past a long line.
      const char* limit = end - std::max<std::int64_t>(at - (to - 1), 0);
      const char* stop = firstEnd(p, std::max(limit, p));
      if (stop == end) continue;
      if (stop >= limit) return {};
      if (*stop == kCtrlZ) return {{}, true};
      p = stop + 1;
      beforeStart = false;
    }
    if (!pastEnd) {
      const std::int64_t here = offset + (p - bytes.data());
      const auto mine = static_cast<std::size_t>(std::min<std::int64_t>(end - p, to - here));
      if (!times.take(p, mine)) break;
      p += mine;
      if (p == end) continue;
      pastEnd = true;
      if (!times.inLine()) break;
    }
    const char* stop = firstEnd(p, end);
    times.take(p, static_cast<std::size_t>(stop - p) + (stop < end ? 1 : 0));
    if (stop < end || !times.inLine()) break;
  }
  if (!beforeStart) times.finish();
  return {times.latest(), times.endedAtCtrlZ()};
}

// The lines of a whole regular file of `size` bytes, read in as many pieces as there are
// threads, up to `threads`, each of `pieceBytes` at least; the first Ctrl-Z ends it. A piece a
// thread, each read in one go: a mapped file's pages come in blocks that a new reader may find
// partly mapped before its start, which only one reader over all of them lets go of, so the
// memory that readers leave is bounded by the threads, not by the size of the file.
LatestConnections::Latest readFile(LogSource& log, std::int64_t size, int threads,
                                   const ThreadStarter& start, std::int64_t pieceBytes,
                                   const LatestConnections& into) {
  const auto count = static_cast<std::size_t>(
      std::clamp<std::int64_t>(size / pieceBytes, 1, std::max(threads, 1)));
  const auto used = static_cast<int>(count);
  std::vector<Piece> pieces(count);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex errorMutex;
  runOnThreads(
      used,
      [&] {
        for (std::size_t i; !failed && (i = next++) < count;) {
          const auto piece = static_cast<std::int64_t>(i);
          const auto n = static_cast<std::int64_t>(count);
          try {
            pieces[i] = readPiece(log, size, size * piece / n, size * (piece + 1) / n, into);
          } catch (...) {
            const std::lock_guard<std::mutex> lock(errorMutex);
            if (!error) error = std::current_exception();
            failed = true;
          }
        }
      },
      start);
  if (error) std::rethrow_exception(error);
  LatestConnections::Latest latest{};
  for (const Piece& piece : pieces) {
    for (std::size_t c = 0; c < latest.size(); ++c)
      latest[c] = std::max(latest[c], piece.latest[c]);
    if (piece.endedAtCtrlZ) break;
  }
  return latest;
}

// A log's stream whose bytes also go to the pass as they are read.
class WatchedStream : public InputFile {
 public:
  WatchedStream(std::unique_ptr<InputFile> stream, LatestConnections& into)
      : stream_(std::move(stream)), into_(into), times_(into.classes(), into.window()) {}
  ~WatchedStream() override { end(); }

  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = stream_->read(buffer, size);
    if (n == 0) {
      end();
    } else {
      times_.take(buffer, n);
    }
    return n;
  }
  bool lendsBytes() const override { return stream_->lendsBytes(); }
  std::string_view lend(std::size_t size) override {
    const std::string_view bytes = stream_->lend(size);
    if (bytes.empty()) {
      end();
    } else {
      times_.take(bytes.data(), bytes.size());
    }
    return bytes;
  }

 private:
  void end() {
    if (ended_) return;
    ended_ = true;
    times_.finish();
    into_.add(times_.latest());
  }

  std::unique_ptr<InputFile> stream_;
  LatestConnections& into_;
  LineTimes times_;
  bool ended_ = false;
};

// A log whose lines also go to the pass: see LatestConnections::watch.
class WatchedLog : public LogSource {
 public:
  WatchedLog(std::unique_ptr<LogSource> log, LatestConnections& into, int threads,
             ThreadStarter start, std::int64_t pieceBytes)
      : log_(std::move(log)),
        into_(into),
        threads_(threads),
        start_(std::move(start)),
        pieceBytes_(pieceBytes) {}

  const std::string& name() const override { return log_->name(); }
  FileIdentity identity() const override { return log_->identity(); }
  std::unique_ptr<InputFile> stream() override {
    read_ = true;  // its lines are taken as they are read
    return std::make_unique<WatchedStream>(log_->stream(), into_);
  }
  std::int64_t size() const override { return log_->size(); }
  bool prepareRanges(const RangeReading& how) override { return log_->prepareRanges(how); }
  std::unique_ptr<InputFile> range(std::int64_t offset, std::int64_t size) override {
    return log_->range(offset, size);
  }
  void checkWhole() override {
    if (!read_) {
      read_ = true;
      into_.add(readFile(*log_, log_->size(), threads_, start_, pieceBytes_, into_));
    }
    log_->checkWhole();
  }

 private:
  std::unique_ptr<LogSource> log_;
  LatestConnections& into_;
  int threads_;
  ThreadStarter start_;
  std::int64_t pieceBytes_;
  bool read_ = false;
};

}  // namespace

LatestConnections::LatestConnections(const LineClassifier& classes, const DateWindow& window)
    : classes_(classes), window_(window) {}

std::unique_ptr<LogSource> LatestConnections::watch(std::unique_ptr<LogSource> log, int threads,
                                                    const ThreadStarter& start,
                                                    std::int64_t pieceBytes) {
  return std::make_unique<WatchedLog>(std::move(log), *this, threads, start,
                                      std::max<std::int64_t>(pieceBytes, 1));
}

void LatestConnections::add(const Latest& found) {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t c = 0; c < latest_.size(); ++c) latest_[c] = std::max(latest_[c], found[c]);
}

std::optional<LineTime> LatestConnections::latestOf(std::size_t s) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t classes = classes_.classesOf(s);
  std::int64_t latest = 0;
  for (std::size_t c = 0; c < latest_.size(); ++c) {
    if (classes >> c & 1) latest = std::max(latest, latest_[c]);
  }
  if (latest == 0) return std::nullopt;
  const auto date = static_cast<int>(latest >> 24);
  const auto digit = [latest](int at) { return static_cast<int>(latest >> (4 * at) & 15); };
  return LineTime{dateOfKey(date),
                  {digit(5) * 10 + digit(4), digit(3) * 10 + digit(2), digit(1) * 10 + digit(0)}};
}

}  // namespace braxel
