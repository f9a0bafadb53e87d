/*
 * Finds the weekday of a date in one of two ways: by driving the interpreter's date command
 * through a pair of files, or by calendar arithmetic. The first way changes the machine's date for
 * a moment, so its steps must run in order: set, show, restore. Both give 0 when no weekday is
 * found.
 */
#include "analysis/weekday_lookup.h"

#include <mutex>

#include "base/calendar.h"
#include "base/text_facts.h"
#include "core/fixed_column_format.h"
#include "platform/errors.h"

namespace braxel {

namespace {

void writeTextFile(FileSystem& files, const std::string& path, std::string_view text,
                   int location) {
  auto file = files.openScratchWrite(path, WriteMode::kReplace, location);
  file->write(text);
  file->close();
}

}  // namespace

std::string readFirstField(FileSystem& files, const std::string& path, int location) {
  auto file = files.openScratchRead(path, location);
  char buffer[512];
  std::size_t size = file->read(buffer, sizeof buffer);
  if (size == 0) throw FatalError(kErrPastEnd, location + 1, path + ": nothing to read");

  std::string field;
  bool started = false;
  bool quoted = false;
  for (;;) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = buffer[i];
      // Blanks are dropped only before the field starts; later ones are kept. The opening quote is
      // not stored.
      if (!started) {
        if (c == ' ') continue;
        started = true;
        if (c == '"') {
          quoted = true;
          continue;
        }
      }
      if (quoted ? c == '"' : (c == ',' || c == '\r' || c == '\n')) return field;
      field += c;
      if (field.size() == kMaxTextLength) return field;
    }
    // The state outlives the buffer, so a field may run across two reads.
    size = file->read(buffer, sizeof buffer);
    if (size == 0) return field;
  }
}

std::string lookUpWeekday(FileSystem& files, CommandInterpreter& interpreter,
                          const std::string& lookupDate) {
  writeTextFile(files, kLookupInputFile, lookupDate + "\r\n", kLocLookupInput);
  interpreter.run("date <wqday.dat > braxel.tmp");
  std::string line = readFirstField(files, kLookupOutputFile, kLocLookupOutput);
  // The first run prints the date before changing it: "Current date is Tue 01-01-1980" leaves
  // "01-01-1980" to restore.
  const std::string savedSystemDate = line.size() > 10 ? line.substr(line.size() - 10) : line;

  writeTextFile(files, kLookupInputFile, "\r\n", kLocLookupEmpty);
  interpreter.run("date < wqday.dat > braxel.tmp");
  line = readFirstField(files, kLookupOutputFile, kLocLookupResult);
  // In that same line, columns 16 to 18 hold "Tue". The size test keeps substr from throwing on a
  // shorter line.
  std::string weekdayName = line.size() > 16 ? line.substr(16, 3) : std::string();

  interpreter.run("date " + savedSystemDate);
  return weekdayName;
}

int DateCommandWeekdays::weekdayOf(std::string_view date) {
  std::string weekdayName;
  {
    std::lock_guard<RunLock> hold(lock_);
    // Under the lock the two files are this run's alone: each is opened once a lookup, not at
    // each of the lookup's eight reads and writes.
    const std::unique_ptr<ScratchHold> held = files_.holdScratchFiles();
    weekdayName = lookUpWeekday(files_, interpreter_, FixedColumnFormat::rearrangeDate(date, '-'));
    if (held) held->end();
  }
  ++lookupsMade_;
  // Starts at 1 because 0 is the answer for a name that matches no day.
  for (std::size_t day = 1; day < dayNames.size(); ++day) {
    if (dayNames[day] == weekdayName) return static_cast<int>(day);
  }
  return 0;
}

int CalendarWeekdays::weekdayOf(std::string_view date) {
  const std::optional<CalendarDate> day = FixedColumnFormat::dateOf(date);
  return day ? isoWeekday(*day) : 0;
}

}  // namespace braxel
