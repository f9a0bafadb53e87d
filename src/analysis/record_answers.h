#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/callsign_tally.h"
#include "analysis/date_kind_totals.h"
#include "analysis/log_scan.h"
#include "core/bin_counts.h"
#include "core/count_record.h"
#include "core/selection.h"

namespace braxel {

// The questions a count record answers by itself: which lines (a direction and a callsign set,
// in a date window) and on which bins of which axis.

// The kinds of line (CountRecord) that a selection counts, bit k for kind k: its direction, and
// of ALL, GB7 or NON-GB7 its callsigns; a prefix's are those of its direction, of the record of
// that prefix's lines.
unsigned kindsOf(const Selection& selection);

// The record of a scan that holds a selection's lines: the scan's own, or for a prefix the record
// of that prefix's lines. REQUIRES: a prefix among the classifier's.
const CountRecord& recordOf(const ScanResult& scan, const LineClassifier& classes,
                            const Selection& selection);

// The first and the last valid date of a record's lines, 0 for none.
struct DateRange {
  int first = 0;
  int last = 0;
  friend bool operator==(const DateRange&, const DateRange&) = default;
};
// Of every line read in the window: the period a log covers.
DateRange datesRead(const CountRecord& record, const DateWindow& window);
// Of the connection lines of `kinds` in the window.
DateRange datesCounted(const CountRecord& record, unsigned kinds, const DateWindow& window);

// The connection lines of each of `kindSets` (kinds each, as kindsOf gives them) in the window
// per bin of `axis`: a calendar axis over `span` (REQUIRED for one), the weekdays from
// `weekdays`, which looks up only the dates with lines of some set, or else from the calendar,
// as are the weekdays of the hours of the week. The total takes every line of the window, also
// those in no bin (an hour outside 0 to 23, a date outside the span, no valid date). Each
// date is looked at once, whatever the number of sets.
std::vector<BinCounts> countsOn(const CountRecord& record, const std::vector<unsigned>& kindSets,
                                Axis axis, const DateWindow& window,
                                const std::optional<DaySpan>& span = std::nullopt,
                                WeekdayCache* weekdays = nullptr);

// The connection lines of `kinds` (kinds, as kindsOf gives them) per weekday from the totals of
// each date, as countsOn gives them on the weekdays axis, with no window, from the record of the
// same lines: the weekdays from `weekdays`, which looks up only the dates with lines of `kinds`,
// in rising order of date.
BinCounts weekdayCountsOf(const DateKindTotals& dates, unsigned kinds, WeekdayCache& weekdays);

// The same for any one selection from the record alone, a prefix from its callsign part;
// nullopt for a prefix when that part is not complete.
std::optional<BinCounts> answer(const CountRecord& record, const Selection& selection, Axis axis,
                                const DateWindow& window,
                                const std::optional<DaySpan>& span = std::nullopt,
                                WeekdayCache* weekdays = nullptr);

// The callsigns of the connection lines in the window that some of `selections` counts, from
// the record's callsign part, as the tally of a scan would give them; nullopt when the part is
// not complete.
std::optional<CallsignTally> callsignsOf(const CountRecord& record,
                                         const std::vector<Selection>& selections,
                                         const DateWindow& window);

// The days that each bin of `axis` (a calendar axis over `axisSpan`) spreads over from
// covered.first to covered.last, both included: what a mean per day divides by.
std::vector<std::int64_t> meanDaysOf(Axis axis, const std::optional<DaySpan>& axisSpan,
                                     const DaySpan& covered);

}  // namespace braxel
