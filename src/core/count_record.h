#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fixed_column_format.h"

namespace braxel {

// The kinds of connection line a count record tells apart: bit 0 set for an outgoing line,
// bit 1 for one whose callsign begins with GB7 (another mailbox).
inline constexpr int kKinds = 4;
constexpr int kindOf(bool outgoing, bool gb7) { return (outgoing ? 1 : 0) | (gb7 ? 2 : 0); }

// The hours a count record tells apart: 0 to 23, and a slot of its own for the lines whose hour
// field gives an hour outside them.
inline constexpr int kHourSlots = 25;
inline constexpr int kOtherHours = 24;
constexpr int hourSlotOf(int hour) { return hour >= 0 && hour < 24 ? hour : kOtherHours; }

// What the lines of one date hold: the connection lines per hour slot and kind, and the number
// of lines of the date, connection lines or not. Exact for any number of lines, and small for
// the number a mailbox has: a cell takes a byte; a day one of whose cells would pass 255 takes
// 16 bits for each of its cells from then on, and one past 65,535 64 bits.
class DayCounts {
 public:
  static constexpr int kCells = kHourSlots * kKinds;

  DayCounts() = default;
  DayCounts(const DayCounts& other);
  DayCounts& operator=(const DayCounts& other);
  DayCounts(DayCounts&&) noexcept = default;
  DayCounts& operator=(DayCounts&&) noexcept = default;

  // REQUIRES: 0 <= slot < kHourSlots, 0 <= kind < kKinds.
  std::int64_t lines(int slot, int kind) const {
    const int cell = slot * kKinds + kind;
    return wide_ ? (*wide_)[cell] : mid_ ? (*mid_)[cell] : narrow_[cell];
  }
  // REQUIRES: as lines(); 0 <= lines, and the cell stays below 2^63.
  void add(int slot, int kind, std::int64_t lines) {
    const int cell = slot * kKinds + kind;
    if (!wide_ && !mid_ && narrow_[cell] + lines <= kNarrowMost) {
      narrow_[cell] = static_cast<std::uint8_t>(narrow_[cell] + lines);
    } else {
      addWider(cell, lines);
    }
  }
  // Calls f(slot, kind, lines) for every cell, by slot and then kind: a pass over all of them
  // that looks at the day's width once.
  template <typename F>
  void forEachCell(F&& f) const {
    if (wide_) {
      eachOf(*wide_, f);
    } else if (mid_) {
      eachOf(*mid_, f);
    } else {
      eachOf(narrow_, f);
    }
  }
  // The lines of each kind, all hour slots together.
  std::array<std::int64_t, kKinds> kindTotals() const {
    return wide_ ? totalsOf(*wide_) : mid_ ? totalsOf(*mid_) : totalsOf(narrow_);
  }
  // Whether the date has a connection line of a kind among `kinds` (bit k for kind k).
  bool hasLinesOf(unsigned kinds) const {
    return wide_ ? anyOf(*wide_, kinds) : mid_ ? anyOf(*mid_, kinds) : anyOf(narrow_, kinds);
  }
  // Adds the cells to `sums`, cell slot * kKinds + kind each: a loop the compiler makes wide.
  void addTo(std::array<std::int64_t, kCells>& sums) const {
    if (wide_) {
      addCells(*wide_, sums);
    } else if (mid_) {
      addCells(*mid_, sums);
    } else {
      addCells(narrow_, sums);
    }
  }
  std::int64_t linesRead() const { return linesRead_; }
  void addLinesRead(std::int64_t lines) { linesRead_ += lines; }
  // Every connection line of the date.
  std::int64_t connections() const;
  void add(const DayCounts& other);

  friend bool operator==(const DayCounts& a, const DayCounts& b);

 private:
  static constexpr std::int64_t kNarrowMost = 0xFF;
  static constexpr std::int64_t kMidMost = 0xFFFF;
  void addWider(int cell, std::int64_t lines);
  template <typename Cells>
  static std::array<std::int64_t, kKinds> totalsOf(const Cells& cells) {
    std::array<std::int64_t, kKinds> totals{};
    for (int slot = 0; slot < kHourSlots; ++slot) {
      for (int kind = 0; kind < kKinds; ++kind) totals[kind] += cells[slot * kKinds + kind];
    }
    return totals;
  }
  template <typename Cells>
  static bool anyOf(const Cells& cells, unsigned kinds) {
    for (int cell = 0; cell < kCells; ++cell) {
      if (cells[cell] != 0 && (kinds >> (cell % kKinds) & 1)) return true;
    }
    return false;
  }
  template <typename Cells>
  static void addCells(const Cells& cells, std::array<std::int64_t, kCells>& sums) {
    for (int cell = 0; cell < kCells; ++cell) sums[cell] += static_cast<std::int64_t>(cells[cell]);
  }
  template <typename Cells, typename F>
  static void eachOf(const Cells& cells, F& f) {
    for (int slot = 0; slot < kHourSlots; ++slot) {
      for (int kind = 0; kind < kKinds; ++kind) {
        f(slot, kind, static_cast<std::int64_t>(cells[slot * kKinds + kind]));
      }
    }
  }

  std::int64_t linesRead_ = 0;
  std::array<std::uint8_t, kCells> narrow_{};
  // When set, the cells: the widest there is.
  std::unique_ptr<std::array<std::uint16_t, kCells>> mid_;
  std::unique_ptr<std::array<std::int64_t, kCells>> wide_;
};

// The connection lines of one callsign field in one hour slot and direction, on one date.
struct CallsignEntry {
  std::uint64_t key = 0;  // keyOf()
  std::int64_t lines = 0;

  static constexpr std::size_t kWidth = FixedColumnFormat::kCallsignWidth;
  static_assert(kWidth <= 6, "a key holds the field's bytes in 48 bits");

  // The key of a callsign field as the line holds it (at most kWidth bytes, fewer where the line
  // ends inside it), with the slot: the hour slot twice and 1 for an outgoing line. Keys sort by
  // the field first, then by the slot. Never 0.
  [[gnu::always_inline]] static std::uint64_t fieldKey(std::string_view field) {
    if (field.size() >= kWidth) [[likely]] {
      return kMark | std::uint64_t{kWidth} << kLengthShift | bytesOf(field.data()) << kBytesShift;
    }
    return shortFieldKey(field);
  }
  static constexpr std::uint64_t slotOf(int hourSlot, bool outgoing) {
    return static_cast<std::uint64_t>(hourSlot) * 2 + (outgoing ? 1 : 0);
  }
  static std::uint64_t keyOf(std::string_view field, int hourSlot, bool outgoing) {
    return fieldKey(field) | slotOf(hourSlot, outgoing);
  }

  // The callsign field as the line held it.
  std::string field() const;
  bool beginsWith(std::string_view prefix) const;
  bool beginsWithGb7() const { return beginsWith("GB7"); }
  int hourSlot() const { return static_cast<int>(key & kSlotMask) / 2; }
  bool outgoing() const { return (key & 1) != 0; }
  int kind() const { return kindOf(outgoing(), beginsWithGb7()); }
  // The key of the field alone, the same for every slot of it.
  std::uint64_t fieldPart() const { return key & ~kSlotMask; }

  friend bool operator==(const CallsignEntry&, const CallsignEntry&) = default;

  // Where a key holds what: the slot in its lowest bits, then the field's bytes (the first
  // lowest), the field's length, and a top bit that keeps every key from 0.
  static constexpr std::uint64_t kSlotMask = 63;
  static constexpr int kBytesShift = 6;
  static constexpr int kLengthShift = kBytesShift + 48;
  static constexpr std::uint64_t kMark = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kSlots = 2 * kHourSlots;

 private:
  // The field's kWidth bytes in a number, the first lowest, read in loads of four and two bytes:
  // stored to memory and loaded back whole, they would wait on each other.
  [[gnu::always_inline]] static std::uint64_t bytesOf(const char* at) {
    std::uint32_t four;
    std::uint16_t two;
    std::memcpy(&four, at, 4);
    std::memcpy(&two, at + 4, 2);
    return four | std::uint64_t{two} << 32;
  }
  static std::uint64_t shortFieldKey(std::string_view field);
};

// What a stretch of log holds, whatever will be asked of it: per date (yyyymmdd, 0 for the lines
// whose date field is no valid date) the counts of its lines (DayCounts), always exact; and per
// date the connection lines of each callsign field per hour slot and direction, kept up to a
// bound. Two records of two stretches add up to the record of both, in any order. A plain value:
// it knows nothing of files, questions or formats.
class CountRecord {
 public:
  struct Day {
    int date = 0;
    DayCounts counts;
    friend bool operator==(const Day&, const Day&) = default;
  };
  // The callsign entries of one date, in rising order of key, each key once.
  struct CallsignDay {
    int date = 0;
    std::vector<CallsignEntry> entries;
    friend bool operator==(const CallsignDay&, const CallsignDay&) = default;
  };
  // Whether the callsign part holds every connection line of the record; two records add up to
  // the later of their two states in this order.
  enum class Callsigns {
    kComplete,
    kNotKept,  // not counted, or some taken out
    kTooMany,  // more than kMostCallsignEntries: none is kept
  };
  // The most callsign entries a record keeps: 16 MiB of them. Past it the part gives its memory
  // back and keeps none.
  static constexpr std::size_t kMostCallsignEntries = std::size_t{1} << 20;

  // The dates held, in rising order, each once. A sorted sequence, found by halving and added
  // to at its end as a log in time order comes; in chunks rather than one array, so that a
  // record of many years never holds two copies of its days while it grows.
  const std::deque<Day>& days() const { return days_; }
  const DayCounts* find(int date) const;
  // The counts of `date`, added when the record has none yet. The reference lasts until the
  // record next adds a date.
  DayCounts& countsOf(int date);
  bool empty() const { return days_.empty() && callsignDays_.empty(); }

  Callsigns callsigns() const { return callsigns_; }
  // The callsign entries per date, in rising order of date, each date once: empty unless
  // callsigns() is kComplete or entries were added after a take.
  const std::vector<CallsignDay>& callsignDays() const { return callsignDays_; }
  std::size_t callsignEntryCount() const { return callsignEntries_; }
  // Adds the connection lines of `entries` (any order, keys repeated or not) to date `date`.
  void addCallsigns(int date, std::vector<CallsignEntry> entries);
  // The part is no longer whole (a count that keeps none, or entries that went elsewhere).
  void markCallsignsNotKept();
  // Moves out the callsign entries of every date below `date`, for a keeper that holds them
  // elsewhere (the dates a log has moved on from); the record's part is then kNotKept.
  std::vector<CallsignDay> takeCallsignsBefore(int date);

  // Adds what `other` holds.
  void add(const CountRecord& other);

  // Gives the record's dates fewer, for a question that cannot tell them apart: the counts of
  // each day go to the date into(day) gives, the day's own or a date before it whose day into()
  // gives its own, or nowhere where it gives kDropped. The callsign part is left as it is.
  static constexpr int kDropped = -1;
  template <typename Into>
  void foldDays(Into&& into) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < days_.size(); ++i) {
      const int to = into(std::as_const(days_[i]));
      if (to == days_[i].date) {
        if (kept != i) days_[kept] = std::move(days_[i]);
        ++kept;
      } else if (to != kDropped) {
        keptCounts(kept, to).add(days_[i].counts);
      }
    }
    days_.erase(days_.begin() + static_cast<std::ptrdiff_t>(kept), days_.end());
  }

  // The record as bytes, and back: varints, the dates in order. decode() of bytes that are not
  // such a record gives nullopt and, in `why`, the reason.
  std::string encode() const;
  static std::optional<CountRecord> decode(std::string_view bytes, std::string* why = nullptr);
  // One date's counts and callsign entries as bytes (what it holds of that date, or an empty
  // date), and back into a record: decodeDay adds them to the date; false (and nothing added)
  // for bytes that are no such date.
  std::string encodeDay(int date) const;
  bool decodeDay(int date, std::string_view bytes, std::string* why = nullptr);

  friend bool operator==(const CountRecord&, const CountRecord&) = default;

 private:
  void dropCallsigns(Callsigns why);
  // The counts of `date` among the first `kept` days. REQUIRES: held there.
  DayCounts& keptCounts(std::size_t kept, int date);

  std::deque<Day> days_;
  std::vector<CallsignDay> callsignDays_;
  std::size_t callsignEntries_ = 0;
  Callsigns callsigns_ = Callsigns::kComplete;
};

// Whether `key` is a date a record holds: 0, or yyyymmdd of a real day in the years a log's
// two-digit year gives (1980 to 2079).
bool isRecordDate(int key);

}  // namespace braxel
