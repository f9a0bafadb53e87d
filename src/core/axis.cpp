/*
 * Sorts dates and hours into numbered bins and gives the bins their names and labels. The hour and
 * weekday axes have a fixed number of bins, while dates, weeks and months are counted from the
 * start of a span. Bin numbers therefore agree between binCount, binOf and binLabel only when all
 * three get the same span. Calendar steps are done on running day and month numbers, so the ends
 * of months and years need no special case.
 */
#include "core/axis.h"

#include <array>
#include <cstdio>

#include "base/text_facts.h"

namespace braxel {

namespace {

// What each axis is called: on the command line, for one of its bins, and in a title.
struct AxisName {
  Axis axis;
  std::string_view name;
  std::string_view binWord;
  std::string_view title;
};
constexpr std::array<AxisName, 6> kAxisNames = {{
    {Axis::kHours, "hours", "hour", "hour of the day"},
    {Axis::kWeekdays, "days", "day", "day of the week"},
    {Axis::kDates, "dates", "date", "day"},
    {Axis::kWeeks, "weeks", "week", "week"},
    {Axis::kMonths, "months", "month", "month"},
    {Axis::kWeekHours, "week-hours", "week-hour", "hour of the week"},
}};

const AxisName& namesOf(Axis axis) {
  for (const AxisName& a : kAxisNames) {
    if (a.axis == axis) return a;
  }
  // Reached only by an axis without a row in the table, which would then go by the names of the
  // hours; a new axis needs its row there.
  return kAxisNames[0];
}

// Adds `value` to `label` in at least `width` digits, zeros before it: the labels of a long axis
// are many, and this costs a fraction of a formatted print.
void appendDigits(std::string& label, long value, int width) {
  // The digit loop below works only from zero up, as the remainder of a negative number is
  // negative. Negative values are therefore written without padding.
  if (value < 0) {
    label += std::to_string(value);
    return;
  }
  // Room for the 19 digits of the largest 64-bit value. The padding loop has no bound of its own,
  // so `width` must not exceed this size.
  char text[24];
  char* const end = text + sizeof text;
  char* at = end;
  // Digits come out last first, so the text is filled from its end: 7 in width 2 writes 7, then a
  // 0 before it. The test at the end of the loop gives zero its one digit.
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (end - at < width) *--at = '0';
  label.append(at, end);
}

std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// The ISO 8601 year and week of a date.
void isoWeek(const CalendarDate& date, int& year, int& week) {
  // The week's Thursday decides its year.
  const long thursday = daysFromCivil(date) - isoWeekday(date) + 4;
  const CalendarDate t = civilFromDays(thursday);
  year = t.year;
  // 1 January 2021 is a Friday, so its Thursday is 31 December 2020, 365 days after that year's
  // first day: 365 / 7 + 1 is week 53 of 2020.
  week = static_cast<int>((thursday - daysFromCivil({t.year, 1, 1})) / 7 + 1);
}

// Months in one unbroken count: December 2023 is 24287 and January 2024 is 24288.
long monthNumber(const CalendarDate& date) { return date.year * 12L + date.month - 1; }

}  // namespace

std::string_view axisName(Axis axis) { return namesOf(axis).name; }
std::string_view binWord(Axis axis) { return namesOf(axis).binWord; }
std::string_view axisTitle(Axis axis) { return namesOf(axis).title; }

std::optional<Axis> axisNamed(std::string_view name) {
  for (const AxisName& a : kAxisNames) {
    if (a.name == name) return a.axis;
  }
  return std::nullopt;
}

bool isCalendarAxis(Axis axis) {
  return axis == Axis::kDates || axis == Axis::kWeeks || axis == Axis::kMonths;
}

CalendarDate weekStart(const CalendarDate& date) {
  // Monday is weekday 1 and stays where it is; a Wednesday, 3, goes back two days.
  return civilFromDays(daysFromCivil(date) - isoWeekday(date) + 1);
}

CalendarDate monthStart(const CalendarDate& date) { return {date.year, date.month, 1}; }

int binCount(Axis axis, const std::optional<DaySpan>& span) {
  switch (axis) {
    case Axis::kHours:
      return 24;
    case Axis::kWeekdays:
      return 7;
    case Axis::kWeekHours:
      return 7 * 24;
    case Axis::kDates:
      // Both end days count, so a span of one day has one bin. The first day must not lie after
      // the last: the count would drop to zero or below, and BinCounts uses it as a vector size.
      return span ? static_cast<int>(daysFromCivil(span->last) - daysFromCivil(span->first) + 1)
                  : 0;
    case Axis::kWeeks:
      // Both ends are moved to their Mondays first, so the difference is a whole number of weeks.
      // A Sunday and the Monday after it give 7 / 7 + 1, two bins.
      return span ? static_cast<int>((daysFromCivil(weekStart(span->last)) -
                                      daysFromCivil(weekStart(span->first))) /
                                         7 +
                                     1)
                  : 0;
    case Axis::kMonths:
      return span ? static_cast<int>(monthNumber(span->last) - monthNumber(span->first) + 1) : 0;
  }
  return 0;
}

std::string binLabel(Axis axis, int bin, const std::optional<DaySpan>& span) {
  switch (axis) {
    case Axis::kHours:
      return twoDigits(bin);
    case Axis::kWeekdays:
      // The names are indexed by weekday number, which starts at 1 for Monday, while bins start at
      // 0.
      return std::string(dayNames[static_cast<std::size_t>(bin + 1)]);
    case Axis::kWeekHours:
      // Bin 30 is day 30 / 24 = 1 and hour 6, so "Tue 06".
      return std::string(dayNames[static_cast<std::size_t>(bin / 24 + 1)]) + " " +
             twoDigits(bin % 24);
    case Axis::kDates: {
      if (!span) return {};
      const CalendarDate d = civilFromDays(daysFromCivil(span->first) + bin);
      std::string label;
      appendDigits(label, d.year, 4);
      label += '-';
      appendDigits(label, d.month, 2);
      label += '-';
      appendDigits(label, d.day, 2);
      return label;
    }
    case Axis::kWeeks: {
      if (!span) return {};
      const CalendarDate d = civilFromDays(daysFromCivil(weekStart(span->first)) + 7L * bin);
      int year = 0;
      int week = 0;
      // The label's year can differ from that of the Monday itself: Monday 30 December 2024 gives
      // "2025-W01".
      isoWeek(d, year, week);
      std::string label;
      appendDigits(label, year, 4);
      label += "-W";
      appendDigits(label, week, 2);
      return label;
    }
    case Axis::kMonths: {
      if (!span) return {};
      const long month = monthNumber(span->first) + bin;
      std::string label;
      // The inverse of monthNumber: 24287 gives year 2023 and month 11 + 1, so "2023-12".
      appendDigits(label, month / 12, 4);
      label += '-';
      appendDigits(label, month % 12 + 1, 2);
      return label;
    }
  }
  return {};
}

int binOf(Axis axis, const CalendarDate& date, int hour, int weekday,
          const std::optional<DaySpan>& span) {
  switch (axis) {
    case Axis::kHours:
      return hour >= 0 && hour < 24 ? hour : -1;
    case Axis::kWeekdays:
      return weekday >= 1 && weekday <= 7 ? weekday - 1 : -1;
    case Axis::kWeekHours:
      // The inverse of the label: Tuesday, 2, at hour 6 gives 24 + 6 = 30.
      return weekday >= 1 && weekday <= 7 && hour >= 0 && hour < 24 ? (weekday - 1) * 24 + hour
                                                                    : -1;
    case Axis::kDates:
    case Axis::kWeeks:
    case Axis::kMonths: {
      if (!span) return -1;
      long bin = 0;
      if (axis == Axis::kDates) {
        bin = daysFromCivil(date) - daysFromCivil(span->first);
      } else if (axis == Axis::kWeeks) {
        // Division rounds toward zero, so plain day differences would put the six days before the
        // span into bin 0. Between Mondays the division is exact, and an earlier week comes out
        // negative.
        bin = (daysFromCivil(weekStart(date)) - daysFromCivil(weekStart(span->first))) / 7;
      } else {
        bin = monthNumber(date) - monthNumber(span->first);
      }
      // The check is on the bin, not on the date: a day outside the span that shares its first or
      // last week or month still gets that bin.
      return bin >= 0 && bin < binCount(axis, span) ? static_cast<int>(bin) : -1;
    }
  }
  return -1;
}

std::string_view axisHeading(Axis axis) {
  return axis == Axis::kWeekdays ? "days of the week." : "hours of the day.";
}

}  // namespace braxel
