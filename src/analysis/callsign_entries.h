#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/count_record.h"

namespace braxel {

// The callsign entries of the date a scan is reading, on their way to its count record. The
// counting loop writes each connection line's key (CallsignEntry::keyOf) to a row through a
// pointer of its own, a register, and flush() counts the row's keys in a table of the date; the
// table goes to the record when the scan moves to another date, and before it holds more than
// kMostEntries, so that a date of any number of callsigns takes bounded memory.
class CallsignEntryCounts {
 public:
  static constexpr std::size_t kWaiting = 2048;
  static constexpr std::size_t kMostEntries = std::size_t{1} << 16;

  explicit CallsignEntryCounts(CountRecord& record) : record_(record) {}

  // The row's start; it holds kWaiting keys.
  std::uint64_t* prepare();
  // Counts the keys of the row from its start up to `end`, as lines of the current date.
  void flush(const std::uint64_t* end);
  // The lines counted so far go to the record, and those that follow are of `date`.
  void startDate(int date);
  // The lines counted so far go to the record.
  void finish() { moveToRecord(); }

 private:
  void add(std::uint64_t key, std::int64_t lines);
  void grow();
  void moveToRecord();
  std::size_t slotOf(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (slots_.size() - 1);
  }

  CountRecord& record_;
  int date_ = 0;
  std::vector<CallsignEntry> slots_;  // key 0 for a free slot
  std::vector<std::size_t> taken_;    // the slots in use
  std::vector<std::uint64_t> waiting_;
};

}  // namespace braxel
