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
#include "analysis/date_kind_totals.h"
#include "analysis/log_reader.h"
#include "analysis/weekday_lookup.h"
#include "analysis/weekday_tally.h"
#include "core/count_record.h"
#include "core/fixed_column_format.h"
#include "core/selection.h"

namespace braxel {

// Sorts the connection lines into classes: the kind a count record tells apart (kindOf: the
// direction code, CI or CO, and whether the callsign begins with GB7), and whether the callsign
// begins with each prefix that the selections ask for, a bit each above the kind. A selection
// is then a set of classes, so a line is looked at once whatever the number of series.
class LineClassifier {
 public:
  static constexpr int kMostPrefixes = 4;
  static constexpr int kMostClasses = kKinds << kMostPrefixes;

  // REQUIRES: at most kMostPrefixes different prefixes among `selections`.
  explicit LineClassifier(const std::vector<Selection>& selections);

  int classCount() const { return classCount_; }
  std::size_t selectionCount() const { return masks_.size(); }
  // The classes of selection `s`, bit c for class c.
  std::uint64_t classesOf(std::size_t s) const { return masks_[s]; }
  // The classes that some selection counts.
  std::uint64_t anyClass() const { return anyClass_; }
  // The prefixes of the classes' bits above the kind, in their order.
  const std::vector<std::string>& prefixes() const { return prefixes_; }

  // The class of a line whose direction code (FixedColumnFormat) is `code`, or `none` for a
  // line of no connection. The callsign's prefixes are looked at only with kPrefixes.
  template <bool kPrefixes = true>
  [[gnu::always_inline]] int classOf(unsigned code, std::string_view head, int none) const {
    // Without a branch on the direction: CI and CO lines come in no predictable order.
    const int in = code == FixedColumnFormat::kIncomingCode;
    const int out = code == FixedColumnFormat::kOutgoingCode;
    const int c =
        kindOf(out, FixedColumnFormat::beginsWithGb7(head)) | (kPrefixes ? prefixBits(head) : 0);
    const int taken = -(in | out);
    return (c & taken) | (none & ~taken);
  }
  template <bool kPrefixes = true>
  [[gnu::always_inline]] int classOf(const LogLine& line, int none) const {
    return classOf<kPrefixes>(FixedColumnFormat::codeOf(line.direction), line.head, none);
  }
  template <bool kPrefixes = true>
  [[gnu::always_inline]] int classOf(const BlockLine& line, int none) const {
    return classOf<kPrefixes>(FixedColumnFormat::codeAtEnd(line.start, line.length), line.head(),
                              none);
  }

 private:
  static_assert(FixedColumnFormat::kCodeWidth <= 2, "the log reader keeps a line's last two");
  static_assert(kindOf(true, true) == 3, "a kind is the class's two lowest bits");
  int prefixBits(std::string_view head) const;

  std::vector<std::string> prefixes_;
  std::vector<std::uint64_t> masks_;
  std::uint64_t anyClass_ = 0;
  int classCount_ = kKinds;
};

// A calendar date as one number, yyyymmdd, which orders as the dates do; and back.
int dateKey(const CalendarDate& date);
CalendarDate dateOfKey(int key);

// Which lines a question takes by their date field (yyyymmdd numbers as dateKey gives them).
struct DateWindow {
  bool limited = false;  // only lines whose date field is a valid date in [from, to]
  int from = 0;
  int to = 99991231;

  // Whether the lines of date `key` (0 for no valid date) lie in the window.
  bool admits(int key) const { return !limited || (key != 0 && key >= from && key <= to); }
};

// What the reader keeps of the lines it read besides their counts: the facts that depend on
// their order. Those of two stretches of a log add up in the order of the stretches.
struct ReadFacts {
  std::int64_t linesRead = 0;
  std::string firstLine;      // the head of the first line; empty when there was none
  std::string lastDateField;  // the date field of the last line
  bool endedAtCtrlZ = false;  // a Ctrl-Z ended the file before its physical end

  // The facts of these lines followed by those of `later`.
  void add(const ReadFacts& later);
  friend bool operator==(const ReadFacts&, const ReadFacts&) = default;
};

// For each kind of line, the last run of its lines (a stretch of one date and hour) that had a
// valid date, in the order of the log: the date that a weekday lookup at each change of date
// among the lines of some kinds looks up last.
struct LastDatedRuns {
  std::int64_t runs = 0;                       // the dated runs so far
  std::array<std::int64_t, kKinds> lastRun{};  // numbered from 1, 0 for none
  std::array<int, kKinds> date{};              // its date

  // The date of the last dated line among the kinds of `kinds` (bit k for kind k); 0 for none.
  int lastDateOf(unsigned kinds) const;
};

// What one scan of a log read: what the reader keeps, what the lines hold (the count record,
// whatever the question), and what the scan's question asked of them besides, counted as it
// read. Scans of the parts of a log, or of several logs, add up with addScan.
struct ScanResult {
  ReadFacts read;
  CountRecord record;
  // The connection lines whose callsign begins with each prefix of the classifier, in its
  // order, as records of their own (their lines read are those lines).
  std::vector<CountRecord> prefixes;
  CallsignTally callsigns;  // of the lines some selection counts in the window, when asked
};

// Which dates a scan's records keep apart. A question on the hours or the weekdays (or both)
// in a window needs of its dates no more than the lines of each weekday and the first and the
// last date read: records folded so hold at most kMostFoldedDates dates between two folds (9
// after one: the lines of no valid date, the first of each weekday and the last), and answer
// such a question as the records of every date would. The window's other dates are dropped.
enum class DatesKept {
  kEvery,
  kWeekdays,  // the dates of each weekday as its first, bar the last date read
  kPeriod,    // every date as the first, bar the last date read
};
inline constexpr std::size_t kMostFoldedDates = 64;

// How a scan counts, besides the classes. REQUIRES: at most one of `callsigns`,
// `callsignEntries` and `weekdays`.
struct ScanOptions {
  LineEnds lineEnds = LineEnds::kCarriageReturn;
  // The reader's blocks, after each of which the progress is told; smaller ones than the
  // program's only in tests, to reach many blocks with a short log.
  std::size_t blockSize = LogReader::kBlockSize;
  // Count the runs of lines without a prefix, callsign or weekday to look at in one pass over
  // each block's bytes (vector_lines.h), which gives what the line-by-line path gives; false
  // keeps to that path, which the tests hold the pass against.
  bool onePass = true;
  // The question's dates: the callsign tally keeps to them, the record and the prefixes'
  // records keep every date (unless datesKept folds them).
  DateWindow dates;
  bool callsigns = false;  // tally the callsigns of the lines some selection counts
  // Where they are tallied, when not in the result's own tally: a tally that goes on from scan
  // to scan.
  CallsignTally* callsignsInto = nullptr;
  // Keep the record's callsign part; without it the part is marked not kept.
  bool callsignEntries = false;
  // Count every line in the record (and the prefixes' records) under one date, 0, whatever its
  // date field says: for a question of the hours of the whole log alone (the menu's graph),
  // which then holds no counts per date. REQUIRES: no callsignEntries.
  bool oneDate = false;
  // The dates the records keep apart, within `dates`. REQUIRES: kEvery with callsignEntries.
  DatesKept datesKept = DatesKept::kEvery;
  // The menu's days graph: the weekday of each line of the first selection is looked up by
  // the graph's own tally as the scan goes, and after each block the tally is told of it (in
  // place of `progress`). The graph command starts and finishes it.
  WeekdayTally* weekdays = nullptr;
  // Kept up to date as the scan goes, when given.
  LastDatedRuns* lastDated = nullptr;
  // The connection lines of each kind per date, as the scan goes, when given: with oneDate,
  // what the record no longer tells of each date, for the weekdays.
  DateKindTotals* dateTotals = nullptr;
  // Called after each block with the number of lines read so far; may be empty.
  std::function<void(std::int64_t)> progress;
};

// Reads the whole of `file` and counts its lines. Throws FatalError when a read fails, and what
// the weekday tally throws.
ScanResult scanLog(InputFile& file, const LineClassifier& classes, const ScanOptions& options);

// Reads `file`, the bytes of a log from `position.offset` on, to their end, and counts its lines
// as scanLog does, but for a last line that has no end yet: that is kept in `position`, where a
// later scanOn of the bytes that follow reads on, or finishScan counts it as it stands once the
// log is complete. `position` is then where the next read starts. The scans of a log read so,
// one after the other, add up to scanLog's of the whole.
ScanResult scanOn(InputFile& file, const LineClassifier& classes, const ScanOptions& options,
                  ReadPosition& position);
ScanResult finishScan(const LineClassifier& classes, const ScanOptions& options,
                      ReadPosition& position);

// Adds what a scan of a later part of a log, or of a later log, counted to `whole`.
void addScan(ScanResult& whole, const ScanResult& part);

// Folds the dates of the records of `scan` as options.datesKept asks, when they hold more
// than a few: what the scans of options.datesKept do as they go, and the adding of their
// scans after each addScan.
void keepDates(ScanResult& scan, const ScanOptions& options);

// The weekdays of the dates of scans, each looked up once.
class WeekdayCache {
 public:
  explicit WeekdayCache(WeekdaySource& source) : source_(source) {}
  // 1 = Monday ... 7 = Sunday, or 0. REQUIRES: `key` a valid date. Throws as the source does;
  // a failed lookup is not kept.
  int weekdayOf(int key);
  bool knows(int key) const { return known_.count(key) != 0; }

 private:
  WeekdaySource& source_;
  std::unordered_map<int, int> known_;
};

// The date field yymmdd of a valid date's key, as the log writes it.
std::string dateFieldOf(int key);

}  // namespace braxel
