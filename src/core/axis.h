#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// What the count of the logs keeps for an axis: its lines per hour of the day, per date (whose
// weekday or calendar bin is found afterwards), or per date and per hour of the week.
enum class AxisCount { kHours, kDates, kWeekHours };

// How the text report shows an axis: the menu's bar graph (a table with --mean), a table with
// bars, or the week's hours as a grid of 7 days x 24 hours.
enum class TextLayout { kGraph, kTable, kWeekGrid };

// What a page's section of an axis says under its chart beside the heading: nothing, over how
// many of each weekday its means are taken, or over how many days of the period.
enum class PageNote { kNone, kWeekdays, kPeriodDays };

// Everything that tells one axis from another, in one place: a new axis is a new entry of the
// table in axis.cpp (and its test). The functions are small and called per bin or per date,
// never per line of a log.
struct AxisRules {
  Axis axis = Axis::kHours;
  std::string_view name = {};     // on the command line and in the reports' data: "week-hours"
  std::string_view binWord = {};  // one bin, as a CSV header names the bins' column: "week-hour"
  std::string_view title = {};    // under a chart: "hour of the week"
  // The menu's words for its X axis ("hours of the day."); empty for the report mode's own.
  std::string_view menuHeading = {};
  // The first column of the menu's bar graph and the columns a bin; 0 for an axis it never draws.
  int graphColumn = 0;
  int graphStep = 0;
  AxisCount count = AxisCount::kHours;
  // Whether a bin is a weekday, looked up as the menu's date command tells it when it can.
  bool byWeekday = false;
  TextLayout text = TextLayout::kTable;
  // A page's section: its heading, with --mean, whether it is a heat map of the week's hours,
  // and its note.
  std::string_view pageHeading = {};
  std::string_view pageMeanHeading = {};
  bool heatMap = false;
  PageNote pageNote = PageNote::kNone;
  // Of a calendar axis: the days of every bin (0 for months, of different lengths), and the name
  // of a bin the covered period does not fill ("partial week"; empty where a bin is a day).
  int daysABin = 0;
  std::string_view partialName = {};

  // The bins: a fixed number, or (a calendar axis, fixedBins 0) those of a span.
  int fixedBins = 0;
  int (*binsOf)(const DaySpan& span) = nullptr;
  // Adds bin `bin`'s label to `label`; `span` is a calendar axis's.
  void (*appendLabel)(std::string& label, int bin, const DaySpan& span) = nullptr;
  // The bin of a line of `date`, `hour` and `weekday` (see binOf) before the bounds are checked.
  long (*binAt)(const CalendarDate& date, int hour, int weekday, const DaySpan& span) = nullptr;
  // Of a calendar axis: the first day of bin `bin` (any bin, also past the last), as days since
  // 1970-01-01.
  long (*firstDayOf)(int bin, const DaySpan& span) = nullptr;

  bool calendar() const { return fixedBins == 0; }
};

// Every axis, in the order the command line lists them, and one axis's rules.
std::span<const AxisRules> allAxes();
const AxisRules& rulesOf(Axis axis);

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

// The days that each bin of `axis` (on `axisSpan`) spreads over within `span`, first and last
// included: the divisor of a mean per day. A day counts once for every bin its hours fall in.
std::vector<std::int64_t> meanDays(Axis axis, const std::optional<DaySpan>& axisSpan,
                                   const DaySpan& span);

// The days of a calendar axis's bins together, from its first bin's first day to its last bin's
// last. REQUIRES: a calendar axis.
DaySpan axisDays(Axis axis, const DaySpan& span);

// The menu's words for the X axis: "hours of the day." or "days of the week." (the report
// mode's own axes are named as on its command line).
std::string_view axisHeading(Axis axis);

// The first day of the ISO 8601 week and of the month that `date` lies in.
CalendarDate weekStart(const CalendarDate& date);
CalendarDate monthStart(const CalendarDate& date);

}  // namespace braxel
