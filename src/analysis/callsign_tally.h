#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log_columns.h"

namespace braxel {

static_assert(kCallsignWidth == 6, "a callsign key holds the field's six bytes");

// The number of lines of each callsign, for the busiest stations and the distinct count. A
// callsign is the log's callsign field (kCallsignWidth characters at most), trailing blanks
// removed. Memory is bounded: a tally takes 1 MiB at most, and past kMostCallsigns distinct
// callsigns it gives its memory back, counts no more and says it overflowed, so no table is
// ever made from a partial count.
class CallsignTally {
 public:
  static constexpr std::size_t kMostCallsigns = 50000;

  void add(std::string_view callsign, std::int64_t lines = 1);
  // The counting loop's way in: the callsign fields of the lines wait in a row, which the loop
  // fills through a pointer of its own (a register, where a count in the tally would be stored
  // and loaded again each line), and flush() counts them in a loop of its own, rather than
  // each line waiting for its slot. prepare() makes the table's first slots and
  // the row's room, and gives the row's start; the row holds kWaiting fields.
  static constexpr std::size_t kWaiting = 2048;
  std::uint64_t* prepare() {
    if (slots_.empty()) grow();
    if (waiting_.empty()) waiting_.resize(kWaiting);
    return waiting_.data();
  }
  // The key of the callsign field of one line, as the line holds it: at most kCallsignWidth
  // characters, read as padded with blanks to that width when the line ends inside it.
  [[gnu::always_inline]] static std::uint64_t keyOf(std::string_view field) {
    if (field.size() >= kCallsignWidth) [[likely]] {
      std::uint32_t low;
      std::uint16_t high;
      std::memcpy(&low, field.data(), 4);
      std::memcpy(&high, field.data() + 4, 2);
      return low | static_cast<std::uint64_t>(high) << 32 | kMark;
    }
    return fieldKey(field);
  }
  // Counts the keys of the row from its start up to `end`.
  void flush(const std::uint64_t* end);
  void addAll(const CallsignTally& other);

  bool overflowed() const { return overflowed_; }
  // The distinct callsigns; with overflowed(), kMostCallsigns, as more are not told apart.
  std::size_t distinct() const { return used_; }
  // The `n` callsigns with the most lines, most first, ties in byte order of the callsign.
  std::vector<std::pair<std::string, std::int64_t>> top(std::size_t n) const;

 private:
  struct Slot {
    std::uint64_t key = 0;  // the field's bytes, blanks to its width, and kMark; 0 for none
    std::int64_t lines = 0;
  };
  // A key is the field's kCallsignWidth bytes and this bit above them, so that none is 0.
  static constexpr std::uint64_t kMark = std::uint64_t{1} << 56;
  // The key of a field of fewer characters than its width.
  static std::uint64_t fieldKey(std::string_view field);
  std::size_t slotOf(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (slots_.size() - 1);
  }
  static std::string callsignOf(std::uint64_t key);
  void grow();
  void overflow();
  void addKey(std::uint64_t key, std::int64_t lines);

  std::vector<Slot> slots_;
  std::vector<std::uint64_t> waiting_;  // the row of keys for flush(): 16 KiB, in the nearest cache
  std::size_t used_ = 0;
  bool overflowed_ = false;
};

}  // namespace braxel
