#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "analysis/callsign_tally.h"
#include "analysis/date_index.h"
#include "analysis/log_reader.h"
#include "analysis/weekday_lookup.h"
#include "core/bin_counts.h"
#include "core/fixed_column_format.h"
#include "core/selection.h"

namespace braxel {

// Sorts the lines into classes by what the selections ask of them: the direction code (CI or
// CO), whether the callsign begins with GB7, and whether it begins with each prefix asked. A
// selection is then a set of classes, so a line is looked at once whatever the number of
// series.
class LineClassifier {
 public:
  static constexpr int kMostPrefixes = 4;
  static constexpr int kMostClasses = 4 << kMostPrefixes;

  // REQUIRES: at most kMostPrefixes different prefixes among `selections`.
  explicit LineClassifier(const std::vector<Selection>& selections);

  int classCount() const { return classCount_; }
  std::size_t selectionCount() const { return masks_.size(); }
  // The classes of selection `s`, bit c for class c.
  std::uint64_t classesOf(std::size_t s) const { return masks_[s]; }
  // The classes that some selection counts.
  std::uint64_t anyClass() const { return anyClass_; }
  bool testsCallsign() const { return testsCallsign_; }

  // The class of a line whose direction code (FixedColumnFormat) is `code`, or classCount() for
  // a line that no class takes. The callsign is looked at only with kCallsignTest, its prefixes
  // only with kPrefixes as well.
  template <bool kCallsignTest, bool kPrefixes = true>
  [[gnu::always_inline]] int classOf(unsigned code, std::string_view head, int none) const {
    // Without a branch on the direction: CI and CO lines come in no predictable order.
    const int in = code == FixedColumnFormat::kIncomingCode;
    const int out = code == FixedColumnFormat::kOutgoingCode;
    int c = out;
    if constexpr (kCallsignTest) {
      c |= FixedColumnFormat::beginsWithGb7(head) << 1 | (kPrefixes ? prefixBits(head) : 0);
    }
    const int taken = -(in | out);
    return (c & taken) | (none & ~taken);
  }
  template <bool kCallsignTest, bool kPrefixes = true>
  [[gnu::always_inline]] int classOf(const LogLine& line, int none) const {
    return classOf<kCallsignTest, kPrefixes>(FixedColumnFormat::codeOf(line.direction), line.head,
                                             none);
  }
  template <bool kCallsignTest, bool kPrefixes = true>
  [[gnu::always_inline]] int classOf(const BlockLine& line, int none) const {
    return classOf<kCallsignTest, kPrefixes>(FixedColumnFormat::codeAtEnd(line.start, line.length),
                                             line.head(), none);
  }

 private:
  static_assert(FixedColumnFormat::kCodeWidth <= 2, "the log reader keeps a line's last two");
  int prefixBits(std::string_view head) const;

  std::vector<std::string> prefixes_;
  std::vector<std::uint64_t> masks_;
  std::uint64_t anyClass_ = 0;
  int classCount_ = 4;
  bool testsCallsign_ = false;
};

// A calendar date as one number, yyyymmdd, which orders as the dates do; and back.
int dateKey(const CalendarDate& date);
CalendarDate dateOfKey(int key);

// Which lines a scan reads by their date field (yyyymmdd numbers as dateKey gives them).
struct DateWindow {
  bool limited = false;  // read only lines whose date field is a valid date in [from, to]
  int from = 0;
  int to = 99991231;
};

// What a scan keeps besides the counts per hour: the counts per date, and besides them per hour
// of the week (its weekday by calendar arithmetic, as the report mode takes it).
enum class DateDetail { kNone, kDates, kDatesAndWeekHours };

// What one scan of a log counted, per class of line (see LineClassifier): per hour, and as
// asked per date, in the order the dates first came. Scans of the parts of a log, or of several
// logs, add up with addScan.
struct ScanResult {
  static constexpr int kHourBins = 25;  // the last for hours outside 0 to 23

  int classes = 0;
  std::vector<std::int64_t> hourCells;  // [hour][class]
  // Per date, [class]: date 0 takes the lines whose date field is no valid date.
  DateDetail dateDetail = DateDetail::kNone;
  std::vector<int> dates;  // yyyymmdd, 0 for no valid date
  std::vector<std::array<char, FixedColumnFormat::kDateWidth>> dateFields;  // as the log has it
  std::vector<std::int64_t> dateCells;
  DateIndex dateIndex;
  // With kDatesAndWeekHours: [weekday - 1][hour][class], the lines of a valid date.
  std::vector<std::int64_t> weekHourCells;
  CallsignTally callsigns;  // of the lines some selection counts, when asked

  std::int64_t linesRead = 0;
  std::string firstLine;      // the head of the first line; empty when there was none
  std::string lastDateField;  // the date field of the last line
  // The earliest and the latest valid date of the lines read in the window, 0 when none.
  int earliestDate = 0;
  int latestDate = 0;
  bool endedAtCtrlZ = false;  // a Ctrl-Z ended the file before its physical end

  // With live weekdays (ScanOptions): the lines of the first selection per weekday (1 = Monday
  // ... 7 = Sunday; 0 holds none), and what the next scan starts from.
  std::array<std::int64_t, 8> dayCounts{};
  WeekdayMemory weekdays;

  // With dates: for each class, the last run of its lines that had a valid date (numbered from
  // 1, 0 for none) and that date's index.
  std::int64_t runs = 0;
  std::array<std::int64_t, LineClassifier::kMostClasses> lastDatedRun{};
  std::array<std::size_t, LineClassifier::kMostClasses> lastDatedRunDate{};

  // The index of the date of the last line with a valid date among the classes of `mask`.
  std::optional<std::size_t> lastDatedRunOf(std::uint64_t mask) const;
  // The lines of the classes of `mask` on date `d`.
  std::int64_t linesOfDate(std::size_t d, std::uint64_t mask) const;

  // The cells of one date, one a class.
  std::size_t cellsPerDate() const { return static_cast<std::size_t>(classes); }
};

// How a scan counts, besides the classes.
struct ScanOptions {
  LineEnds lineEnds = LineEnds::kCarriageReturn;
  // The reader's blocks, after each of which the progress is told; smaller ones than the
  // program's only in tests, to reach many blocks with a short log.
  std::size_t blockSize = LogReader::kBlockSize;
  // Count the runs of lines without a callsign or weekday to look at in one pass over each
  // block's bytes (vector_lines.h), which gives what the line-by-line path gives; false keeps
  // to that path, which the tests hold the pass against.
  bool onePass = true;
  DateWindow dates;
  DateDetail dateDetail = DateDetail::kNone;
  bool callsigns = false;  // count the callsigns of the lines some selection counts
  // Where they are counted, when not in the result's own tally: a tally that goes on from
  // scan to scan.
  CallsignTally* callsignsInto = nullptr;
  // The menu's days graph: the weekday of each line of the first selection is looked up as the
  // scan goes (from where an earlier scan left, on a thread of its own when `lookupThread`), and
  // the progress of a block waits for its lookups.
  WeekdaySource* liveWeekdays = nullptr;
  WeekdayMemory weekdayMemory;
  bool lookupThread = true;
  // Called after each block with the number of lines read so far, once the block's weekday
  // lookups are done; may be empty.
  std::function<void(std::int64_t)> progress;
};

// Reads the whole of `file` and counts its lines by class. Throws FatalError when a read or a
// weekday lookup fails.
ScanResult scanLog(InputFile& file, const LineClassifier& classes, const ScanOptions& options);

// Adds what a scan of a later part of a log, or of a later log, counted to `whole`.
void addScan(ScanResult& whole, const ScanResult& part);

// The weekdays of the dates of scans, each looked up once.
class WeekdayCache {
 public:
  explicit WeekdayCache(WeekdaySource& source) : source_(source) {}
  // 1 = Monday ... 7 = Sunday, or 0. REQUIRES: `field` a valid yymmdd date. Throws as the
  // source does; a failed lookup is not kept.
  int weekdayOf(int key, std::string_view field);
  bool knows(int key) const { return known_.count(key) != 0; }

 private:
  WeekdaySource& source_;
  std::unordered_map<int, int> known_;
};

// The lines of selection `s` per bin of `axis`: a calendar axis over `span` (REQUIRED for it),
// the weekdays with theirs from `weekdays`, which looks up the dates of the selection in the
// order they came, or else from the calendar; the hours of the week from a scan that kept them.
BinCounts countsOn(const ScanResult& scan, const LineClassifier& classes, std::size_t s, Axis axis,
                   const std::optional<DaySpan>& span = std::nullopt,
                   WeekdayCache* weekdays = nullptr);

// The same for each of `selections` at once, as many times faster as there are: each date's bin
// is found once.
std::vector<BinCounts> countsOn(const ScanResult& scan, const LineClassifier& classes,
                                const std::vector<std::size_t>& selections, Axis axis,
                                const std::optional<DaySpan>& span = std::nullopt,
                                WeekdayCache* weekdays = nullptr);

// The days graph of a scan with live weekdays: the first selection's lines per weekday.
BinCounts liveWeekdayCounts(const ScanResult& scan, const LineClassifier& classes);

// The lines of selection `s` in all.
std::int64_t totalOf(const ScanResult& scan, const LineClassifier& classes, std::size_t s);

}  // namespace braxel
