#include "platform/date_command_interpreter.h"

#include <array>
#include <cctype>

#include "base/calendar.h"
#include "base/text_facts.h"
#include "platform/errors.h"

namespace braxel {

namespace {

constexpr std::size_t kMaxInput = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Reads one run of 1 to `maxDigits` digits; -1 when there is none.
int takeDigits(std::string_view& text, std::size_t maxDigits, std::size_t* count) {
  std::size_t n = 0;
  int value = 0;
  while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9') {
    value = value * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0) return -1;
  text.remove_prefix(n);
  if (count) *count = n;
  return value;
}

bool takeSeparator(std::string_view& text) {
  if (text.empty() || (text[0] != '-' && text[0] != '/' && text[0] != '.')) return false;
  text.remove_prefix(1);
  return true;
}

// Redirections reach files in the current directory only: the restore command is built from
// what a file says, so a name there must not reach anywhere else. They are opened as scratch
// files, never through a symlink and never a FIFO or device.
bool inCurrentDirectory(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

struct Redirected {
  std::string command;
  std::string input;
  std::string output;
  bool append = false;
};

Redirected splitRedirections(std::string_view text) {
  Redirected result;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '<' && c != '>') {
      result.command += c;
      ++i;
      continue;
    }
    ++i;
    bool append = false;
    if (c == '>' && i < text.size() && text[i] == '>') {
      append = true;
      ++i;
    }
    while (i < text.size() && isBlank(text[i])) ++i;
    std::string name;
    while (i < text.size() && !isBlank(text[i]) && text[i] != '<' && text[i] != '>') {
      name += text[i++];
    }
    if (c == '<') {
      result.input = name;
    } else {
      result.output = name;
      result.append = append;
    }
    result.command += ' ';
  }
  return result;
}

// Splits off the next input line; CR, LF or CR LF end it. False at the end of the input.
bool nextLine(std::string_view& input, std::string_view& line) {
  if (input.empty()) return false;
  std::size_t end = 0;
  while (end < input.size() && input[end] != '\r' && input[end] != '\n') ++end;
  line = input.substr(0, end);
  if (end < input.size()) {
    if (input[end] == '\r' && end + 1 < input.size() && input[end + 1] == '\n') ++end;
    ++end;
  }
  input.remove_prefix(end);
  return true;
}

std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

std::optional<CalendarDate> parseDateEntry(std::string_view text) {
  text = trimBlanks(text);
  const int day = takeDigits(text, 2, nullptr);
  if (day < 0 || !takeSeparator(text)) return std::nullopt;
  const int month = takeDigits(text, 2, nullptr);
  if (month < 0 || !takeSeparator(text)) return std::nullopt;
  std::size_t yearDigits = 0;
  int year = takeDigits(text, 4, &yearDigits);
  if (year < 0 || !text.empty()) return std::nullopt;
  if (yearDigits == 2) {
    year = centuryYear(year);
  } else if (yearDigits != 4 || year < 1980 || year > 2099) {
    return std::nullopt;
  }
  const CalendarDate date{year, month, day};
  if (!isValidDate(date)) return std::nullopt;
  return date;
}

CalendarDate DateCommandInterpreter::currentDate() {
  return civilFromDays(daysFromCivil(clock_.today()) + offsetDays_);
}

void DateCommandInterpreter::setDate(const CalendarDate& date) {
  offsetDays_ = daysFromCivil(date) - daysFromCivil(clock_.today());
}

void DateCommandInterpreter::run(std::string_view commandText) {
  const Redirected parts = splitRedirections(commandText);
  std::string output;
  std::string input;
  bool inputOk = true;
  if (!parts.input.empty()) {
    try {
      if (!inCurrentDirectory(parts.input)) throw FatalError(kErrFileNotFound, kLocCommandRun);
      auto file = files_.openScratchRead(parts.input, kLocCommandRun);
      // The input is a small file; a read that comes back short has met its end, which saves
      // asking once more for nothing.
      char buffer[4096];
      std::size_t n;
      do {
        n = file->read(buffer, sizeof buffer);
        input.append(buffer, n);
      } while (n == sizeof buffer && input.size() < kMaxInput);
    } catch (const FatalError&) {
      inputOk = false;
      output += "File not found\r\n";
    }
  }
  if (inputOk) {
    std::string_view rest = trimBlanks(parts.command);
    std::size_t wordEnd = 0;
    while (wordEnd < rest.size() && !isBlank(rest[wordEnd])) ++wordEnd;
    std::string word(rest.substr(0, wordEnd));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "date") {
      runDate(trimBlanks(rest.substr(wordEnd)), input, output);
    } else if (!word.empty()) {
      output += "Bad command or file name\r\n";
    }
  }
  if (parts.output.empty()) return;  // the screen is the program's own; the text is dropped
  if (!inCurrentDirectory(parts.output)) return;
  try {
    auto file = files_.openScratchWrite(
        parts.output, parts.append ? WriteMode::kAppend : WriteMode::kReplace, kLocCommandRun);
    file->write(output);
    file->close();
  } catch (const FatalError&) {
    // As with a real interpreter, a failed redirection leaves no output file behind; whoever
    // reads it next finds out.
  }
}

void DateCommandInterpreter::runDate(std::string_view argument, std::string_view input,
                                     std::string& output) {
  if (!argument.empty()) {
    if (auto date = parseDateEntry(argument)) {
      setDate(*date);
    } else {
      output += "Invalid date\r\n";
    }
    return;
  }
  const CalendarDate now = currentDate();
  output += "Current date is ";
  output += dayNames[isoWeekday(now)];
  output += ' ';
  output += twoDigits(now.day) + "-" + twoDigits(now.month) + "-" + twoDigits(now.year / 100) +
            twoDigits(now.year);
  output += "\r\n";
  std::string_view line;
  for (;;) {
    output += "Enter new date (dd-mm-yy): ";
    if (!nextLine(input, line) || trimBlanks(line).empty()) break;
    if (auto date = parseDateEntry(line)) {
      setDate(*date);
      break;
    }
    output += "Invalid date\r\n";
  }
  output += "\r\n";
}

}  // namespace braxel
