#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace braxel {

// The number of lines of each callsign, for the busiest stations and the distinct count. A
// callsign is the log's callsign field (kCallsignWidth characters at most), trailing blanks
// removed. Memory is bounded: past kMostCallsigns distinct callsigns the tally stops taking new
// ones and says it overflowed, so no table is ever made from a partial count.
class CallsignTally {
 public:
  static constexpr std::size_t kMostCallsigns = 50000;

  void add(std::string_view callsign, std::int64_t lines = 1);
  // One line of the callsign field (kCallsignWidth characters at most, blanks at its end
  // dropped): the counting loop's way in, without a branch on the callsign's length.
  [[gnu::always_inline]] void addField(std::string_view field) {
    const std::size_t n = field.size() < 6 ? field.size() : 6;
    std::uint64_t bytes = 0;
    if (n == 6) {
      std::uint32_t low;
      std::uint16_t high;
      std::memcpy(&low, field.data(), 4);
      std::memcpy(&high, field.data() + 4, 2);
      bytes = low | static_cast<std::uint64_t>(high) << 32;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        bytes |= static_cast<std::uint64_t>(static_cast<unsigned char>(field[i])) << (8 * i);
      }
    }
    constexpr std::uint64_t kBlanks = 0x202020202020;
    const std::uint64_t others = (bytes | (kBlanks & ~lowBytes(n))) ^ kBlanks;  // 0 at blanks
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
    const std::uint64_t set = (((others & kLow7) + kLow7) | others) & ~kLow7;
    const std::size_t length = set == 0 ? 0 : (63 - std::countl_zero(set)) / 8 + 1;
    const std::uint64_t key = (bytes & lowBytes(length)) | static_cast<std::uint64_t>(length + 1)
                                                               << 56;
    if (!slots_.empty()) {
      Slot& slot = slots_[slotOf(key)];
      if (slot.key == key) [[likely]] {
        ++slot.lines;
        return;
      }
    }
    addKey(key, 1);
  }
  void addAll(const CallsignTally& other);

  bool overflowed() const { return overflowed_; }
  std::size_t distinct() const { return used_; }
  // The `n` callsigns with the most lines, most first, ties in byte order of the callsign.
  std::vector<std::pair<std::string, std::int64_t>> top(std::size_t n) const;

 private:
  struct Slot {
    std::uint64_t key = 0;  // the callsign's bytes, its length in the top byte; 0 for none
    std::int64_t lines = 0;
  };
  static std::uint64_t keyOf(std::string_view callsign);
  static constexpr std::uint64_t lowBytes(std::size_t n) {
    return n == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * n);
  }
  std::size_t slotOf(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (slots_.size() - 1);
  }
  static std::string callsignOf(std::uint64_t key);
  void grow();
  void addKey(std::uint64_t key, std::int64_t lines);

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  bool overflowed_ = false;
};

}  // namespace braxel
