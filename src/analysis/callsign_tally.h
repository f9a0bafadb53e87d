#pragma once

#include <cstdint>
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
  static std::string callsignOf(std::uint64_t key);
  void grow();
  void addKey(std::uint64_t key, std::int64_t lines);

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
  bool overflowed_ = false;
};

}  // namespace braxel
