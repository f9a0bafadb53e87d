#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fixed_column_format.h"

namespace braxel {

// The number of lines of each callsign, for the busiest stations and the distinct count. A
// callsign is the log's callsign field (kWidth characters at most), trailing blanks
// removed. Memory is bounded: a tally takes 1 MiB at most, and past kMostCallsigns distinct
// callsigns it gives its memory back, counts no more and says it overflowed, so no table is
// ever made from a partial count.
class CallsignTally {
 public:
  static constexpr std::size_t kMostCallsigns = 50000;
  static constexpr std::size_t kWidth = FixedColumnFormat::kCallsignWidth;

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
  // The key of the callsign field of one line, as the line holds it: at most kWidth
  // characters, read as padded with blanks to that width when the line ends inside it.
  [[gnu::always_inline]] static std::uint64_t keyOf(std::string_view field) {
    if (field.size() >= kWidth) [[likely]] {
      return bytesOf(field.data()) | kMark;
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
  // A key is the field's kWidth bytes and this bit above them, so that none is 0.
  static constexpr std::uint64_t kMark = std::uint64_t{1} << 56;
  static_assert(kWidth <= 7, "a key holds the field's bytes below its mark");
  // The field's kWidth bytes in a number, the first lowest, read in loads of four, two and one
  // bytes: stored to memory and loaded back whole, they would wait on each other.
  [[gnu::always_inline]] static std::uint64_t bytesOf(const char* at) {
    constexpr std::size_t twoAt = kWidth & 4;
    constexpr std::size_t oneAt = twoAt + (kWidth & 2);
    std::uint64_t bytes = 0;
    if constexpr ((kWidth & 4) != 0) {
      std::uint32_t four;
      std::memcpy(&four, at, 4);
      bytes = four;
    }
    if constexpr ((kWidth & 2) != 0) {
      std::uint16_t two;
      std::memcpy(&two, at + twoAt, 2);
      bytes |= std::uint64_t{two} << 8 * twoAt;
    }
    if constexpr ((kWidth & 1) != 0) {
      bytes |= std::uint64_t{static_cast<unsigned char>(at[oneAt])} << 8 * oneAt;
    }
    return bytes;
  }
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
