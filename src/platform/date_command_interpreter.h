#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/command_interpreter.h"
#include "platform/file_system.h"

namespace braxel {

// A day, month and year joined by "-", "/" or "."; the year of two digits (80-99 is 19xx,
// 00-79 is 20xx) or four (1980-2099). Blanks around the entry are allowed.
std::optional<CalendarDate> parseDateEntry(std::string_view text);

// The command interpreter, in process: it runs command texts with "<" and ">" redirections on
// real files, and knows one command, date. No shell is ever started.
//
// Its date is virtual: the machine's local date plus an offset in days that the date command
// sets. The machine's own date is only read, never changed.
class DateCommandInterpreter : public CommandInterpreter {
 public:
  DateCommandInterpreter(FileSystem& files, Clock& clock) : files_(files), clock_(clock) {}

  void run(std::string_view commandText) override;

  CalendarDate currentDate();
  long offsetDays() const { return offsetDays_; }

 private:
  void runDate(std::string_view argument, std::string_view input, std::string& output);
  void setDate(const CalendarDate& date);

  FileSystem& files_;
  Clock& clock_;
  long offsetDays_ = 0;
};

}  // namespace braxel
