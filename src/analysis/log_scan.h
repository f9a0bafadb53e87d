#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "analysis/log_reader.h"
#include "analysis/weekday_lookup.h"
#include "core/settings.h"
#include "platform/clock.h"

namespace braxel {

// The filters of one scan, taken from the settings once.
class LineFilter {
 public:
  explicit LineFilter(const Settings& settings);

  // Whether a line passes, for the given bothDirections() and testsCallsign(), decided at
  // compile time so that a scan's loop carries no test of the settings. Written with few
  // data-dependent branches: CI and CO lines come in no predictable order.
  template <bool kBothDirections, bool kCallsignTest>
  bool passesAs(const LogLine& line) const {
    return passesAs<kBothDirections, kCallsignTest>(directionCodeOf(line.direction), line.head);
  }
  template <bool kBothDirections, bool kCallsignTest>
  bool passesAs(const BlockLine& line) const {
    const unsigned code = line.length >= 2 ? codeOf(line.start + line.length - 2) : 0;
    return passesAs<kBothDirections, kCallsignTest>(code, line.head());
  }
  bool bothDirections() const { return bothDirections_; }
  bool testsCallsign() const { return callsignTest_; }

 private:
  bool passesCallsign(std::string_view head) const;

  template <bool kBothDirections, bool kCallsignTest>
  bool passesAs(unsigned code, std::string_view head) const {
    const bool direction =
        kBothDirections ? code == kIncoming || code == kOutgoing : code == wantedCode_;
    return kCallsignTest ? direction && passesCallsign(head) : direction;
  }

  // Two characters as one number; anything else is 0, which matches no direction.
  static unsigned codeOf(const char* d) {
    return (static_cast<unsigned char>(d[0]) << 8) | static_cast<unsigned char>(d[1]);
  }
  static unsigned directionCodeOf(std::string_view d) {
    return d.size() == 2 ? codeOf(d.data()) : 0;
  }

  static constexpr unsigned kIncoming = ('C' << 8) | 'I';
  static constexpr unsigned kOutgoing = ('C' << 8) | 'O';

  bool bothDirections_;
  unsigned wantedCode_;  // the direction code as two bytes; 0 matches nothing
  bool onlyGb7_;
  bool notGb7_;
  bool prefixTest_;
  bool callsignTest_;
  std::string prefix_;
};

// The hour in the line's columns 8-9, as a number rounded half to even; 0 when there are no
// digits. It may lie outside 0 to 23.
int hourOfUnusualLine(std::string_view head);
inline int hourOfLine(std::string_view head) {
  if (head.size() > 8) {
    const unsigned tens = static_cast<unsigned char>(head[7]) - '0';
    const unsigned ones = static_cast<unsigned char>(head[8]) - '0';
    if (tens < 10 && ones < 10) return static_cast<int>(tens * 10 + ones);
  }
  return hourOfUnusualLine(head);
}

// A calendar date as one number, yyyymmdd, which orders as the dates do.
int dateKey(const CalendarDate& date);

// Which lines a scan reads by their date field (yyyymmdd numbers as dateKey gives them).
struct DateWindow {
  bool track = false;    // keep the earliest and the latest valid date of the lines read
  bool limited = false;  // read only lines whose date field is a valid date in [from, to]
  int from = 0;
  int to = 99991231;
};

// What one scan of a log counted.
struct ScanResult {
  std::array<std::int64_t, 24> hourCounts{};
  std::array<std::int64_t, 8> dayCounts{};  // 1 = Monday ... 7 = Sunday; 0 holds none
  std::int64_t total = 0;  // every line that passed the filters, also those in no bin
  std::int64_t peak = 0;   // the largest bin of the axis scanned
  std::int64_t linesRead = 0;
  std::string firstLine;      // the head of the first line; empty when there was none
  std::string lastDateField;  // the date field of the last line
  WeekdayMemory weekdays;     // on the days axis, what the next scan starts from
  // With a DateWindow that tracks or limits: the earliest and the latest valid date of the lines
  // read (yyyymmdd), 0 when there was none.
  int earliestDate = 0;
  int latestDate = 0;
  bool endedAtCtrlZ = false;  // a Ctrl-Z ended the file before its physical end
};

// How a scan counts, besides the filter.
struct ScanOptions {
  bool hours = true;  // the axis: hours of the day, or else days of the week
  LineEnds lineEnds = LineEnds::kCarriageReturn;
  // The reader's blocks, after each of which the progress is told; smaller ones than the
  // program's only in tests, to reach many blocks with a short log.
  std::size_t blockSize = LogReader::kBlockSize;
  DateWindow dates;
  // On the days axis: where the weekdays come from (REQUIRED), what an earlier scan left, and
  // whether the lookups may run on a thread of their own beside the reading.
  WeekdaySource* weekdays = nullptr;
  WeekdayMemory weekdayMemory;
  bool lookupThread = true;
  // Called after each block with the number of lines read so far, once the block's weekday
  // lookups are done; may be empty.
  std::function<void(std::int64_t)> progress;
};

// Adds what a scan of a later part of a log, or of a later log, counted to `whole`: the bins,
// the total, the lines, the dates; the peak is left for setPeak.
void addScan(ScanResult& whole, const ScanResult& part);
// Sets the peak: the largest bin of the axis (`hours`, or else the days).
void setPeak(ScanResult& result, bool hours);

// Reads the whole of `file` and counts the lines that pass `filter` on the chosen axis.
// Throws FatalError when a read or a weekday lookup fails.
ScanResult scanLog(InputFile& file, const LineFilter& filter, const ScanOptions& options);

}  // namespace braxel
