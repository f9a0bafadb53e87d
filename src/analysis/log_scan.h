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
  bool passes(const LogLine& line) const;

 private:
  bool bothDirections_;
  std::string directionCode_;
  bool onlyGb7_;
  bool notGb7_;
  bool prefixTest_;
  std::string prefix_;
};

// The hour in the line's columns 8-9, as a number rounded half to even; 0 when there are no
// digits. It may lie outside 0 to 23.
int hourOfLine(std::string_view head);

// Columns 5-6, `separator`, 3-4, `separator`, 1-2 of a yymmdd field, pieces past its end empty.
std::string rearrangeDate(std::string_view dateField, char separator);

// The graph command: reads the whole log at `logFilePath`, counts, writes the report, removes
// the weekday lookup's files after a days-of-the-week graph and, outside the automatic mode,
// waits at "Type <CR> to continue". REQUIRES: the counts cleared.
void drawGraph(Program& program);

// Just the reading and counting of drawGraph, with the reading line and the dots.
void scanLog(Program& program);

}  // namespace braxel
