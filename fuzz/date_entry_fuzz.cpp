// The date command stand-in: parseDateEntry on any text, and the interpreter running a command
// text from the input (up to its first LF) with the rest of the input as "wqday.dat", over
// memory files.
// - parseDateEntry: a date it gives is a real calendar day (std::chrono) of 1980 to 2099, and
//   any text of the form d[d] sep d[d] sep yy|yyyy that std::chrono finds a real day in that
//   range is read as that day;
// - the interpreter: whatever it ran, its date is a real day whose "date" line is the 30
//   characters "Current date is ", the weekday, a blank and dd-mm-yyyy; and a redirected date
//   command takes the first line of its input when that line is a date.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "base/calendar.h"
#include "platform/date_command_interpreter.h"
#include "support/scripted_platform.h"

namespace {

using braxel::CalendarDate;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool realDay(const CalendarDate& d) {
  using namespace std::chrono;
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31) return false;
  return year_month_day{year{d.year}, month{static_cast<unsigned>(d.month)},
                        day{static_cast<unsigned>(d.day)}}
      .ok();
}

bool sameDate(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

void checkParse(const std::string& text) {
  const std::optional<CalendarDate> date = braxel::parseDateEntry(text);
  if (date) {
    check(realDay(*date), "parsed date is no real day");
    check(date->year >= 1980 && date->year <= 2099, "parsed year out of range");
  }
  if (text.size() > 40) return;
  static const std::regex kForm(R"([ \t]*(\d{1,2})[-/.](\d{1,2})[-/.](\d{2}|\d{4})[ \t]*)");
  std::smatch m;
  if (!std::regex_match(text, m, kForm)) {
    check(!date, "a date read from a text of another form");
    return;
  }
  int year = std::stoi(m[3]);
  if (m[3].length() == 2) year += year >= 80 ? 1900 : 2000;
  const CalendarDate expected{year, std::stoi(m[2]), std::stoi(m[1])};
  if (realDay(expected) && year >= 1980 && year <= 2099) {
    check(date && sameDate(*date, expected), "a real date not read");
  } else {
    check(!date, "a date read that is no real day");
  }
}

std::string twoDigits(int v) { return {char('0' + v / 10 % 10), char('0' + v % 10)}; }

void checkDateLine(braxel::testing::TestRig& rig) {
  const CalendarDate now = rig.interpreter.currentDate();
  check(realDay(now), "the interpreter's date is no real day");
  rig.interpreter.run("date > check.txt");
  const std::string& out = rig.files.files["check.txt"];
  static const char* kNames[] = {"", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  using namespace std::chrono;
  const unsigned iso =
      weekday{sys_days{year_month_day{year{now.year}, month{static_cast<unsigned>(now.month)},
                                      day{static_cast<unsigned>(now.day)}}}}
          .iso_encoding();
  const std::string line = std::string("Current date is ") + kNames[iso] + " " +
                           twoDigits(now.day) + "-" + twoDigits(now.month) + "-" +
                           std::to_string(now.year);
  check(out.substr(0, 32) == line + "\r\n", "date line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  checkParse(input);

  const std::size_t lf = input.find('\n');
  const std::string command = input.substr(0, lf);
  const std::string rest = lf == std::string::npos ? std::string() : input.substr(lf + 1);
  checkParse(command);

  braxel::testing::TestRig rig;
  rig.files.files["wqday.dat"] = rest;
  rig.interpreter.run(command);
  checkDateLine(rig);

  // The first command may have rewritten or removed "wqday.dat" itself (e.g. "date>wqday.dat"),
  // so the date line is the one the redirected run will find there now.
  const CalendarDate before = rig.interpreter.currentDate();
  const auto found = rig.files.files.find("wqday.dat");
  const bool present = found != rig.files.files.end();
  const std::string now = present ? found->second : std::string();
  rig.interpreter.run("date <wqday.dat > braxel.tmp");
  const std::string firstLine = now.substr(0, now.find_first_of("\r\n"));
  if (!present) {
    check(sameDate(rig.interpreter.currentDate(), before), "a missing input changed the date");
  } else if (const auto date = braxel::parseDateEntry(firstLine)) {
    check(sameDate(rig.interpreter.currentDate(), *date), "date not taken from the input");
  } else if (firstLine.find_first_not_of(" \t") == std::string::npos) {
    check(sameDate(rig.interpreter.currentDate(), before), "an empty line changed the date");
  }
  checkDateLine(rig);
  return 0;
}
