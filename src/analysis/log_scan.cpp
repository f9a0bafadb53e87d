#include "analysis/log_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>

#include "analysis/callsign_entries.h"
#include "analysis/vector_lines.h"
#include "analysis/weekday_tally.h"
#include "base/calendar.h"
#include "core/fixed_column_format.h"

// The counting loop's counters stay scalars in registers: combined into one vector they would
// live in memory, each line's add waiting for the line before's.
#if defined(__GNUC__) && !defined(__clang__)
#define BRAXEL_SCALAR_COUNTERS [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define BRAXEL_SCALAR_COUNTERS
#endif

namespace braxel {

namespace {

bool beginsWith(std::string_view field, std::string_view text) {
  return field.size() >= text.size() && field.compare(0, text.size(), text) == 0;
}

using Format = FixedColumnFormat;

// One callable of several lambdas, each taking what it takes.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// The date field of the lines as the scan goes: its date, and whether it lies in the window
// (which only the callsign tally keeps to). The log is in time order, so most lines carry the
// date of the line before, which costs a compare.
class DateGate {
 public:
  explicit DateGate(const DateWindow& window) : window_(window) {}

  void take(std::string_view head) {
    const std::string_view field = Format::dateField(head);
    if (!(known_ && field.size() == kWidth && std::memcmp(field.data(), current_, kWidth) == 0))
        [[unlikely]] {
      takeNewDate(field);
    }
  }
  // The date of the line last taken, 0 for a field that is no valid date.
  int key() const { return key_; }
  bool admitted() const { return admitted_; }

 private:
  static constexpr std::size_t kWidth = Format::kDateWidth;

  void takeNewDate(std::string_view field) {
    known_ = field.size() == kWidth;
    std::memset(current_, 0, kWidth);
    if (!field.empty()) std::memcpy(current_, field.data(), field.size());
    const std::optional<CalendarDate> date = Format::dateOf(field);
    key_ = date ? dateKey(*date) : 0;
    admitted_ = window_.admits(key_);
  }

  DateWindow window_;
  char current_[kWidth] = {};
  bool known_ = false;
  bool admitted_ = true;
  int key_ = 0;
};

// A line that starts as the line before, up to the end of its hour field, is in the same date
// window and the same hour (FixedColumnFormat::kStampWidth): consecutive lines of a log mostly
// do, and then only their direction and callsign are left to look at. The stamp is its first
// byte and the eight after it.
constexpr std::size_t kStampWidth = Format::kStampWidth;
static_assert(kStampWidth == 1 + sizeof(std::uint64_t), "a stamp is a byte and eight more");

class LineStamp {
 public:
  // Whether `line` starts as the head last taken did.
  bool matches(const LogLine& line) const { return matches(line.head.data(), line.head.size()); }
  bool matches(const BlockLine& line) const { return matches(line.start, line.length); }
  // The same as the one pass compares it.
  RunStart runStart() const { return {first_, rest_}; }
  // Takes the start of `head`, when it is long enough to fix the date and the hour.
  void take(std::string_view head) {
    if (head.size() >= kStampWidth) {
      first_ = static_cast<unsigned char>(head[0]);
      rest_ = rest(head.data());
    } else {
      first_ = kNone;
    }
  }

 private:
  static constexpr unsigned kNone = RunStart::kNone;  // no character: the stamp holds no line
  bool matches(const char* start, std::size_t length) const {
    return length >= kStampWidth && static_cast<unsigned char>(start[0]) == first_ &&
           rest(start) == rest_;
  }
  static std::uint64_t rest(const char* start) {
    std::uint64_t bytes;
    std::memcpy(&bytes, start + 1, sizeof bytes);
    return bytes;
  }
  unsigned first_ = kNone;
  std::uint64_t rest_ = 0;
};

std::string_view headOf(const LogLine& line) { return line.head; }
std::string_view headOf(const BlockLine& line) { return line.head(); }

// The lines of one run, a stretch of lines with the same date and hour, per class; at the end
// of a run they go to the record's day (by kind), and to the prefixes' records. The run is
// changed out of line, so that the counting loop keeps its own state in registers.
class LineRun {
 public:
  LineRun(DateGate& dates, ScanResult& result, const LineClassifier& classes,
          LastDatedRuns* lastDated, CallsignEntryCounts* entries, bool oneDate,
          const ScanOptions* folding, DateKindTotals* dateTotals)
      : oneDate_(oneDate),
        folding_(folding),
        dates_(dates),
        result_(result),
        classCount_(classes.classCount()),
        prefixCount_(classes.prefixes().size()),
        anyClass_(classes.anyClass()),
        lastDated_(lastDated),
        entries_(entries),
        dateTotals_(dateTotals) {}

  template <typename Line>
  bool sameStart(const Line& line) const {
    return stamp_.matches(line);
  }
  RunStart runStart() const { return stamp_.runStart(); }
  std::int64_t* counts() { return counts_.data(); }
  // The classes whose callsigns the tally takes from this run: none outside the window.
  std::uint64_t tallied() const { return tallied_; }
  // The run's part of a callsign entry's key (CallsignEntry::slotOf without the direction).
  std::uint64_t slotBits() const { return CallsignEntry::slotOf(hour_, false); }

  // A line that starts otherwise than the last.
  [[gnu::noinline]] void take(std::string_view head) {
    end();
    stamp_.take(head);
    dates_.take(head);
    tallied_ = dates_.admitted() ? anyClass_ : 0;
    hour_ = hourSlotOf(Format::hourOf(head));
    if (!day_ || dates_.key() != date_) {
      date_ = dates_.key();
      if (!day_ || !oneDate_) {
        if (folding_) keepDates(result_, *folding_);
        day_ = &result_.record.countsOf(recordDate());
        prefixDays_.fill(nullptr);
      }
      if (entries_) entries_->startDate(date_);
      if (dateTotals_) datePlace_ = dateTotals_->placeOf(date_);
    }
  }
  // The run's lines go to their cells.
  void end() {
    if (!day_) return;  // no line yet
    // Without prefixes the classes are the kinds: loops of a known length with no prefix to look
    // at take a run about half the instructions of the general ones (measured: 185 -> 107).
    if (prefixCount_ == 0) {
      endClasses<kKinds>();
    } else {
      endClasses<0>();
    }
  }

 private:
  // kClasses: the number of classes, or 0 for the classifier's own with prefixes.
  template <int kClasses>
  [[gnu::always_inline]] void endClasses() {
    const auto classes = static_cast<std::size_t>(kClasses ? kClasses : classCount_);
    std::int64_t lines = counts_[classes];  // the lines of no connection
    for (std::size_t c = 0; c < classes; ++c) lines += counts_[c];
    if (lines == 0) return;
    day_->addLinesRead(lines);
    const bool dated = lastDated_ && date_ != 0;
    if (dated) ++lastDated_->runs;
    for (std::size_t c = 0; c < classes; ++c) {
      const std::int64_t n = counts_[c];
      if (n == 0) continue;
      const int kind = static_cast<int>(c) & (kKinds - 1);
      day_->add(hour_, kind, n);
      if constexpr (kClasses == 0) {
        for (std::size_t p = 0; p < prefixCount_; ++p) {
          if (!(c >> (2 + p) & 1)) continue;
          DayCounts& prefixDay = prefixDayOf(p);
          prefixDay.add(hour_, kind, n);
          prefixDay.addLinesRead(n);
        }
      }
      if (dateTotals_) dateTotals_->add(datePlace_, kind, n);
      if (dated) {
        lastDated_->lastRun[static_cast<std::size_t>(kind)] = lastDated_->runs;
        lastDated_->date[static_cast<std::size_t>(kind)] = date_;
      }
      counts_[c] = 0;
    }
    counts_[classes] = 0;
  }

  DayCounts& prefixDayOf(std::size_t p) {
    if (!prefixDays_[p]) prefixDays_[p] = &result_.prefixes[p].countsOf(recordDate());
    return *prefixDays_[p];
  }
  // The date the run's lines go to in the records.
  int recordDate() const { return oneDate_ ? 0 : date_; }

  bool oneDate_;
  const ScanOptions* folding_;  // when the records' dates are folded as the scan goes
  DateGate& dates_;
  ScanResult& result_;
  int classCount_;
  std::size_t prefixCount_;
  std::uint64_t anyClass_;
  LastDatedRuns* lastDated_;
  CallsignEntryCounts* entries_;
  DateKindTotals* dateTotals_;
  std::size_t datePlace_ = 0;  // of date_, in dateTotals_
  LineStamp stamp_;
  std::uint64_t tallied_ = 0;
  int hour_ = kOtherHours;
  int date_ = 0;
  DayCounts* day_ = nullptr;  // of date_, in the record
  std::array<DayCounts*, LineClassifier::kMostPrefixes> prefixDays_{};
  // One more than the classes: the lines of no connection.
  std::array<std::int64_t, LineClassifier::kMostClasses + 1> counts_{};
};

// What a scan counts besides the record, chosen once a scan.
enum class Extra { kNothing, kTally, kEntries, kLiveWeekdays };

struct Extras {
  CallsignTally* tally = nullptr;
  CallsignEntryCounts* entries = nullptr;
  WeekdayTally* weekdays = nullptr;
  bool onePass = false;  // ScanOptions::onePass
};

// The counting loop for one kind of scan, fixed at compile time so that no line tests the
// options. The log is in time order, so long runs of lines share their date and hour: the lines
// of a block that start as the line before go through a loop that calls nothing, whose counters
// of its own (two for the four kinds, for a scan without prefixes) stay in registers and go to
// the run's counts when a line starts otherwise.
template <int kClasses, Extra kExtra, typename AfterBlock>
BRAXEL_SCALAR_COUNTERS void countLines(LogReader& reader, const LineClassifier& classes,
                                       const Extras& extras, LineRun& run, AfterBlock& afterBlock) {
  constexpr bool kPrefixes = kClasses == 0;
  constexpr bool kTally = kExtra == Extra::kTally;
  constexpr bool kEntries = kExtra == Extra::kEntries;
  constexpr bool kLiveWeekdays = kExtra == Extra::kLiveWeekdays;
  constexpr bool kRow = kTally || kEntries;
  static_assert(CallsignTally::kWaiting == CallsignEntryCounts::kWaiting, "one row length");
  std::int64_t* const counts = run.counts();
  const int none = classes.classCount();
  // The live weekdays' selection; a scan for no question has none.
  const std::uint64_t first = classes.selectionCount() > 0 ? classes.classesOf(0) : 0;
  std::int64_t linesSeen = 0;  // with live weekdays: a failing lookup shows the dots before
  std::uint64_t* waitingStart = nullptr;
  if constexpr (kTally) waitingStart = extras.tally->prepare();
  if constexpr (kEntries) waitingStart = extras.entries->prepare();
  std::uint64_t* const waitingEnd = waitingStart + (kRow ? CallsignTally::kWaiting : 0);
  std::uint64_t* waiting = waitingStart;  // the next callsign key's place
  const auto flushRow = [&](const std::uint64_t* end) {
    if constexpr (kTally) extras.tally->flush(end);
    if constexpr (kEntries) extras.entries->flush(end);
  };
  // What a line adds besides its class's count; `place` is where the next callsign key goes,
  // which a block's loop keeps in a variable of its own (a register), as it does the run's
  // `tallied` classes and `slot`.
  const auto countExtras = [&](const auto& line, int c, std::uint64_t*& place,
                               std::uint64_t tallied, std::uint64_t slot) {
    // Every line's key is written, and the place moves on for those counted: a branch on the
    // direction would miss as often as not.
    if constexpr (kTally) {
      *place = CallsignTally::keyOf(Format::callsignField(headOf(line)));
      place += tallied >> c & 1;
    }
    if constexpr (kEntries) {
      *place = CallsignEntry::fieldKey(Format::callsignField(headOf(line))) | slot |
               static_cast<std::uint64_t>(c & 1);
      place += c != none;
    }
    if constexpr (kRow) {
      if (place == waitingEnd) [[unlikely]] {
        flushRow(place);
        place = waitingStart;
      }
    }
    if constexpr (kLiveWeekdays) {
      if (first >> c & 1) extras.weekdays->count(headOf(line), linesSeen - 1);
    }
  };
  // A line that starts otherwise than the one before, or one outside a block's loop.
  const auto countLine = [&](const auto& line) {
    if (!run.sameStart(line)) [[unlikely]] {
      // The keys waiting are of the run's date.
      if constexpr (kEntries) {
        flushRow(waiting);
        waiting = waitingStart;
      }
      run.take(headOf(line));
    }
    if constexpr (kLiveWeekdays) ++linesSeen;
    const int c = classes.classOf<kPrefixes>(line, none);
    ++counts[c];
    countExtras(line, c, waiting, run.tallied(), run.slotBits());
  };
  // Without a prefix, a callsign to tally or keep, or a weekday to look at, a block's runs are
  // counted in one pass over its bytes (vector_lines.h), which tells their kinds apart; the
  // lines it leaves are counted one by one, and what it leaves of the block, the reader hands
  // over as below.
  const auto countText = [&](const BlockText& text) {
    LineRuns pass(text);
    TakenLines taken{text.start, 0, text.start};
    for (;;) {
      const RunLines alike = pass.take(run.runStart());
      if (alike.lines > 0) {
        counts[kindOf(false, false)] += alike.incoming - alike.incomingGb7;
        counts[kindOf(true, false)] += alike.outgoing - alike.outgoingGb7;
        counts[kindOf(false, true)] += alike.incomingGb7;
        counts[kindOf(true, true)] += alike.outgoingGb7;
        counts[none] += alike.lines - alike.incoming - alike.outgoing;
        taken.lines += alike.lines;
        taken.lastStart = alike.lastStart;
      }
      FoundLine line;
      if (pass.leftToReader() || !pass.current(line)) break;
      const std::size_t start = pass.position();
      countLine(BlockLine{text.base + start, line.stop - start});
      ++taken.lines;
      taken.lastStart = start;
      pass.skip(line);
    }
    taken.next = pass.position();
    return taken;
  };
  const auto countBlock = [&]<typename Lines>(const Lines& lines) requires(
      !std::is_same_v<Lines, BlockText>) {
    if constexpr (std::is_same_v<Lines, BlockLines>) {
      const std::size_t count = lines.count();
      std::size_t pos = lines.start();
      std::size_t i = 0;
      while (i < count) {
        const std::size_t runFrom = i;
        std::uint64_t connections = 0, mailboxes = 0;
        std::uint64_t* place = waiting;
        const std::uint64_t tallied = run.tallied();
        const std::uint64_t slot = run.slotBits();
        for (; i < count; ++i) {
          const BlockLine line = lines.line(pos, lines.endOf(i));
          if (!run.sameStart(line)) [[unlikely]] {
            break;
          }
          pos = lines.endOf(i) + 1;
          if constexpr (kLiveWeekdays) ++linesSeen;
          if constexpr (kClasses == kKinds) {
            // The lines in and out, each in a half of one number, and those of the
            // mailboxes in another: fewer operations and registers than a class's
            // compares. A block's lines are fewer than 2^31, so no half overflows. With a
            // callsign key to write, the mailbox is read from it; what countExtras does
            // follows from the line's kind, with no class of no connection to hold.
            const unsigned code = Format::codeAtEnd(line.start, line.length);
            // The direction, in the one number alone: fewer values to keep at once.
            const std::uint64_t inOut = static_cast<std::uint64_t>(code == Format::kIncomingCode) |
                                        static_cast<std::uint64_t>(code == Format::kOutgoingCode)
                                            << 32;
            connections += inOut;
            std::uint64_t gb7 = 0;
            if constexpr (kTally) {
              const std::uint64_t key = CallsignTally::keyOf(Format::callsignField(line.head()));
              *place = key;
              gb7 = Format::fieldBeginsWithGb7(key);
            } else if constexpr (kEntries) {
              const std::uint64_t key = CallsignEntry::fieldKey(Format::callsignField(line.head()));
              *place = key | slot | inOut >> 32;
              gb7 = Format::fieldBeginsWithGb7(key >> CallsignEntry::kBytesShift);
            } else {
              gb7 = Format::beginsWithGb7(line.head());
            }
            mailboxes += inOut & (0 - gb7);
            const std::uint64_t out = inOut >> 32;
            const std::uint64_t connection = (inOut | out) & 1;
            if constexpr (kTally) place += tallied >> (out | gb7 << 1) & connection;
            if constexpr (kEntries) place += connection;
            if constexpr (kRow) {
              if (place == waitingEnd) [[unlikely]] {
                flushRow(place);
                place = waitingStart;
              }
            }
            if constexpr (kLiveWeekdays) {
              if (first >> (out | gb7 << 1) & connection) {
                extras.weekdays->count(line.head(), linesSeen - 1);
              }
            }
          } else {
            const int c = classes.classOf<kPrefixes>(line, none);
            ++counts[c];
            countExtras(line, c, place, tallied, slot);
          }
        }
        waiting = place;
        if constexpr (kClasses == kKinds) {
          constexpr std::uint64_t kLow = 0xFFFFFFFF;
          const auto runLines = static_cast<std::int64_t>(i - runFrom);
          const auto in = static_cast<std::int64_t>(connections & kLow);
          const auto out = static_cast<std::int64_t>(connections >> 32);
          const auto inGb7 = static_cast<std::int64_t>(mailboxes & kLow);
          const auto outGb7 = static_cast<std::int64_t>(mailboxes >> 32);
          counts[kindOf(false, false)] += in - inGb7;
          counts[kindOf(true, false)] += out - outGb7;
          counts[kindOf(false, true)] += inGb7;
          counts[kindOf(true, true)] += outGb7;
          counts[none] += runLines - in - out;
        }
        if (i == count) break;
        countLine(lines.line(pos, lines.endOf(i)));
        pos = lines.endOf(i) + 1;
        ++i;
      }
    } else {
      countLine(lines);
    }
  };
  if constexpr (kClasses == kKinds && kExtra == Extra::kNothing) {
    if (extras.onePass) {
      reader.forEachLine(Overloaded{countText, countBlock}, afterBlock);
    } else {
      reader.forEachLine(countBlock, afterBlock);
    }
  } else {
    reader.forEachLine(countBlock, afterBlock);
  }
  run.end();
  if constexpr (kRow) flushRow(waiting);
}

template <Extra kExtra, typename AfterBlock>
void countWithExtra(LogReader& reader, const LineClassifier& classes, const Extras& extras,
                    LineRun& run, AfterBlock& afterBlock) {
  if (classes.prefixes().empty()) {
    countLines<kKinds, kExtra>(reader, classes, extras, run, afterBlock);
  } else {
    countLines<0, kExtra>(reader, classes, extras, run, afterBlock);
  }
}

template <typename AfterBlock>
void countAll(LogReader& reader, const LineClassifier& classes, const Extras& extras, LineRun& run,
              AfterBlock& afterBlock) {
  if (extras.weekdays) {
    countWithExtra<Extra::kLiveWeekdays>(reader, classes, extras, run, afterBlock);
  } else if (extras.tally) {
    countWithExtra<Extra::kTally>(reader, classes, extras, run, afterBlock);
  } else if (extras.entries) {
    countWithExtra<Extra::kEntries>(reader, classes, extras, run, afterBlock);
  } else {
    countWithExtra<Extra::kNothing>(reader, classes, extras, run, afterBlock);
  }
}

// A file of no bytes: what a log holds past its end.
class NoBytes : public InputFile {
 public:
  std::size_t read(char*, std::size_t) override { return 0; }
};

// The scan of scanLog, or with `position` of scanOn (`hold`) and finishScan.
ScanResult scanFrom(InputFile& file, const LineClassifier& classes, const ScanOptions& options,
                    ReadPosition* position, bool hold) {
  LogReader reader(file, options.blockSize, true, options.lineEnds);
  if (position) reader.resumeFrom(*position);
  if (hold) reader.holdPartialLine();
  ScanResult result;
  result.prefixes.resize(classes.prefixes().size());
  for (CountRecord& prefix : result.prefixes) prefix.markCallsignsNotKept();
  std::optional<CallsignEntryCounts> entries;
  if (options.callsignEntries) {
    entries.emplace(result.record);
  } else {
    result.record.markCallsignsNotKept();
  }
  Extras extras;
  extras.onePass = options.onePass;
  extras.weekdays = options.weekdays;
  if (!extras.weekdays && options.callsigns) {
    extras.tally = options.callsignsInto ? options.callsignsInto : &result.callsigns;
  }
  if (!extras.weekdays && !extras.tally && entries) extras.entries = &*entries;
  DateGate dates(options.dates);
  LineRun run(dates, result, classes, options.lastDated, extras.entries, options.oneDate,
              options.datesKept == DatesKept::kEvery ? nullptr : &options, options.dateTotals);
  const auto afterBlock = [&](std::int64_t linesSoFar) {
    if (options.weekdays) {
      options.weekdays->endBlock(linesSoFar, !reader.blockWasFull());
    } else if (options.progress) {
      options.progress(linesSoFar);
    }
  };
  countAll(reader, classes, extras, run, afterBlock);
  if (entries) entries->finish();
  result.read.linesRead = reader.linesRead();
  result.read.endedAtCtrlZ = reader.endedAtCtrlZ();
  result.read.firstLine = reader.firstLine();
  result.read.lastDateField = Format::dateField(reader.lastLine());
  if (position) *position = reader.position();
  return result;
}

}  // namespace

LineClassifier::LineClassifier(const std::vector<Selection>& selections) {
  for (const Selection& s : selections) {
    if (s.calls == CallsignSet::kPrefix &&
        std::find(prefixes_.begin(), prefixes_.end(), s.prefix) == prefixes_.end()) {
      prefixes_.push_back(s.prefix);
    }
  }
  prefixes_.resize(std::min<std::size_t>(prefixes_.size(), kMostPrefixes));
  classCount_ = kKinds << prefixes_.size();
  for (const Selection& s : selections) {
    const bool incoming = !s.direction.both && s.direction.code == kIncoming.code;
    const bool outgoing = !s.direction.both && s.direction.code == kOutgoing.code;
    const auto prefix = std::find(prefixes_.begin(), prefixes_.end(), s.prefix) - prefixes_.begin();
    std::uint64_t mask = 0;
    for (int c = 0; c < classCount_; ++c) {
      const bool out = c & 1;
      const bool gb7 = c & 2;
      bool takes = s.direction.both || (incoming && !out) || (outgoing && out);
      switch (s.calls) {
        case CallsignSet::kAll:
          break;
        case CallsignSet::kGb7:
          takes = takes && gb7;
          break;
        case CallsignSet::kNonGb7:
          takes = takes && !gb7;
          break;
        case CallsignSet::kPrefix:
          takes = takes && prefix < static_cast<std::ptrdiff_t>(prefixes_.size()) &&
                  (c >> (2 + prefix) & 1);
          break;
      }
      if (takes) mask |= std::uint64_t{1} << c;
    }
    masks_.push_back(mask);
    anyClass_ |= mask;
  }
}

int LineClassifier::prefixBits(std::string_view head) const {
  const std::string_view callsign = Format::callsignField(head);
  int bits = 0;
  for (std::size_t p = 0; p < prefixes_.size(); ++p) {
    if (beginsWith(callsign, prefixes_[p])) bits |= 4 << p;
  }
  return bits;
}

int dateKey(const CalendarDate& date) { return date.year * 10000 + date.month * 100 + date.day; }
CalendarDate dateOfKey(int key) { return {key / 10000, key / 100 % 100, key % 100}; }

std::string dateFieldOf(int key) {
  const int digits[] = {key / 10000 % 100, key / 100 % 100, key % 100};
  std::string field;
  for (int two : digits) {
    field += static_cast<char>('0' + two / 10);
    field += static_cast<char>('0' + two % 10);
  }
  return field;
}

void ReadFacts::add(const ReadFacts& later) {
  if (later.linesRead > 0) {
    if (linesRead == 0) firstLine = later.firstLine;
    lastDateField = later.lastDateField;
  }
  linesRead += later.linesRead;
  endedAtCtrlZ = later.endedAtCtrlZ;
}

int LastDatedRuns::lastDateOf(unsigned kinds) const {
  std::int64_t last = 0;
  int at = 0;
  for (std::size_t k = 0; k < lastRun.size(); ++k) {
    if ((kinds >> k & 1) && lastRun[k] > last) {
      last = lastRun[k];
      at = date[k];
    }
  }
  return at;
}

ScanResult scanLog(InputFile& file, const LineClassifier& classes, const ScanOptions& options) {
  return scanFrom(file, classes, options, nullptr, false);
}

ScanResult scanOn(InputFile& file, const LineClassifier& classes, const ScanOptions& options,
                  ReadPosition& position) {
  return scanFrom(file, classes, options, &position, true);
}

ScanResult finishScan(const LineClassifier& classes, const ScanOptions& options,
                      ReadPosition& position) {
  NoBytes end;
  return scanFrom(end, classes, options, &position, false);
}

void addScan(ScanResult& whole, const ScanResult& part) {
  whole.read.add(part.read);
  whole.record.add(part.record);
  if (whole.prefixes.size() < part.prefixes.size()) whole.prefixes.resize(part.prefixes.size());
  for (std::size_t p = 0; p < part.prefixes.size(); ++p) whole.prefixes[p].add(part.prefixes[p]);
  whole.callsigns.addAll(part.callsigns);
}

namespace {

// Folds the dates of `record` as `kept` asks, within `window`.
void foldRecord(CountRecord& record, DatesKept kept, const DateWindow& window) {
  const auto read = [&](const CountRecord::Day& day) {
    return day.date != 0 && window.admits(day.date) && day.counts.linesRead() != 0;
  };
  const auto weekdayOf = [kept](int date) {
    return kept == DatesKept::kPeriod ? 0 : isoWeekday(dateOfKey(date));
  };
  // The last date read, and the first of each weekday.
  int last = 0;
  std::array<int, 8> first{};
  for (const CountRecord::Day& day : record.days()) {
    if (!read(day)) continue;
    last = day.date;
    int& firstOfWeekday = first[static_cast<std::size_t>(weekdayOf(day.date))];
    if (firstOfWeekday == 0) firstOfWeekday = day.date;
  }
  record.foldDays([&](const CountRecord::Day& day) {
    if (!window.admits(day.date)) return CountRecord::kDropped;
    if (day.date == 0 || day.date == last) return day.date;
    // A date of no line read holds no connection line either, but for one made otherwise.
    if (day.counts.linesRead() == 0 && day.counts.connections() == 0) return CountRecord::kDropped;
    const int to = first[static_cast<std::size_t>(weekdayOf(day.date))];
    return to != 0 && to <= day.date ? to : day.date;
  });
}

}  // namespace

void keepDates(ScanResult& scan, const ScanOptions& options) {
  if (options.datesKept == DatesKept::kEvery) return;
  if (scan.record.days().size() >= kMostFoldedDates) {
    foldRecord(scan.record, options.datesKept, options.dates);
  }
  for (CountRecord& prefix : scan.prefixes) {
    if (prefix.days().size() >= kMostFoldedDates) {
      foldRecord(prefix, options.datesKept, options.dates);
    }
  }
}

int WeekdayCache::weekdayOf(int key) {
  const auto known = known_.find(key);
  if (known != known_.end()) return known->second;
  const int weekday = source_.weekdayOf(dateFieldOf(key));
  known_.emplace(key, weekday);
  return weekday;
}

}  // namespace braxel
