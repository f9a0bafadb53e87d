#pragma once

#include "menu/program.h"

namespace braxel {

inline constexpr const char* kLookupInputFile = "wqday.dat";
inline constexpr const char* kLookupOutputFile = "braxel.tmp";

// Finds the weekday of `scan.lookupDate` (dd-mm-yy) by asking the command interpreter's date
// command: it sets the date, reads back the weekday shown, and sets the date back. Leaves
// "wqday.dat" and "braxel.tmp" in the current directory and `scan.weekdayName` set.
void lookUpWeekday(Program& program);

// The first text field of a file: leading blanks skipped, up to a comma, CR or LF, at most 255
// characters; a field that begins with a double quote runs to the next one. An empty file ends
// the program with error 62.
std::string readFirstField(FileSystem& files, const std::string& path, int location);

}  // namespace braxel
