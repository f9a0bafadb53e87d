#pragma once

#include <string>
#include <string_view>

#include "analysis/log_reader.h"
#include "menu/program.h"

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
    const unsigned code = directionCodeOf(line.direction);
    const bool direction =
        kBothDirections ? code == kIncoming || code == kOutgoing : code == wantedCode_;
    return kCallsignTest ? direction && passesCallsign(line.head) : direction;
  }
  bool bothDirections() const { return bothDirections_; }
  bool testsCallsign() const { return callsignTest_; }

 private:
  bool passesCallsign(std::string_view head) const;

  // Two characters as one number; anything else is 0, which matches no direction.
  static unsigned directionCodeOf(std::string_view d) {
    return d.size() == 2
               ? (static_cast<unsigned char>(d[0]) << 8) | static_cast<unsigned char>(d[1])
               : 0;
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

// Columns 5-6, `separator`, 3-4, `separator`, 1-2 of a yymmdd field, pieces past its end empty.
std::string rearrangeDate(std::string_view dateField, char separator);

// The graph command: reads the whole log at `logFilePath`, counts, writes the report, removes
// the weekday lookup's files after a days-of-the-week graph and, outside the automatic mode,
// waits at "Type <CR> to continue". REQUIRES: the counts cleared.
void drawGraph(Program& program);

// Just the reading and counting of drawGraph, with the reading line and the dots.
void scanLog(Program& program);

}  // namespace braxel
