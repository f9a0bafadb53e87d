#include "analysis/log_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "analysis/vector_lines.h"
#include "analysis/weekday_tally.h"
#include "base/calendar.h"
#include "core/fixed_column_format.h"
#include "platform/errors.h"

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

// The date field of the lines as the scan goes: whether the current line lies in the window,
// its date, and the earliest and latest valid dates of the lines read. The log is in time
// order, so most lines carry the date of the line before, which costs a compare.
class DateGate {
 public:
  explicit DateGate(const DateWindow& window) : window_(window) {}

  bool admits(std::string_view head) {
    const std::string_view field = Format::dateField(head);
    if (!(known_ && field.size() == kWidth && std::memcmp(field.data(), current_, kWidth) == 0))
        [[unlikely]] {
      takeNewDate(field);
    }
    return admitted_;
  }
  // The date of the line last admitted, 0 for a field that is no valid date.
  int key() const { return key_; }
  const char* field() const { return current_; }
  int earliest() const { return earliest_; }
  int latest() const { return latest_; }

 private:
  static constexpr std::size_t kWidth = Format::kDateWidth;

  void takeNewDate(std::string_view field) {
    known_ = field.size() == kWidth;
    std::memset(current_, 0, kWidth);
    if (!field.empty()) std::memcpy(current_, field.data(), field.size());
    const std::optional<CalendarDate> date = Format::dateOf(field);
    key_ = date ? dateKey(*date) : 0;
    admitted_ = !window_.limited || (date && key_ >= window_.from && key_ <= window_.to);
    if (date && admitted_) {
      earliest_ = earliest_ == 0 || key_ < earliest_ ? key_ : earliest_;
      latest_ = key_ > latest_ ? key_ : latest_;
    }
  }

  DateWindow window_;
  char current_[kWidth] = {};
  bool known_ = false;
  bool admitted_ = true;
  int key_ = 0;
  int earliest_ = 0;
  int latest_ = 0;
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
// of a run they go to the cells of its hour and its date. The run is changed out of line, so
// that the counting loop keeps its own state in registers.
class LineRun {
 public:
  LineRun(DateGate& dates, ScanResult& result) : dates_(dates), result_(result) {}

  template <typename Line>
  bool sameStart(const Line& line) const {
    return stamp_.matches(line);
  }
  bool admitted() const { return admitted_; }
  RunStart runStart() const { return stamp_.runStart(); }
  std::int64_t* counts() { return counts_.data(); }

  // A line that starts otherwise than the last.
  [[gnu::noinline]] void take(std::string_view head) {
    end();
    stamp_.take(head);
    admitted_ = dates_.admits(head);
    if (!admitted_) return;
    started_ = true;
    const auto hour = static_cast<unsigned>(Format::hourOf(head));
    hour_ = hour < 24 ? hour : 24;
    if (result_.dateDetail != DateDetail::kNone) date_ = dateAt(dates_.key(), dates_.field());
    if (result_.dateDetail == DateDetail::kDatesAndWeekHours && dates_.key() != weekdayKey_) {
      weekdayKey_ = dates_.key();
      weekday_ = weekdayKey_ == 0 ? 0 : isoWeekday(dateOfKey(weekdayKey_));
    }
  }
  // The run's lines go to their cells.
  void end() {
    if (!started_) return;  // no line yet
    const auto classes = static_cast<std::size_t>(result_.classes);
    std::int64_t* hours = &result_.hourCells[hour_ * classes];
    std::int64_t* date = nullptr;
    std::int64_t* weekHour = nullptr;
    if (result_.dateDetail != DateDetail::kNone) {
      date = &result_.dateCells[date_ * result_.cellsPerDate()];
      if (result_.dateDetail == DateDetail::kDatesAndWeekHours && weekday_ != 0) {
        weekHour =
            &result_.weekHourCells[(static_cast<std::size_t>(weekday_ - 1) * ScanResult::kHourBins +
                                    hour_) *
                                   classes];
      }
    }
    const bool dated = date && result_.dates[date_] != 0;
    if (dated) ++result_.runs;
    for (std::size_t c = 0; c < classes; ++c) {
      if (counts_[c] == 0) continue;
      hours[c] += counts_[c];
      if (date) date[c] += counts_[c];
      if (weekHour) weekHour[c] += counts_[c];
      if (dated) {
        result_.lastDatedRun[c] = result_.runs;
        result_.lastDatedRunDate[c] = date_;
      }
      counts_[c] = 0;
    }
  }

 private:
  std::size_t dateAt(int key, const char* field) {
    // Most runs are of the date of the run before.
    if (!result_.dates.empty() && result_.dates[date_] == key) return date_;
    const auto [at, added] = result_.dateIndex.tryEmplace(key, result_.dates.size());
    if (added) {
      result_.dates.push_back(key);
      std::array<char, Format::kDateWidth> f{};
      if (key != 0) std::memcpy(f.data(), field, f.size());
      result_.dateFields.push_back(f);
      result_.dateCells.resize(result_.dateCells.size() + result_.cellsPerDate());
    }
    return at;
  }

  DateGate& dates_;
  ScanResult& result_;
  LineStamp stamp_;
  bool admitted_ = true;
  bool started_ = false;
  std::size_t hour_ = 24;
  std::size_t date_ = 0;
  int weekdayKey_ = -1;  // the date whose weekday_ is known
  int weekday_ = 0;
  // One more than the classes: the lines that no class takes.
  std::array<std::int64_t, LineClassifier::kMostClasses + 1> counts_{};
};

// The counting loop for one kind of scan, fixed at compile time so that no line tests the
// options. The log is in time order, so long runs of lines share their date and hour: the lines
// of a block that start as the line before go through a loop that calls nothing, whose counters
// of its own (one a class, for the few classes of a scan without prefixes) stay in registers and
// go to the run's counts when a line starts otherwise.
template <int kClasses, bool kCallsignTest, bool kCallsigns, bool kLiveWeekdays,
          typename AfterBlock>
BRAXEL_SCALAR_COUNTERS void countLines(LogReader& reader, const LineClassifier& classes,
                                       WeekdayTally* weekdays, CallsignTally* callsigns,
                                       LineRun& run, AfterBlock& afterBlock, bool onePass) {
  constexpr bool kPrefixes = kClasses == 0;
  std::int64_t* const counts = run.counts();
  const int none = classes.classCount();
  const std::uint64_t counted = classes.anyClass();
  const std::uint64_t first = classes.classesOf(0);
  bool admitted = run.admitted();
  std::int64_t linesSeen = 0;  // with live weekdays: a failing lookup shows the dots before
  std::uint64_t* const waitingStart = kCallsigns ? callsigns->prepare() : nullptr;
  std::uint64_t* const waitingEnd = waitingStart + (kCallsigns ? CallsignTally::kWaiting : 0);
  std::uint64_t* waiting = waitingStart;  // the next callsign key's place
  // What a line adds besides its class's count; `place` is where the next callsign key goes,
  // which a block's loop keeps in a variable of its own (a register).
  const auto countExtras = [&](const auto& line, int c, std::uint64_t*& place) {
    if constexpr (kCallsigns) {
      // Every line's key is written, and the place moves on for those counted: a branch on
      // the direction would miss as often as not.
      *place = CallsignTally::keyOf(Format::callsignField(headOf(line)));
      place += counted >> c & 1;
      if (place == waitingEnd) [[unlikely]] {
        callsigns->flush(place);
        place = waitingStart;
      }
    }
    if constexpr (kLiveWeekdays) {
      if (first >> c & 1) weekdays->count(headOf(line), linesSeen - 1);
    }
  };
  // A line that starts otherwise than the one before, or one outside a block's loop.
  const auto countLine = [&](const auto& line) {
    if (!run.sameStart(line)) [[unlikely]] {
      run.take(headOf(line));
      admitted = run.admitted();
    }
    if constexpr (kLiveWeekdays) ++linesSeen;
    if (!admitted) return;
    const int c = classes.classOf<kCallsignTest, kPrefixes>(line, none);
    ++counts[c];
    countExtras(line, c, waiting);
  };
  // Without a callsign or weekday to look at, a block's runs are counted in one pass over its
  // bytes (vector_lines.h); the lines it leaves are counted one by one, and what it leaves of
  // the block, the reader hands over as below.
  const int incomingClass = classes.classOf<false, false>(Format::kIncomingCode, {}, none);
  const int outgoingClass = classes.classOf<false, false>(Format::kOutgoingCode, {}, none);
  const auto countText = [&](const BlockText& text) {
    LineRuns pass(text);
    TakenLines taken{text.start, 0, text.start};
    for (;;) {
      const RunLines alike = pass.take(run.runStart());
      if (alike.lines > 0) {
        if (admitted) {
          counts[incomingClass] += alike.incoming;
          counts[outgoingClass] += alike.outgoing;
        }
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
        std::int64_t n0 = 0, n1 = 0, n2 = 0, n3 = 0;
        std::uint64_t* place = waiting;
        for (; i < count; ++i) {
          const BlockLine line = lines.line(pos, lines.endOf(i));
          if (!run.sameStart(line)) [[unlikely]] {
            break;
          }
          pos = lines.endOf(i) + 1;
          if constexpr (kLiveWeekdays) ++linesSeen;
          if (!admitted) continue;
          const int c = classes.classOf<kCallsignTest, kPrefixes>(line, none);
          if constexpr (kClasses == 0) {
            ++counts[c];
          } else {
            n0 += c == 0;
            n1 += c == 1;
            if constexpr (kClasses == 4) {
              n2 += c == 2;
              n3 += c == 3;
            }
          }
          countExtras(line, c, place);
        }
        waiting = place;
        if constexpr (kClasses != 0) {
          counts[0] += n0;
          counts[1] += n1;
          counts[2] += n2;
          counts[3] += n3;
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
  if constexpr (kClasses == 2 && !kCallsignTest && !kCallsigns && !kLiveWeekdays) {
    if (onePass) {
      reader.forEachLine(Overloaded{countText, countBlock}, afterBlock);
    } else {
      reader.forEachLine(countBlock, afterBlock);
    }
  } else {
    reader.forEachLine(countBlock, afterBlock);
  }
  run.end();
  if constexpr (kCallsigns) callsigns->flush(waiting);
}

template <int kClasses, bool kCallsignTest, typename AfterBlock>
void countWithClasses(LogReader& reader, const LineClassifier& classes, WeekdayTally* weekdays,
                      CallsignTally* callsigns, LineRun& run, AfterBlock& afterBlock,
                      bool onePass) {
  if (weekdays) {
    countLines<kClasses, kCallsignTest, false, true>(reader, classes, weekdays, callsigns, run,
                                                     afterBlock, onePass);
  } else if (callsigns) {
    countLines<kClasses, kCallsignTest, true, false>(reader, classes, weekdays, callsigns, run,
                                                     afterBlock, onePass);
  } else {
    countLines<kClasses, kCallsignTest, false, false>(reader, classes, weekdays, callsigns, run,
                                                      afterBlock, onePass);
  }
}

template <typename AfterBlock>
void countAll(LogReader& reader, const LineClassifier& classes, WeekdayTally* weekdays,
              CallsignTally* callsigns, LineRun& run, AfterBlock& afterBlock, bool onePass) {
  if (!classes.testsCallsign()) {
    countWithClasses<2, false>(reader, classes, weekdays, callsigns, run, afterBlock, onePass);
  } else if (classes.classCount() == 4) {
    countWithClasses<4, true>(reader, classes, weekdays, callsigns, run, afterBlock, onePass);
  } else {
    countWithClasses<0, true>(reader, classes, weekdays, callsigns, run, afterBlock, onePass);
  }
}

}  // namespace

LineClassifier::LineClassifier(const std::vector<Selection>& selections) {
  for (const Selection& s : selections) {
    if (s.calls == CallsignSet::kPrefix &&
        std::find(prefixes_.begin(), prefixes_.end(), s.prefix) == prefixes_.end()) {
      prefixes_.push_back(s.prefix);
    }
    if (s.calls != CallsignSet::kAll) testsCallsign_ = true;
  }
  prefixes_.resize(std::min<std::size_t>(prefixes_.size(), kMostPrefixes));
  // Without a callsign test a line's class is its direction alone.
  classCount_ = testsCallsign_ ? 4 << prefixes_.size() : 2;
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

ScanResult scanLog(InputFile& file, const LineClassifier& classes, const ScanOptions& options) {
  LogReader reader(file, options.blockSize, true, options.lineEnds);
  DateGate dates(options.dates);
  const auto progress = [&](std::int64_t linesSoFar) {
    if (options.progress) options.progress(linesSoFar);
  };
  ScanResult result;
  result.classes = classes.classCount();
  result.hourCells.assign(ScanResult::kHourBins * static_cast<std::size_t>(result.classes), 0);
  result.dateDetail = options.dateDetail;
  if (options.dateDetail == DateDetail::kDatesAndWeekHours) {
    result.weekHourCells.assign(
        7 * ScanResult::kHourBins * static_cast<std::size_t>(result.classes), 0);
  }
  LineRun run(dates, result);
  CallsignTally* const callsigns = !options.callsigns      ? nullptr
                                   : options.callsignsInto ? options.callsignsInto
                                                           : &result.callsigns;
  if (!options.liveWeekdays) {
    countAll(reader, classes, nullptr, callsigns, run, progress, options.onePass);
  } else {
    // The weekday lookups may run beside the scan; the progress of a block waits for its
    // lookups.
    WeekdayTally weekdays(*options.liveWeekdays, options.weekdayMemory, progress,
                          options.lookupThread);
    const auto afterBlock = [&](std::int64_t linesSoFar) {
      weekdays.endBlock(linesSoFar, !reader.blockWasFull());
    };
    try {
      countAll(reader, classes, &weekdays, callsigns, run, afterBlock, options.onePass);
    } catch (const FatalError&) {
      weekdays.settleBeforeScanFailure();
      throw;
    }
    weekdays.finish();
    result.dayCounts = weekdays.dayCounts();
    result.weekdays = weekdays.memory();
  }
  result.earliestDate = dates.earliest();
  result.latestDate = dates.latest();
  result.linesRead = reader.linesRead();
  result.endedAtCtrlZ = reader.endedAtCtrlZ();
  result.firstLine = reader.firstLine();
  result.lastDateField = Format::dateField(reader.lastLine());
  return result;
}

void addScan(ScanResult& whole, const ScanResult& part) {
  if (whole.classes == 0) {
    whole.classes = part.classes;
    whole.dateDetail = part.dateDetail;
    whole.hourCells.assign(part.hourCells.size(), 0);
    whole.weekHourCells.assign(part.weekHourCells.size(), 0);
  }
  for (std::size_t i = 0; i < whole.weekHourCells.size() && i < part.weekHourCells.size(); ++i) {
    whole.weekHourCells[i] += part.weekHourCells[i];
  }
  for (std::size_t i = 0; i < whole.hourCells.size() && i < part.hourCells.size(); ++i) {
    whole.hourCells[i] += part.hourCells[i];
  }
  const std::size_t perDate = whole.cellsPerDate();
  for (std::size_t d = 0; d < part.dates.size(); ++d) {
    const auto [at, added] = whole.dateIndex.tryEmplace(part.dates[d], whole.dates.size());
    if (added) {
      whole.dates.push_back(part.dates[d]);
      whole.dateFields.push_back(part.dateFields[d]);
      whole.dateCells.resize(whole.dateCells.size() + perDate);
    }
    std::int64_t* to = &whole.dateCells[at * perDate];
    const std::int64_t* from = &part.dateCells[d * perDate];
    for (std::size_t i = 0; i < perDate; ++i) to[i] += from[i];
  }
  for (std::size_t c = 0; c < whole.lastDatedRun.size(); ++c) {
    if (part.lastDatedRun[c] == 0) continue;
    whole.lastDatedRun[c] = whole.runs + part.lastDatedRun[c];
    whole.lastDatedRunDate[c] = whole.dateIndex.at(part.dates[part.lastDatedRunDate[c]]);
  }
  whole.runs += part.runs;
  whole.callsigns.addAll(part.callsigns);
  for (std::size_t day = 1; day < whole.dayCounts.size(); ++day) {
    whole.dayCounts[day] += part.dayCounts[day];
  }
  if (part.linesRead > 0) {
    if (whole.linesRead == 0) whole.firstLine = part.firstLine;
    whole.lastDateField = part.lastDateField;
  }
  whole.linesRead += part.linesRead;
  if (part.earliestDate != 0 &&
      (whole.earliestDate == 0 || part.earliestDate < whole.earliestDate)) {
    whole.earliestDate = part.earliestDate;
  }
  whole.latestDate = std::max(whole.latestDate, part.latestDate);
  whole.endedAtCtrlZ = part.endedAtCtrlZ;
}

std::optional<std::size_t> ScanResult::lastDatedRunOf(std::uint64_t mask) const {
  std::int64_t last = 0;
  std::size_t date = 0;
  for (std::size_t c = 0; c < lastDatedRun.size(); ++c) {
    if ((mask >> c & 1) && lastDatedRun[c] > last) {
      last = lastDatedRun[c];
      date = lastDatedRunDate[c];
    }
  }
  if (last == 0) return std::nullopt;
  return date;
}

std::int64_t ScanResult::linesOfDate(std::size_t d, std::uint64_t mask) const {
  const auto n = static_cast<std::size_t>(classes);
  const std::int64_t* cells = &dateCells[d * n];
  std::int64_t lines = 0;
  for (std::size_t c = 0; c < n; ++c) {
    if (mask >> c & 1) lines += cells[c];
  }
  return lines;
}

int WeekdayCache::weekdayOf(int key, std::string_view field) {
  const auto known = known_.find(key);
  if (known != known_.end()) return known->second;
  const int weekday = source_.weekdayOf(field);
  known_.emplace(key, weekday);
  return weekday;
}

std::int64_t totalOf(const ScanResult& scan, const LineClassifier& classes, std::size_t s) {
  const std::uint64_t mask = classes.classesOf(s);
  std::int64_t total = 0;
  const auto n = static_cast<std::size_t>(scan.classes);
  for (std::size_t i = 0; i < scan.hourCells.size(); ++i) {
    if (mask >> (i % n) & 1) total += scan.hourCells[i];
  }
  return total;
}

BinCounts liveWeekdayCounts(const ScanResult& scan, const LineClassifier& classes) {
  BinCounts counts(Axis::kWeekdays);
  for (std::size_t day = 1; day < scan.dayCounts.size(); ++day) {
    counts.bins[day - 1] = scan.dayCounts[day];
  }
  counts.total = totalOf(scan, classes, 0);
  counts.setPeak();
  return counts;
}

BinCounts countsOn(const ScanResult& scan, const LineClassifier& classes, std::size_t s, Axis axis,
                   const std::optional<DaySpan>& span, WeekdayCache* weekdays) {
  return std::move(countsOn(scan, classes, std::vector<std::size_t>{s}, axis, span, weekdays)[0]);
}

std::vector<BinCounts> countsOn(const ScanResult& scan, const LineClassifier& classes,
                                const std::vector<std::size_t>& selections, Axis axis,
                                const std::optional<DaySpan>& span, WeekdayCache* weekdays) {
  const auto n = static_cast<std::size_t>(scan.classes);
  std::vector<BinCounts> all;
  std::vector<std::uint64_t> masks;
  std::uint64_t any = 0;  // the classes of every selection
  for (std::size_t s : selections) {
    all.emplace_back(axis, span);
    all.back().total = totalOf(scan, classes, s);
    masks.push_back(classes.classesOf(s));
    any |= masks.back();
  }
  // The lines of each class per bin first, then each selection's classes summed: a date is
  // looked at once, whatever the number of selections.
  const auto bins = static_cast<std::size_t>(binCount(axis, span));
  std::vector<std::int64_t> classBins(bins * n, 0);
  const auto add = [&](const std::int64_t* cells, std::size_t bin) {
    for (std::size_t c = 0; c < n; ++c) classBins[bin * n + c] += cells[c];
  };
  const AxisRules& rules = rulesOf(axis);
  if (rules.count == AxisCount::kHours) {
    for (std::size_t hour = 0; hour < 24; ++hour) add(&scan.hourCells[hour * n], hour);
  } else if (rules.count == AxisCount::kWeekHours) {
    for (std::size_t day = 0; day < 7 && !scan.weekHourCells.empty(); ++day) {
      for (std::size_t hour = 0; hour < 24; ++hour) {
        add(&scan.weekHourCells[(day * ScanResult::kHourBins + hour) * n], day * 24 + hour);
      }
    }
  } else {
    // A date none of the selections counts is not looked at, nor its weekday looked up.
    for (std::size_t d = 0; d < scan.dates.size(); ++d) {
      if (scan.dates[d] == 0) continue;  // counted in the total only
      if (scan.linesOfDate(d, any) == 0) continue;
      const CalendarDate date = dateOfKey(scan.dates[d]);
      int weekday = 0;
      if (rules.byWeekday) {
        weekday = weekdays ? weekdays->weekdayOf(scan.dates[d],
                                                 std::string_view(scan.dateFields[d].data(),
                                                                  scan.dateFields[d].size()))
                           : isoWeekday(date);
      }
      const int bin = binOf(axis, date, 0, weekday, span);
      if (bin >= 0) add(&scan.dateCells[d * n], static_cast<std::size_t>(bin));
    }
  }
  for (std::size_t i = 0; i < selections.size(); ++i) {
    for (std::size_t c = 0; c < n; ++c) {
      if (!(masks[i] >> c & 1)) continue;
      for (std::size_t bin = 0; bin < bins; ++bin) all[i].bins[bin] += classBins[bin * n + c];
    }
  }
  for (BinCounts& counts : all) counts.setPeak();
  return all;
}

}  // namespace braxel
