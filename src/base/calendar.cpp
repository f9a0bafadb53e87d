/*
 * Converts dates to day counts and back, and builds the weekday and log-date functions on top. The
 * conversions do not check their input, so an unverified date needs isValidDate first, as
 * parseLogDate does.
 */
#include "base/calendar.h"

namespace braxel {

// Years are counted from March, which puts the leap day last. For 1970-01-01, y is 1969, era 4 and
// dayOfEra 135080; 4 * 146097 + 135080 is 719468, so the result is 0.
long daysFromCivil(const CalendarDate& date) {
  const long y = date.year - (date.month <= 2 ? 1 : 0);
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yearOfEra = y - era * 400;
  const long monthIndex = date.month > 2 ? date.month - 3 : date.month + 9;
  const long dayOfYear = (153 * monthIndex + 2) / 5 + date.day - 1;
  const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CalendarDate civilFromDays(long days) {
  days += 719468;
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const long dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing: the era's last day, 146096, becomes 145999 and gives
  // year 399, not 400.
  const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long monthIndex = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

bool isValidDate(const CalendarDate& date) {
  if (date.month < 1 || date.month > 12 || date.day < 1) return false;
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (date.year % 4 == 0 && date.year % 100 != 0) || date.year % 400 == 0;
  const int last = kDaysInMonth[date.month - 1] + (date.month == 2 && leap ? 1 : 0);
  return date.day <= last;
}

int isoWeekday(const CalendarDate& date) {
  // 1970-01-01 was a Thursday (4).
  const long days = daysFromCivil(date);
  // The second remainder handles days before 1970: day -4 gives -1, then 6, a Sunday.
  const long fromMonday = ((days + 3) % 7 + 7) % 7;
  return static_cast<int>(fromMonday) + 1;
}

int centuryYear(int twoDigitYear) {
  return twoDigitYear >= 80 ? 1900 + twoDigitYear : 2000 + twoDigitYear;
}

std::optional<CalendarDate> parseLogDate(std::string_view field) {
  if (field.size() != 6) return std::nullopt;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Relies on the digit check above; "930301" gives 93, 3 and 1.
  auto pair = [&](int at) { return (field[at] - '0') * 10 + (field[at + 1] - '0'); };
  const CalendarDate date{centuryYear(pair(0)), pair(2), pair(4)};
  if (!isValidDate(date)) return std::nullopt;
  return date;
}

}  // namespace braxel
