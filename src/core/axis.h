#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/calendar.h"

namespace braxel {

// What the bins of a report stand for. The first two are the menu's; the others count over the
// calendar and exist in the report mode.
enum class Axis {
  kHours,      // 24 bins, hour 00 to 23 of the day
  kWeekdays,   // 7 bins, Monday to Sunday
  kDates,      // one bin per calendar day of the span
  kWeeks,      // one bin per ISO 8601 week that the span touches
  kMonths,     // one bin per calendar month that the span touches
  kWeekHours,  // 168 bins, Monday 00 to Sunday 23
};

// The days that a calendar axis runs over, first and last included.
struct DaySpan {
  CalendarDate first;
  CalendarDate last;
};

// The axis's name on the command line and in the reports' data ("hours", "days", "dates",
// "weeks", "months", "week-hours"); axisNamed is its inverse.
std::string_view axisName(Axis axis);
std::optional<Axis> axisNamed(std::string_view name);
// One bin's word ("hour", "date", "week-hour"), as a CSV header names the bins' column, and the
// axis's title under a chart ("hour of the day", "hour of the week").
std::string_view binWord(Axis axis);
std::string_view axisTitle(Axis axis);

// Whether the bins depend on the span (dates, weeks, months).
bool isCalendarAxis(Axis axis);

// The most bins a calendar axis may have: a hundred years of dates. Past it a report would take
// memory and time for bins that no log can fill (its dates lie in 1980 to 2079).
inline constexpr int kMostCalendarBins = 36600;

// The number of bins; a calendar axis needs its span, and has none without one.
int binCount(Axis axis, const std::optional<DaySpan>& span = std::nullopt);
// The label of bin `bin`: "00".."23", "Mon".."Sun", "YYYY-MM-DD", "YYYY-Www", "YYYY-MM",
// "Mon 00".."Sun 23".
std::string binLabel(Axis axis, int bin, const std::optional<DaySpan>& span = std::nullopt);

// The bin that a line of date `date` and hour `hour` (0 to 23) falls in, `weekday` being the
// date's (1 = Monday ... 7 = Sunday, 0 for none); -1 for none, as for a weekday of 0.
int binOf(Axis axis, const CalendarDate& date, int hour, int weekday,
          const std::optional<DaySpan>& span = std::nullopt);

// The menu's words for the X axis: "hours of the day." or "days of the week." (the report
// mode's own axes are named as on its command line).
std::string_view axisHeading(Axis axis);

// The first day of the ISO 8601 week and of the month that `date` lies in.
CalendarDate weekStart(const CalendarDate& date);
CalendarDate monthStart(const CalendarDate& date);

}  // namespace braxel
