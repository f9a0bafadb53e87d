#include "analysis/log_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#include "analysis/weekday_tally.h"
#include "base/calendar.h"
#include "base/fields.h"
#include "core/log_columns.h"
#include "platform/errors.h"

namespace braxel {

namespace {

bool beginsWith(std::string_view field, std::string_view text) {
  return field.size() >= text.size() && field.compare(0, text.size(), text) == 0;
}

// What one scan counted: the lines that pass the filters, and on the hours axis those per hour,
// the last bin taking those whose hour is outside 0 to 23.
struct LineTally {
  std::int64_t counted = 0;
  std::array<std::int64_t, 25> hourBins{};
};

// The date field of the lines as the scan goes: whether the current line lies in the window,
// and the earliest and latest valid dates of the lines read. The log is in time order, so most
// lines carry the date of the line before, which costs a compare.
class DateGate {
 public:
  explicit DateGate(const DateWindow& window) : window_(window) {}

  bool admits(std::string_view head) {
    if (!(known_ && head.size() >= kDateWidth &&
          std::memcmp(head.data(), current_, kDateWidth) == 0)) [[unlikely]] {
      takeNewDate(head);
    }
    return admitted_;
  }
  int earliest() const { return earliest_; }
  int latest() const { return latest_; }

 private:
  void takeNewDate(std::string_view head) {
    known_ = head.size() >= kDateWidth;
    if (known_) std::memcpy(current_, head.data(), kDateWidth);
    const std::optional<CalendarDate> date =
        parseLogDate(head.substr(0, std::min(head.size(), kDateWidth)));
    const int key = date ? dateKey(*date) : 0;
    admitted_ = !window_.limited || (date && key >= window_.from && key <= window_.to);
    if (date && admitted_) {
      earliest_ = earliest_ == 0 || key < earliest_ ? key : earliest_;
      latest_ = key > latest_ ? key : latest_;
    }
  }

  DateWindow window_;
  char current_[kDateWidth] = {};
  bool known_ = false;
  bool admitted_ = true;
  int earliest_ = 0;
  int latest_ = 0;
};

// The first characters of a line that fix its date and its hour: consecutive lines of a log
// mostly share them, and a line that starts as the line before is in the same date window and
// the same hour, so only its direction and callsign are left to look at.
constexpr std::size_t kStampWidth = 9;

class LineStamp {
 public:
  // Whether `line` starts as the head last taken did.
  bool matches(const LogLine& line) const { return matches(line.head.data(), line.head.size()); }
  bool matches(const BlockLine& line) const { return matches(line.start, line.length); }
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
  static constexpr unsigned kNone = 256;  // no character: the stamp holds no line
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

// What the counting loop knows of the last line that fixed the date and the hour: whether the
// date gate admitted it and, on the hours axis, the run of passing lines in its hour. It is
// kept apart from the loop's counter and changed out of line, so that the loop keeps the
// counter in a register: a line like the one before costs no store.
template <bool kHours, bool kDates>
class LineRun {
 public:
  LineRun(DateGate& dates, LineTally& tally) : dates_(dates), tally_(tally) {}

  template <typename Line>
  bool sameStart(const Line& line) const {
    return stamp_.matches(line);
  }
  bool admitted() const { return admitted_; }

  // A line that starts otherwise than the last; `passed` lines passed before it.
  [[gnu::noinline]] void take(std::string_view head, std::int64_t passed) {
    stamp_.take(head);
    if constexpr (kDates) {
      admitted_ = dates_.admits(head);
      if (!admitted_) return;
    }
    if constexpr (kHours) {
      const auto hour = static_cast<unsigned>(hourOfLine(head));
      const unsigned bin = hour < 24 ? hour : 24;
      if (bin != runHour_) endRun(passed);
      runHour_ = bin;
    }
  }
  // The passing lines since the run began go to its hour's bin.
  void endRun(std::int64_t passed) {
    tally_.hourBins[runHour_] += passed - runStart_;
    runStart_ = passed;
  }

 private:
  DateGate& dates_;
  LineTally& tally_;
  LineStamp stamp_;
  bool admitted_ = true;
  unsigned runHour_ = 24;
  std::int64_t runStart_ = 0;  // the lines passed before the run began
};

// The counting loop for one axis and filter, fixed at compile time so that no line tests the
// settings. The log is in time order, so long runs of lines share their date and hour: a line
// that starts as the line before is only tested for its direction and callsign, and on the
// hours axis the passing lines of a run are added to their bin when the hour changes.
template <bool kHours, bool kBothDirections, bool kCallsignTest, bool kDates, typename AfterBlock>
LineTally countLines(LogReader& reader, const LineFilter& filter, WeekdayTally* weekdays,
                     DateGate& dates, AfterBlock& afterBlock) {
  LineTally tally;
  LineRun<kHours, kDates> run(dates, tally);
  std::int64_t passed = 0;     // the lines that passed the filters
  std::int64_t linesSeen = 0;  // on the days axis: a failing lookup shows the dots before its line
  // A line whose date and hour are those of the run it is in.
  const auto countInRun = [&](const auto& line, std::int64_t& passedSoFar, std::int64_t& seen) {
    if constexpr (!kHours) ++seen;
    if (kDates && !run.admitted()) return;
    const bool passes = filter.passesAs<kBothDirections, kCallsignTest>(line);
    passedSoFar += passes;
    if constexpr (!kHours) {
      if (passes) weekdays->count(headOf(line), seen - 1);
    }
  };
  const auto countLine = [&](const auto& line, std::int64_t& passedSoFar, std::int64_t& seen) {
    if (!run.sameStart(line)) [[unlikely]] {
      run.take(headOf(line), passedSoFar);
    }
    countInRun(line, passedSoFar, seen);
  };
  reader.forEachLine(
      [&](const auto& lines) {
        if constexpr (std::is_same_v<std::decay_t<decltype(lines)>, BlockLines>) {
          // The lines that start as the one before go through a loop that calls nothing, whose
          // counter of its own stays in a register; a line that starts otherwise leaves it.
          const std::size_t count = lines.count();
          std::size_t pos = lines.start();
          std::size_t i = 0;
          while (i < count) {
            std::int64_t passedInRun = 0;
            for (; i < count; ++i) {
              const BlockLine line = lines.line(pos, lines.endOf(i));
              if (!run.sameStart(line)) [[unlikely]] {
                break;
              }
              pos = lines.endOf(i) + 1;
              countInRun(line, passedInRun, linesSeen);
            }
            passed += passedInRun;
            if (i == count) break;
            countLine(lines.line(pos, lines.endOf(i)), passed, linesSeen);
            pos = lines.endOf(i) + 1;
            ++i;
          }
        } else {
          countLine(lines, passed, linesSeen);
        }
      },
      afterBlock);
  if constexpr (kHours) run.endRun(passed);  // every passing line has a bin
  tally.counted = passed;
  return tally;
}

template <bool kHours, bool kDates, typename AfterBlock>
LineTally countWithDates(LogReader& reader, const LineFilter& filter, WeekdayTally* weekdays,
                         DateGate& dates, AfterBlock& afterBlock) {
  if (filter.bothDirections()) {
    return filter.testsCallsign()
               ? countLines<kHours, true, true, kDates>(reader, filter, weekdays, dates, afterBlock)
               : countLines<kHours, true, false, kDates>(reader, filter, weekdays, dates,
                                                         afterBlock);
  }
  return filter.testsCallsign()
             ? countLines<kHours, false, true, kDates>(reader, filter, weekdays, dates, afterBlock)
             : countLines<kHours, false, false, kDates>(reader, filter, weekdays, dates,
                                                        afterBlock);
}

template <bool kHours, typename AfterBlock>
LineTally countOnAxis(LogReader& reader, const LineFilter& filter, WeekdayTally* weekdays,
                      DateGate& dates, bool watchDates, AfterBlock& afterBlock) {
  return watchDates ? countWithDates<kHours, true>(reader, filter, weekdays, dates, afterBlock)
                    : countWithDates<kHours, false>(reader, filter, weekdays, dates, afterBlock);
}

}  // namespace

LineFilter::LineFilter(const Settings& settings)
    : bothDirections_(settings.bothDirections),
      wantedCode_(directionCodeOf(settings.directionCode)),
      onlyGb7_(settings.callsignSelection == kGb7Callsigns),
      notGb7_(settings.callsignSelection == kNonGb7Callsigns),
      prefixTest_(settings.specifiedCallsign),
      callsignTest_(onlyGb7_ || notGb7_ || prefixTest_),
      prefix_(settings.callsignSelection) {}

bool LineFilter::passesCallsign(std::string_view head) const {
  const std::string_view callsign = head.size() > kCallsignColumn
                                        ? head.substr(kCallsignColumn, kCallsignWidth)
                                        : std::string_view();
  const bool gb7 = beginsWith(callsign, "GB7");
  if (onlyGb7_ && !gb7) return false;
  if (notGb7_ && gb7) return false;
  return !prefixTest_ || beginsWith(callsign, prefix_);
}

int dateKey(const CalendarDate& date) { return date.year * 10000 + date.month * 100 + date.day; }

int hourOfUnusualLine(std::string_view head) {
  const std::string_view field =
      head.size() > kHourColumn ? head.substr(kHourColumn, 2) : std::string_view();
  return roundHalfEven(takeNumberField(field)).value_or(0);
}

ScanResult scanLog(InputFile& file, const LineFilter& filter, const ScanOptions& options) {
  LogReader reader(file, options.blockSize, true, options.lineEnds);
  DateGate dates(options.dates);
  const bool watchDates = options.dates.track || options.dates.limited;
  const auto progress = [&](std::int64_t linesSoFar) {
    if (options.progress) options.progress(linesSoFar);
  };
  ScanResult result;
  LineTally tally;
  if (options.hours) {
    tally = countOnAxis<true>(reader, filter, nullptr, dates, watchDates, progress);
  } else {
    // The weekday lookups may run beside the scan; the progress of a block waits for its
    // lookups.
    WeekdayTally weekdays(*options.weekdays, options.weekdayMemory, progress, options.lookupThread);
    const auto afterBlock = [&](std::int64_t linesSoFar) {
      weekdays.endBlock(linesSoFar, !reader.blockWasFull());
    };
    try {
      tally = countOnAxis<false>(reader, filter, &weekdays, dates, watchDates, afterBlock);
    } catch (const FatalError&) {
      weekdays.settleBeforeScanFailure();
      throw;
    }
    weekdays.finish();
    result.dayCounts = weekdays.dayCounts();
    result.weekdays = weekdays.memory();
  }
  std::copy_n(tally.hourBins.begin(), result.hourCounts.size(), result.hourCounts.begin());
  result.total = tally.counted;
  result.earliestDate = dates.earliest();
  result.latestDate = dates.latest();
  result.linesRead = reader.linesRead();
  result.endedAtCtrlZ = reader.endedAtCtrlZ();
  result.firstLine = reader.firstLine();
  result.lastDateField = std::string_view(reader.lastLine()).substr(0, kDateWidth);
  setPeak(result, options.hours);
  return result;
}

void addScan(ScanResult& whole, const ScanResult& part) {
  for (std::size_t hour = 0; hour < whole.hourCounts.size(); ++hour) {
    whole.hourCounts[hour] += part.hourCounts[hour];
  }
  for (std::size_t day = 1; day < whole.dayCounts.size(); ++day) {
    whole.dayCounts[day] += part.dayCounts[day];
  }
  whole.total += part.total;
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

void setPeak(ScanResult& result, bool hours) {
  result.peak = 0;
  if (hours) {
    for (std::int64_t count : result.hourCounts) result.peak = std::max(result.peak, count);
  } else {
    for (std::size_t day = 1; day < result.dayCounts.size(); ++day) {
      result.peak = std::max(result.peak, result.dayCounts[day]);
    }
  }
}

}  // namespace braxel
