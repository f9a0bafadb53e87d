/*
 * Turns a count record into numbers per bin of an axis, such as hours, weekdays or months. A
 * selection becomes a mask of line kinds, and countsOn sums the record's days per kind and bin
 * before adding up the kinds of each mask. A prefix is not a kind, so it is answered either from a
 * record of its own lines or entry by entry from the callsign part. In both ways a line joins the
 * total before its bin is sought, so the total may exceed the sum of the bins.
 */
#include "analysis/record_answers.h"

#include <algorithm>
#include <array>

#include "base/calendar.h"
#include "core/axis.h"

namespace braxel {

namespace {

// Where the lines of one date go on an axis: its calendar date and weekday, worked out once.
struct DateBins {
  Axis axis;
  // Held by reference, so the span must outlive this object.
  const std::optional<DaySpan>& span;
  bool dated;         // a valid date, not the lines of none
  CalendarDate date;  // when dated
  int weekday;

  // The bin of the date's lines in hour slot `slot`, -1 for none.
  int binAt(int slot) const {
    if (slot == kOtherHours && (axis == Axis::kHours || axis == Axis::kWeekHours)) return -1;
    // Lines of no valid date still have an hour, so the hours axis alone keeps them.
    if (!dated && axis != Axis::kHours) return -1;
    return binOf(axis, date, slot, weekday, span);
  }
};

// The bins of a calendar axis for dates in rising order. A date in the same bin as the date
// before (its week or month began the same day) takes that bin: the bin is looked up once a
// bin, not once a date.
class CalendarBins {
 public:
  CalendarBins(Axis axis, const std::optional<DaySpan>& span) : axis_(axis), span_(span) {}
  int binOf(const CalendarDate& date) {
    const CalendarDate start = axis_ == Axis::kWeeks    ? weekStart(date)
                               : axis_ == Axis::kMonths ? monthStart(date)
                                                        : date;
    // Equal starts mean the same bin: 1 and 3 March 1993 both have the week start 1 March, so the
    // second reuses the first's bin. known_ forces the lookup for the first date, whatever start_
    // holds by default.
    if (!(known_ && start == start_)) {
      known_ = true;
      start_ = start;
      // Weekday 0 and slot 0 are fillers: countsOn uses this class for neither the weekdays nor
      // the hour axes.
      bin_ = DateBins{axis_, span_, true, date, 0}.binAt(0);
    }
    return bin_;
  }

 private:
  Axis axis_;
  const std::optional<DaySpan>& span_;
  bool known_ = false;
  CalendarDate start_;
  int bin_ = -1;
};

// Whether the bins of `axis` depend on the hour of the day.
bool byHour(Axis axis) { return axis == Axis::kHours || axis == Axis::kWeekHours; }

// The test for one callsign entry, which answer and callsignsOf share so that both select the same
// lines.
bool takes(const Selection& selection, const CallsignEntry& entry) {
  const Direction& d = selection.direction;
  if (!d.both && (d.code == kOutgoing.code) != entry.outgoing()) return false;
  switch (selection.calls) {
    case CallsignSet::kAll:
      return true;
    case CallsignSet::kGb7:
      return entry.beginsWithGb7();
    case CallsignSet::kNonGb7:
      return !entry.beginsWithGb7();
    case CallsignSet::kPrefix:
      return entry.beginsWith(selection.prefix);
  }
  // Reached only by a value that is none of the cases above.
  return false;
}

}  // namespace

unsigned kindsOf(const Selection& selection) {
  unsigned kinds = 0;
  for (int kind = 0; kind < kKinds; ++kind) {
    const bool out = kind & 1;
    const bool gb7 = kind & 2;
    const Direction& d = selection.direction;
    // Bit 0 of a kind is outgoing, bit 1 is GB7. Outgoing with all callsigns takes kinds 1 and 3,
    // the mask 2 + 8 = 10; narrowed to GB7 it keeps kind 3 alone, the mask 8.
    bool takes = d.both || (d.code == kOutgoing.code) == out;
    if (selection.calls == CallsignSet::kGb7) takes = takes && gb7;
    if (selection.calls == CallsignSet::kNonGb7) takes = takes && !gb7;
    if (takes) kinds |= 1u << kind;
  }
  return kinds;
}

const CountRecord& recordOf(const ScanResult& scan, const LineClassifier& classes,
                            const Selection& selection) {
  if (selection.calls != CallsignSet::kPrefix) return scan.record;
  const std::vector<std::string>& prefixes = classes.prefixes();
  // A prefix's place in the classifier's list is also its place in scan.prefixes, so `classes`
  // must be the classifier the scan was made with.
  const auto p = std::find(prefixes.begin(), prefixes.end(), selection.prefix) - prefixes.begin();
  return scan.prefixes[static_cast<std::size_t>(p)];
}

DateRange datesRead(const CountRecord& record, const DateWindow& window) {
  DateRange range;
  for (const CountRecord::Day& day : record.days()) {
    if (day.date == 0 || !window.admits(day.date) || day.counts.linesRead() == 0) continue;
    // Zero means no date found yet, which is why date 0 is skipped above. The first and last dates
    // met are the range only because the days come in rising order.
    if (range.first == 0) range.first = day.date;
    range.last = day.date;
  }
  return range;
}

DateRange datesCounted(const CountRecord& record, unsigned kinds, const DateWindow& window) {
  DateRange range;
  for (const CountRecord::Day& day : record.days()) {
    if (day.date == 0 || !window.admits(day.date) || !day.counts.hasLinesOf(kinds)) continue;
    if (range.first == 0) range.first = day.date;
    range.last = day.date;
  }
  return range;
}

std::vector<BinCounts> countsOn(const CountRecord& record, const std::vector<unsigned>& kindSets,
                                Axis axis, const DateWindow& window,
                                const std::optional<DaySpan>& span, WeekdayCache* weekdays) {
  // The union of all sets: a date is worth a bin lookup if at least one set counts it.
  unsigned any = 0;
  for (unsigned kinds : kindSets) any |= kinds;
  // The lines of each kind per bin first, then each set's kinds summed.
  const auto bins = static_cast<std::size_t>(binCount(axis, span));
  std::vector<std::array<std::int64_t, kKinds>> kindBins(bins, std::array<std::int64_t, kKinds>{});
  std::array<std::int64_t, kKinds> totals{};
  if (byHour(axis)) {
    // The bins of an hour take the cells of every date summed: for the hours of the week, of
    // each weekday apart (0 for the dates of none, which count in the totals alone).
    std::array<std::array<std::int64_t, DayCounts::kCells>, 8> sums{};
    for (const CountRecord::Day& day : record.days()) {
      if (!window.admits(day.date)) continue;
      // The hours axis needs no weekday, so all its dates, date 0 included, share row 1.
      const int weekday = axis == Axis::kHours ? 1
                          : day.date == 0      ? 0
                                               : isoWeekday(dateOfKey(day.date));
      day.counts.addTo(sums[static_cast<std::size_t>(weekday)]);
    }
    for (int weekday = 0; weekday < 8; ++weekday) {
      // The hours' bins lie in no date: any stands for the dates of a weekday.
      const DateBins at{axis, span, weekday != 0, CalendarDate{}, weekday};
      for (int slot = 0; slot < kHourSlots; ++slot) {
        const int bin = at.binAt(slot);
        for (int kind = 0; kind < kKinds; ++kind) {
          const std::int64_t lines = sums[static_cast<std::size_t>(weekday)][slot * kKinds + kind];
          // Added before the bin is tested, so hours outside 0 to 23 and lines of no date still
          // reach the total.
          totals[kind] += lines;
          // On the hours of the week, Wednesday's slot 23 lands in bin 2 * 24 + 23 = 71.
          if (bin >= 0) kindBins[static_cast<std::size_t>(bin)][kind] += lines;
        }
      }
    }
  } else {
    CalendarBins calendar(axis, span);
    for (const CountRecord::Day& day : record.days()) {
      if (!window.admits(day.date)) continue;
      const std::array<std::int64_t, kKinds> ofDay = day.counts.kindTotals();
      bool counted = false;
      for (int kind = 0; kind < kKinds; ++kind) {
        totals[kind] += ofDay[kind];
        counted = counted || ((any >> kind & 1) && ofDay[kind] != 0);
      }
      // A date none of the sets counts is not looked at, nor its weekday looked up.
      if (!counted || day.date == 0) continue;
      int bin = -1;
      if (axis == Axis::kWeekdays) {
        const int weekday =
            weekdays ? weekdays->weekdayOf(day.date) : isoWeekday(dateOfKey(day.date));
        bin = DateBins{axis, span, true, dateOfKey(day.date), weekday}.binAt(0);
      } else {
        bin = calendar.binOf(dateOfKey(day.date));
      }
      // A date outside the span has no bin; its lines are already in the totals.
      if (bin < 0) continue;
      for (int kind = 0; kind < kKinds; ++kind) {
        kindBins[static_cast<std::size_t>(bin)][kind] += ofDay[kind];
      }
    }
  }
  std::vector<BinCounts> all;
  for (unsigned kinds : kindSets) {
    BinCounts& counts = all.emplace_back(axis, span);
    for (int kind = 0; kind < kKinds; ++kind) {
      // Sets may overlap: the masks 2 and 10 both hold kind 1, whose lines then count in both
      // results.
      if (!(kinds >> kind & 1)) continue;
      counts.total += totals[kind];
      for (std::size_t bin = 0; bin < bins; ++bin) counts.bins[bin] += kindBins[bin][kind];
    }
    // The peak is taken from the bins, so this must follow the last addition to them.
    counts.setPeak();
  }
  return all;
}

BinCounts weekdayCountsOf(const DateKindTotals& dates, unsigned kinds, WeekdayCache& weekdays) {
  const std::optional<DaySpan> noSpan;
  BinCounts counts(Axis::kWeekdays);
  for (std::size_t i = 0; i < dates.size(); ++i) {
    std::int64_t lines = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
      if (kinds >> kind & 1) lines += dates.lines(i, kind);
    }
    counts.total += lines;
    const int date = dates.date(i);
    // Tested before the weekday lookup, so that the source is asked only about dates with lines to
    // count.
    if (lines == 0 || date == 0) continue;
    const int bin =
        DateBins{Axis::kWeekdays, noSpan, true, dateOfKey(date), weekdays.weekdayOf(date)}.binAt(0);
    if (bin >= 0) counts.bins[static_cast<std::size_t>(bin)] += lines;
  }
  counts.setPeak();
  return counts;
}

std::optional<BinCounts> answer(const CountRecord& record, const Selection& selection, Axis axis,
                                const DateWindow& window, const std::optional<DaySpan>& span,
                                WeekdayCache* weekdays) {
  if (selection.calls != CallsignSet::kPrefix) {
    // One mask gives one result, moved out of the temporary vector before that is destroyed.
    return std::move(countsOn(record, {kindsOf(selection)}, axis, window, span, weekdays)[0]);
  }
  // A partial callsign part would give too low a count, so there is no answer instead.
  if (record.callsigns() != CountRecord::Callsigns::kComplete) return std::nullopt;
  BinCounts counts(axis, span);
  for (const CountRecord::CallsignDay& day : record.callsignDays()) {
    if (!window.admits(day.date)) continue;
    // The weekday is found at the first entry taken and kept for the rest of the date; a date with
    // no matching entry is never looked up.
    bool weekdayKnown = false;
    int weekday = 0;
    for (const CallsignEntry& entry : day.entries) {
      if (!takes(selection, entry)) continue;
      counts.total += entry.lines;
      if (!weekdayKnown && day.date != 0 && (axis == Axis::kWeekdays || axis == Axis::kWeekHours)) {
        // The hours of the week use the calendar even when a cache is given, as countsOn does.
        weekday = weekdays && axis == Axis::kWeekdays ? weekdays->weekdayOf(day.date)
                                                      : isoWeekday(dateOfKey(day.date));
        weekdayKnown = true;
      }
      const DateBins at{axis, span, day.date != 0,
                        day.date != 0 ? dateOfKey(day.date) : CalendarDate{}, weekday};
      const int bin = at.binAt(byHour(axis) ? entry.hourSlot() : 0);
      if (bin >= 0) counts.bins[static_cast<std::size_t>(bin)] += entry.lines;
    }
  }
  counts.setPeak();
  return counts;
}

std::optional<CallsignTally> callsignsOf(const CountRecord& record,
                                         const std::vector<Selection>& selections,
                                         const DateWindow& window) {
  if (record.callsigns() != CountRecord::Callsigns::kComplete) return std::nullopt;
  CallsignTally tally;
  for (const CountRecord::CallsignDay& day : record.callsignDays()) {
    if (!window.admits(day.date)) continue;
    for (const CallsignEntry& entry : day.entries) {
      for (const Selection& selection : selections) {
        if (!takes(selection, entry)) continue;
        tally.add(entry.field(), entry.lines);
        // An entry is tallied once however many selections take it: with the prefixes G4 and G4A,
        // 3 lines of G4ABC add 3, not 6.
        break;
      }
    }
  }
  return tally;
}

std::vector<std::int64_t> meanDaysOf(Axis axis, const std::optional<DaySpan>& axisSpan,
                                     const DaySpan& covered) {
  // Only covered days count: for the week of 1 March 1993, covered from 3 March, the result is 5,
  // not 7.
  return meanDays(axis, axisSpan, covered);
}

}  // namespace braxel
