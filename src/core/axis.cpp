/*
 * Sorts dates, hours and weekdays into the numbered bins of six axes and writes the label of a
 * bin. Each axis is a constant record of settings and function pointers in kAxisRules, which the
 * public functions look up by enum value. Dates, weeks and months count their bins from the start
 * of a DaySpan and have none without it, while the other axes have a fixed number and ignore the
 * span. The binAt functions may return a number outside the axis, and binOf turns that into -1.
 */
#include "core/axis.h"

#include <array>
#include <cstdio>

#include "base/text_facts.h"

namespace braxel {

namespace {

// Adds `value` to `label` in at least `width` digits, zeros before it: the labels of a long axis
// are many, and this costs a fraction of a formatted print.
void appendDigits(std::string& label, long value, int width) {
  // The remainder of a negative value is negative in C++, so the digit loop could not write it;
  // to_string does, without padding.
  if (value < 0) {
    label += std::to_string(value);
    return;
  }
  // Digits fill the array from its end backwards: 7 at width 2 stores "7", then a zero before it,
  // giving "07". The do loop writes one digit even for 0, and 24 characters are enough for the 19
  // digits of a 64-bit long.
  char text[24];
  char* const end = text + sizeof text;
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (end - at < width) *--at = '0';
  label.append(at, end);
}

// Keeps just the last two digits; the callers pass hours from 0 to 23.
void appendTwoDigits(std::string& label, int value) {
  label += static_cast<char>('0' + value / 10 % 10);
  label += static_cast<char>('0' + value % 10);
}

// The ISO 8601 year and week of a date.
void isoWeek(const CalendarDate& date, int& year, int& week) {
  // The week's Thursday decides its year.
  const long thursday = daysFromCivil(date) - isoWeekday(date) + 4;
  // 1 January 2021 is a Friday, so its Thursday is 31 December 2020, 365 days after 1 January
  // 2020: 365 / 7 + 1 makes it week 53 of 2020.
  const CalendarDate t = civilFromDays(thursday);
  year = t.year;
  week = static_cast<int>((thursday - daysFromCivil({t.year, 1, 1})) / 7 + 1);
}

// Months numbered without a gap at the turn of the year: December 2023 is 24287 and January 2024
// is 24288. Dividing by 12 gives the year back, and the remainder plus 1 the month.
long monthNumber(const CalendarDate& date) { return date.year * 12L + date.month - 1; }

// The day number of the Monday that starts the date's week, not a weekday from 1 to 7.
long weekDay(const CalendarDate& date) { return daysFromCivil(weekStart(date)); }

bool validWeekday(int weekday) { return weekday >= 1 && weekday <= 7; }
bool validHour(int hour) { return hour >= 0 && hour < 24; }

// The rules of each axis, as functions the table below points at.

void hourLabel(std::string& label, int bin, const DaySpan&) { appendTwoDigits(label, bin); }
long hourBin(const CalendarDate&, int hour, int, const DaySpan&) {
  return validHour(hour) ? hour : -1;
}

void weekdayLabel(std::string& label, int bin, const DaySpan&) {
  label += dayNames[static_cast<std::size_t>(bin + 1)];
}
long weekdayBin(const CalendarDate&, int, int weekday, const DaySpan&) {
  return validWeekday(weekday) ? weekday - 1 : -1;
}

void weekHourLabel(std::string& label, int bin, const DaySpan&) {
  label += dayNames[static_cast<std::size_t>(bin / 24 + 1)];
  label += ' ';
  appendTwoDigits(label, bin % 24);
}
long weekHourBin(const CalendarDate&, int hour, int weekday, const DaySpan&) {
  // Tuesday at 5 is (2 - 1) * 24 + 5 = 29, and weekHourLabel takes it apart again: 29 / 24 + 1 = 2
  // and 29 % 24 = 5.
  return validWeekday(weekday) && validHour(hour) ? (weekday - 1) * 24 + hour : -1;
}

int dateBins(const DaySpan& span) {
  // Both ends of the span count, hence the 1: a span of a single day has one bin.
  return static_cast<int>(daysFromCivil(span.last) - daysFromCivil(span.first) + 1);
}
void dateLabel(std::string& label, int bin, const DaySpan& span) {
  const CalendarDate d = civilFromDays(daysFromCivil(span.first) + bin);
  appendDigits(label, d.year, 4);
  label += '-';
  appendDigits(label, d.month, 2);
  label += '-';
  appendDigits(label, d.day, 2);
}
long dateBin(const CalendarDate& date, int, int, const DaySpan& span) {
  return daysFromCivil(date) - daysFromCivil(span.first);
}
long dateFirstDay(int bin, const DaySpan& span) { return daysFromCivil(span.first) + bin; }

int weekBins(const DaySpan& span) {
  // Weeks are counted from Monday to Monday, so a span from a Sunday to the next day already has
  // two bins.
  return static_cast<int>((weekDay(span.last) - weekDay(span.first)) / 7 + 1);
}
void weekLabel(std::string& label, int bin, const DaySpan& span) {
  int year = 0;
  int week = 0;
  isoWeek(civilFromDays(weekDay(span.first) + 7L * bin), year, week);
  appendDigits(label, year, 4);
  label += "-W";
  appendDigits(label, week, 2);
}
long weekBin(const CalendarDate& date, int, int, const DaySpan& span) {
  // The difference of two Mondays divides exactly, so a date in the week before the span gives -1
  // instead of being rounded to 0. A date before the span but in its first week still gets bin 0.
  return (weekDay(date) - weekDay(span.first)) / 7;
}
long weekFirstDay(int bin, const DaySpan& span) { return weekDay(span.first) + 7L * bin; }

int monthBins(const DaySpan& span) {
  return static_cast<int>(monthNumber(span.last) - monthNumber(span.first) + 1);
}
void monthLabel(std::string& label, int bin, const DaySpan& span) {
  const long month = monthNumber(span.first) + bin;
  appendDigits(label, month / 12, 4);
  label += '-';
  appendDigits(label, month % 12 + 1, 2);
}
long monthBin(const CalendarDate& date, int, int, const DaySpan& span) {
  return monthNumber(date) - monthNumber(span.first);
}
long monthFirstDay(int bin, const DaySpan& span) {
  const long month = monthNumber(span.first) + bin;
  return daysFromCivil({static_cast<int>(month / 12), static_cast<int>(month % 12) + 1, 1});
}

constexpr AxisRules hoursAxis() {
  AxisRules r{Axis::kHours, "hours", "hour", "hour of the day", "hours of the day."};
  r.graphColumn = 7;
  r.graphStep = 3;
  r.text = TextLayout::kGraph;
  r.pageHeading = "Hours of the day";
  r.pageMeanHeading = "Hours of the day, mean per day";
  r.pageNote = PageNote::kPeriodDays;
  r.fixedBins = 24;
  r.appendLabel = hourLabel;
  r.binAt = hourBin;
  return r;
}

constexpr AxisRules weekdaysAxis() {
  AxisRules r{Axis::kWeekdays, "days", "day", "day of the week", "days of the week."};
  r.graphColumn = 8;
  r.graphStep = 4;
  r.count = AxisCount::kDates;
  r.byWeekday = true;
  r.text = TextLayout::kGraph;
  r.pageHeading = "Days of the week";
  r.pageMeanHeading = "Days of the week, mean per day";
  r.pageNote = PageNote::kWeekdays;
  r.fixedBins = 7;
  r.appendLabel = weekdayLabel;
  r.binAt = weekdayBin;
  return r;
}

// Holds what the calendar axes share. The caller must still set binsOf, binAt, appendLabel and
// firstDayOf, as the bins of these axes depend on the span.
constexpr AxisRules calendarAxis(Axis axis, std::string_view name, std::string_view binWord,
                                 std::string_view title, std::string_view heading) {
  AxisRules r{axis, name, binWord, title, ""};
  r.count = AxisCount::kDates;
  r.pageHeading = heading;
  r.pageMeanHeading = heading;
  return r;
}

constexpr AxisRules datesAxis() {
  AxisRules r = calendarAxis(Axis::kDates, "dates", "date", "day", "Connections per day");
  r.daysABin = 1;
  r.binsOf = dateBins;
  r.appendLabel = dateLabel;
  r.binAt = dateBin;
  r.firstDayOf = dateFirstDay;
  return r;
}

constexpr AxisRules weeksAxis() {
  AxisRules r = calendarAxis(Axis::kWeeks, "weeks", "week", "week", "Connections per week");
  r.daysABin = 7;
  r.partialName = "partial week";
  r.binsOf = weekBins;
  r.appendLabel = weekLabel;
  r.binAt = weekBin;
  r.firstDayOf = weekFirstDay;
  return r;
}

constexpr AxisRules monthsAxis() {
  AxisRules r = calendarAxis(Axis::kMonths, "months", "month", "month", "Connections per month");
  // daysABin keeps its default here, since months differ in length.
  r.partialName = "partial month";
  r.binsOf = monthBins;
  r.appendLabel = monthLabel;
  r.binAt = monthBin;
  r.firstDayOf = monthFirstDay;
  return r;
}

constexpr AxisRules weekHoursAxis() {
  AxisRules r{Axis::kWeekHours, "week-hours", "week-hour", "hour of the week", ""};
  r.count = AxisCount::kWeekHours;
  r.text = TextLayout::kWeekGrid;
  r.pageHeading = "Hours of the week";
  r.pageMeanHeading = "Hours of the week, mean per day";
  r.heatMap = true;
  r.pageNote = PageNote::kWeekdays;
  r.fixedBins = 7 * 24;
  r.appendLabel = weekHourLabel;
  r.binAt = weekHourBin;
  return r;
}

// In the order of the enum, so that an axis's rules are found by its value.
constexpr std::array<AxisRules, 6> kAxisRules = {
    hoursAxis(), weekdaysAxis(), datesAxis(), weeksAxis(), monthsAxis(), weekHoursAxis(),
};
// rulesOf indexes the table without comparing the axis, so a record out of place would silently
// serve another axis; this stops the build instead.
static_assert([] {
  for (std::size_t i = 0; i < kAxisRules.size(); ++i) {
    if (static_cast<std::size_t>(kAxisRules[i].axis) != i) return false;
  }
  return true;
}());

}  // namespace

std::span<const AxisRules> allAxes() { return kAxisRules; }

const AxisRules& rulesOf(Axis axis) { return kAxisRules[static_cast<std::size_t>(axis)]; }

std::string_view axisName(Axis axis) { return rulesOf(axis).name; }
std::string_view binWord(Axis axis) { return rulesOf(axis).binWord; }
std::string_view axisTitle(Axis axis) { return rulesOf(axis).title; }
std::string_view axisHeading(Axis axis) { return rulesOf(axis).menuHeading; }

std::optional<Axis> axisNamed(std::string_view name) {
  for (const AxisRules& a : kAxisRules) {
    if (a.name == name) return a.axis;
  }
  return std::nullopt;
}

bool isCalendarAxis(Axis axis) { return rulesOf(axis).calendar(); }

// A Wednesday is weekday 3, so it goes back 3 days and forward 1, to Monday.
CalendarDate weekStart(const CalendarDate& date) {
  return civilFromDays(daysFromCivil(date) - isoWeekday(date) + 1);
}

CalendarDate monthStart(const CalendarDate& date) { return {date.year, date.month, 1}; }

int binCount(Axis axis, const std::optional<DaySpan>& span) {
  const AxisRules& rules = rulesOf(axis);
  if (!rules.calendar()) return rules.fixedBins;
  // With 0 bins, binOf finds no place for any date and meanDays returns an empty list.
  return span ? rules.binsOf(*span) : 0;
}

std::string binLabel(Axis axis, int bin, const std::optional<DaySpan>& span) {
  const AxisRules& rules = rulesOf(axis);
  std::string label;
  if (rules.calendar() && !span) return label;
  // The empty DaySpan reaches just the axes with fixed bins, whose functions do not read it.
  rules.appendLabel(label, bin, span ? *span : DaySpan{});
  return label;
}

int binOf(Axis axis, const CalendarDate& date, int hour, int weekday,
          const std::optional<DaySpan>& span) {
  const AxisRules& rules = rulesOf(axis);
  if (rules.calendar() && !span) return -1;
  const long bin = rules.binAt(date, hour, weekday, span ? *span : DaySpan{});
  return bin >= 0 && bin < binCount(axis, span) ? static_cast<int>(bin) : -1;
}

// Counts, for each bin, the days of `span` that have an hour in it. Over 14 days each bin of the
// hours axis gets 14, and each weekday 2. `axisSpan` sets the bins and `span` the days walked, so
// a day that falls in no bin is skipped.
std::vector<std::int64_t> meanDays(Axis axis, const std::optional<DaySpan>& axisSpan,
                                   const DaySpan& span) {
  std::vector<std::int64_t> days(static_cast<std::size_t>(binCount(axis, axisSpan)), 0);
  for (long day = daysFromCivil(span.first); day <= daysFromCivil(span.last); ++day) {
    const CalendarDate date = civilFromDays(day);
    const int weekday = isoWeekday(date);
    int last = -1;  // the hours of a day fall in one bin or in one bin each, in order
    for (int hour = 0; hour < 24; ++hour) {
      const int bin = binOf(axis, date, hour, weekday, axisSpan);
      // On the dates axis all 24 hours give the same bin, and comparing with the last one counts
      // that day once instead of 24 times.
      if (bin >= 0 && bin != last) ++days[static_cast<std::size_t>(bin)];
      last = bin;
    }
  }
  return days;
}

// Widens a span to the whole bins it touches. It is for calendar axes, as the others set neither
// binsOf nor firstDayOf. The end is the day before the bin after the last: 15 January to 10
// February 2024 by months has two bins, bin 2 would start on 1 March, and the result is 1 January
// to 29 February.
DaySpan axisDays(Axis axis, const DaySpan& span) {
  const AxisRules& rules = rulesOf(axis);
  return {civilFromDays(rules.firstDayOf(0, span)),
          civilFromDays(rules.firstDayOf(rules.binsOf(span), span) - 1)};
}

}  // namespace braxel
