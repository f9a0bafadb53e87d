#pragma once

#include <optional>
#include <string_view>

#include "base/calendar.h"

namespace braxel {

// The direction of the connection a line records.
enum class LineDirection { kNone, kIncoming, kOutgoing };

// What the log scan takes of one line. The views are into the line parsed and live as long as
// it does; a field that runs past the line's end is cut there, one that begins after it is
// empty.
struct LogLineFields {
  std::string_view dateField;        // as the line holds it, yymmdd when it is whole
  std::optional<CalendarDate> date;  // when the date field is a valid date
  std::string_view timeOfDay;        // hh:mm:ss as the line holds it
  int hour = 0;                      // of the hour field; may lie outside 0 to 23
  LineDirection direction = LineDirection::kNone;
  std::string_view callsign;  // the callsign field, as the line holds it
};

// The fields of the whole line `line` (its line end not in it), exactly as the log scan reads
// them: a pure function, defined for any bytes.
LogLineFields parseLogLine(std::string_view line);
// The same for a line known by its head (its first characters: the fields but the direction lie
// in the first 23) and its real last characters, `ending` (two are read; fewer on a shorter
// line): the log reader's view of a long line.
LogLineFields parseLogLine(std::string_view head, std::string_view ending);

}  // namespace braxel
