#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/calendar.h"

namespace braxel {

// The mailbox's log line: its fields at fixed columns, the direction code last. This is the one
// place that knows where a line keeps what the program reads of it; the scan's loop, the line
// classifier, the callsign and weekday tallies and parseLogLine read a line only through it.
//
// Every accessor takes a line's head (its first characters, the whole of a shorter line) and
// never reads past its end: a field that runs past the end of a short line is cut there, one that
// begins after it is empty. The direction code is read from the line's real last characters,
// which the log reader keeps beside the head of a long line. All of it is inline and allocates
// nothing, for the scan's loop; only the hour of an unusual line is worked out of line.
//
// Another mailbox program's log is a format of its own: a struct in a header of its own beside
// this one, with its test, that gives the same members:
// - kStampWidth: how many leading characters fix a line's date and hour, so that a line that
//   starts as the line before has its date and hour (the scan counts such runs without looking
//   at them again); a format that writes them elsewhere gives the width up to their end;
// - kDateWidth, dateField() and dateOf(): the date field as the line holds it, and its date;
// - timeOfDay() and hourOf(): the time of day as the line holds it, and the hour the hour bins
//   take (any int: the scan puts one outside 0 to 23 in a bin of its own);
// - kCodeWidth and codeOf() / codeAtEnd() with kIncomingCode and kOutgoingCode: the direction
//   as one number, whatever characters the format writes for it;
// - kCallsignWidth, callsignField() and beginsWithGb7(): the other station's callsign, which
//   the callsign tally keys by its kCallsignWidth characters (7 at most).
// rearrangeDate() serves only the menu's covered period and its weekday lookup, which read the
// mailbox's own log. The scan names this struct today; with a second format, the scan's loop
// and its helpers (they read a line through these members alone) take the format as a template
// parameter, chosen once a log, never a line.
struct FixedColumnFormat {
  // Where the fields lie, 0-based: columns 1-6, 8-15 (its hour 8-9) and 18-23.
  static constexpr std::size_t kDateColumn = 0;  // yymmdd
  static constexpr std::size_t kDateWidth = 6;
  static constexpr std::size_t kTimeColumn = 7;  // hh:mm:ss
  static constexpr std::size_t kTimeWidth = 8;
  static constexpr std::size_t kHourColumn = kTimeColumn;
  static constexpr std::size_t kHourWidth = 2;
  static constexpr std::size_t kCallsignColumn = 17;
  static constexpr std::size_t kCallsignWidth = 6;
  // The direction code: the line's last two characters, CI or CO.
  static constexpr std::size_t kCodeWidth = 2;
  static constexpr unsigned kIncomingCode = ('C' << 8) | 'I';
  static constexpr unsigned kOutgoingCode = ('C' << 8) | 'O';
  // The date field, a blank and the hour: a line that starts as the line before is of its date
  // and its hour.
  static constexpr std::size_t kStampWidth = kHourColumn + kHourWidth;

  static std::string_view dateField(std::string_view head) {
    return field(head, kDateColumn, kDateWidth);
  }
  // The date of a date field that is six digits yymmdd forming a real calendar day.
  static std::optional<CalendarDate> dateOf(std::string_view dateField) {
    return parseLogDate(dateField);
  }
  static std::string_view timeOfDay(std::string_view head) {
    return field(head, kTimeColumn, kTimeWidth);
  }
  // The hour field as a number, rounded half to even; 0 when it has no digits. It may lie outside
  // 0 to 23. Two digits cost two compares; anything else is read out of line.
  [[gnu::always_inline]] static int hourOf(std::string_view head) {
    if (head.size() >= kHourColumn + kHourWidth) {
      const unsigned tens = static_cast<unsigned char>(head[kHourColumn]) - '0';
      const unsigned ones = static_cast<unsigned char>(head[kHourColumn + 1]) - '0';
      if (tens < 10 && ones < 10) return static_cast<int>(tens * 10 + ones);
    }
    return hourOfUnusualLine(head);
  }
  static int hourOfUnusualLine(std::string_view head);

  // The direction code of a line whose last characters are `ending` (kCodeWidth of them, fewer
  // on a shorter line) as one number, 0 for a line too short to hold one.
  static unsigned codeOf(std::string_view ending) {
    return ending.size() == kCodeWidth ? codeAt(ending.data()) : 0;
  }
  // The same for the line of `length` characters at `start`.
  static unsigned codeAtEnd(const char* start, std::size_t length) {
    return length >= kCodeWidth ? codeAt(start + length - kCodeWidth) : 0;
  }

  static std::string_view callsignField(std::string_view head) {
    return field(head, kCallsignColumn, kCallsignWidth);
  }
  // Whether the callsign begins with GB7, as one compare of three bytes and no branch: mailboxes
  // and other stations come in no predictable order.
  [[gnu::always_inline]] static bool beginsWithGb7(std::string_view head) {
    const auto* at = reinterpret_cast<const unsigned char*>(head.data()) + kCallsignColumn;
    // Nearly every line is longer than the three characters: those take one load of four.
    if (head.size() > kCallsignColumn + 3) [[likely]] {
      std::uint32_t four;
      std::memcpy(&four, at, 4);
      return fieldBeginsWithGb7(four);
    }
    if (head.size() < kCallsignColumn + 3) return false;
    return fieldBeginsWithGb7(at[0] | (at[1] << 8) | (at[2] << 16));
  }
  // The same of the callsign field's bytes as one number, the first lowest, a blank (or a
  // character of no callsign) in the place of each past the line's end.
  [[gnu::always_inline]] static bool fieldBeginsWithGb7(std::uint64_t bytes) {
    return (bytes & 0xFFFFFF) == ('G' | ('B' << 8) | ('7' << 16));
  }

  // Columns 5-6, `separator`, 3-4, `separator`, 1-2 of a date field, pieces past its end empty:
  // dd-mm-yy for the date command, dd/mm/yy for the covered period.
  static std::string rearrangeDate(std::string_view dateField, char separator);

 private:
  static std::string_view field(std::string_view head, std::size_t column, std::size_t width) {
    if (head.size() <= column) return {};
    const std::size_t rest = head.size() - column;
    return {head.data() + column, rest < width ? rest : width};
  }
  static unsigned codeAt(const char* at) {
    return (static_cast<unsigned char>(at[0]) << 8) | static_cast<unsigned char>(at[1]);
  }
};

}  // namespace braxel
