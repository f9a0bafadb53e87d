#pragma once

#include <optional>
#include <string_view>

namespace braxel {

struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
};

struct CalendarDate {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long daysFromCivil(const CalendarDate& date);
CalendarDate civilFromDays(long days);

bool isValidDate(const CalendarDate& date);

// 1 = Monday ... 7 = Sunday.
int isoWeekday(const CalendarDate& date);

// A two-digit year as the mailbox writes it: 80-99 are 19xx, 00-79 are 20xx.
int centuryYear(int twoDigitYear);

// Six digits yymmdd that form a real calendar day.
std::optional<CalendarDate> parseLogDate(std::string_view field);

}  // namespace braxel
