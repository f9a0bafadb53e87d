#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/command_interpreter.h"
#include "platform/file_system.h"
#include "platform/run_lock.h"

namespace braxel {

inline constexpr const char* kLookupInputFile = "wqday.dat";
inline constexpr const char* kLookupOutputFile = "braxel.tmp";

// Where a days-of-the-week scan gets the weekday of a log date.
class WeekdaySource {
 public:
  virtual ~WeekdaySource() = default;
  // 1 = Monday ... 7 = Sunday, or 0 when no weekday was found. REQUIRES: `date` is a valid
  // yymmdd date. Throws FatalError when the lookup fails.
  virtual int weekdayOf(std::string_view date) = 0;
};

// What a days-of-the-week scan leaves for the next one: the last date it looked up and the
// weekday found for it (0 for none).
struct WeekdayMemory {
  std::string lastLookedUpDate;
  int weekdayIndex = 0;
};

// Finds the weekday of `lookupDate` (dd-mm-yy) by asking the command interpreter's date
// command: it sets the date, reads back the weekday shown, and sets the date back. Returns the
// weekday name shown; leaves "wqday.dat" and "braxel.tmp" in the current directory. Both are
// opened as scratch files: anything but a regular file in the way is error 75.
std::string lookUpWeekday(FileSystem& files, CommandInterpreter& interpreter,
                          const std::string& lookupDate);

// The weekday as the date command tells it, one lookUpWeekday for each date asked, each under
// `lock`: another run in the same directory uses the same two files.
class DateCommandWeekdays : public WeekdaySource {
 public:
  DateCommandWeekdays(FileSystem& files, CommandInterpreter& interpreter, RunLock& lock)
      : files_(files), interpreter_(interpreter), lock_(lock) {}
  // Without a lock: for a program alone with its files.
  // (Not delegated: noLock_ must be built before lock_ is bound to it.)
  DateCommandWeekdays(FileSystem& files, CommandInterpreter& interpreter)
      : files_(files), interpreter_(interpreter), lock_(noLock_) {}
  int weekdayOf(std::string_view date) override;
  std::int64_t lookupsMade() const { return lookupsMade_; }

 private:
  FileSystem& files_;
  CommandInterpreter& interpreter_;
  NoRunLock noLock_;
  RunLock& lock_;
  std::int64_t lookupsMade_ = 0;
};

// The weekday by calendar arithmetic: no file, no command.
class CalendarWeekdays : public WeekdaySource {
 public:
  int weekdayOf(std::string_view date) override;
};

// The first text field of a file: leading blanks skipped, up to a comma, CR or LF, at most 255
// characters; a field that begins with a double quote runs to the next one. An empty file ends
// the program with error 62. The file is opened as a scratch file.
std::string readFirstField(FileSystem& files, const std::string& path, int location);

}  // namespace braxel
