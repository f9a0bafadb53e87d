/*
 * Builds the HTML page of a report from one or more views, each a summary on its own axis. For
 * each view a section is made with a chart or a heat map in two frames, a note and a table of the
 * same values. pageSeries first picks the series worth comparing, and setsApart decides whether
 * they may be stacked or must stand side by side. The title, the covered period, the busiest
 * callsigns and the totals come from the first view alone. A view to be drawn needs at least one
 * series, and its series must agree in their bins.
 */
#include "report/report_page.h"

#include <algorithm>
#include <array>

#include "base/calendar.h"
#include "base/number_text.h"
#include "base/text_facts.h"
#include "core/axis.h"
#include "report/html_page.h"

namespace braxel {

namespace {

// A page's table of more rows than this is shown folded, as the chart's labels show its counts.
constexpr std::size_t kOpenTableRows = 12;
// A daily trend of more days than this is labelled by months, not by dates.
constexpr std::size_t kMostDatedBins = 42;
// The most series a chart compares: the fills it has.
constexpr std::size_t kMostCompared = std::size(kStackFills);

// The empty first entry lets a month's number, 1 to 12, be the index.
constexpr std::array<std::string_view, 13> kMonthNames = {
    "", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by weekday number from 1 for Monday, hence the empty first entry.
constexpr std::array<std::string_view, 8> kWeekdayNames = {
    "", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

bool beginsWith(std::string_view text, std::string_view start) {
  // A text shorter than `start` gives a shorter piece and so compares unequal; no length check is
  // needed.
  return text.substr(0, start.size()) == start;
}

bool sameSet(const Selection& a, const Selection& b) {
  // The prefix counts only for a prefix selection; two GB7 selections are the same set whatever
  // their prefix fields hold.
  return a.calls == b.calls && (a.calls != CallsignSet::kPrefix || a.prefix == b.prefix);
}

std::string periodText(const ReportSummary& s) {
  if (!s.coveredFrom || !s.coveredTo) return "";
  return isoDateText(*s.coveredFrom) + " to " + isoDateText(*s.coveredTo);
}

std::string numberText(double value, bool mean) {
  return mean ? groupedNumberText(value, 2) : groupedNumberText(static_cast<std::int64_t>(value));
}

// "GB7", "GB7 and NON-GB7", "ALL, G4 and M0".
std::string namesText(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// What a page's chart draws of a view: its bars' stacks (each a series, or the incoming and the
// outgoing part of one), how they stand, and what they count.
struct Drawn {
  struct Stack {
    std::string name;
    // Points into the view, as `series` below does, so a Drawn must not outlive the summary it was
    // made from.
    const BinCounts* counts;
  };
  std::vector<Stack> stacks;
  StackLayout layout = StackLayout::kStacked;
  std::string heading;  // "Incoming mailbox connections for GB7 and NON-GB7 callsigns"
  std::string totals;   // "Total is 2,972", or "Totals are 2,972 and 1,022" side by side
  // The series of the sets compared, when there are several; else the one drawn.
  std::vector<const SeriesReport*> series;
};

Drawn drawnOf(const ReportSummary& view) {
  Drawn drawn;
  // Takes at least one series for granted: front() on an empty list is undefined.
  for (std::size_t s : pageSeries(view)) drawn.series.push_back(&view.series[s]);
  const SeriesReport& first = *drawn.series.front();
  if (drawn.series.size() == 1) {
    // Both parts must be there to be stacked; otherwise the series is drawn as a single bar in its
    // own direction.
    if (first.incoming && first.outgoing) {
      drawn.stacks = {{"incoming", &*first.incoming}, {"outgoing", &*first.outgoing}};
    } else {
      drawn.stacks = {{first.direction, &first.counts}};
    }
    drawn.heading = first.heading();
    drawn.totals = "Total is " + groupedNumberText(first.counts.total);
    return drawn;
  }
  std::vector<std::string> names;
  std::vector<std::string> totals;
  std::int64_t together = 0;
  for (std::size_t i = 0; i < drawn.series.size(); ++i) {
    const SeriesReport& series = *drawn.series[i];
    names.push_back(series.selection.callsText());
    totals.push_back(groupedNumberText(series.counts.total));
    together += series.counts.total;
    drawn.stacks.push_back({names.back(), &series.counts});
    for (std::size_t j = 0; j < i; ++j) {
      // One pair of sets that may share a callsign is enough to put the whole chart side by side,
      // because a stack would count the shared connections twice. GB7 with NON-GB7 stays stacked;
      // adding ALL to them would not.
      if (!setsApart(drawn.series[j]->selection, series.selection)) {
        drawn.layout = StackLayout::kSideBySide;
      }
    }
  }
  // The first series' direction speaks for all of them, since pageSeries keeps a single direction.
  drawn.heading = std::string(first.selection.direction.label) + "mailbox connections for " +
                  namesText(names) + " callsigns";
  // The joint total is given only for a stack; sets that overlap would make the sum too large, so
  // their totals are listed one by one.
  drawn.totals = drawn.layout == StackLayout::kStacked
                     ? "Total is " + groupedNumberText(together)
                     : "Side by side; totals are " + namesText(totals);
  return drawn;
}

// A bin's value as shown: a stack's, or those of the stacks together.
double stackValue(const ReportSummary& view, const Drawn::Stack& stack, std::size_t bin) {
  return view.valueOf(*stack.counts, bin);
}
double togetherValue(const ReportSummary& view, const Drawn& drawn, std::size_t bin) {
  double sum = 0;
  // With --mean the means may be added up, as every series divides a bin by the same number of
  // days: 4/2 + 6/2 is 10/2.
  for (const Drawn::Stack& stack : drawn.stacks) sum += stackValue(view, stack, bin);
  return sum;
}

BarChart barChartOf(const ReportSummary& view, const Drawn& drawn) {
  BarChart chart;
  // The labels come from the view's first series and set how many bins are read from each stack,
  // so a stack with fewer bins would be read past its end.
  chart.labels = binLabels(view);
  for (const Drawn::Stack& stack : drawn.stacks) {
    ChartStack drawnStack{stack.name, {}};
    drawnStack.values.reserve(chart.labels.size());
    for (std::size_t bin = 0; bin < chart.labels.size(); ++bin) {
      drawnStack.values.push_back(stackValue(view, stack, bin));
    }
    chart.stacks.push_back(std::move(drawnStack));
  }
  chart.layout = drawn.layout;
  chart.means = view.mean();
  chart.xTitle = std::string(axisTitle(view.axis));
  chart.yTitle = view.mean() ? "connections per day" : "connections";
  return chart;
}

// The table of a chart: a row a bin, with the days each bin's value is taken over where given,
// a column a stack, and their total where they stand on each other.
PageTable binTable(const ReportSummary& view, const Drawn& drawn,
                   const std::vector<std::string>& labels, const std::vector<std::int64_t>& days) {
  PageTable table{drawn.heading + " per " + std::string(axisTitle(view.axis)) +
                      (view.mean() ? ", mean per day" : ""),
                  {std::string(binWord(view.axis))},
                  {}};
  const bool several = drawn.stacks.size() > 1;
  // The last column is the sum over the stacks, which for a lone stack is its own value under the
  // name "connections". Two stacked parts with days give bin, days, both parts and total; side by
  // side the total is left out, as it could count a connection twice.
  const bool total = !several || drawn.layout == StackLayout::kStacked;
  if (!days.empty()) table.header.emplace_back("days");
  if (several) {
    for (const Drawn::Stack& stack : drawn.stacks) table.header.push_back(stack.name);
  }
  if (total) table.header.emplace_back(several ? "total" : "connections");
  for (std::size_t bin = 0; bin < labels.size(); ++bin) {
    std::vector<std::string> row = {labels[bin]};
    if (!days.empty()) row.push_back(groupedNumberText(days[bin]));
    if (several) {
      for (const Drawn::Stack& stack : drawn.stacks) {
        row.push_back(numberText(stackValue(view, stack, bin), view.mean()));
      }
    }
    if (total) row.push_back(numberText(togetherValue(view, drawn, bin), view.mean()));
    table.rows.push_back(std::move(row));
  }
  table.folded = table.rows.size() > kOpenTableRows;
  return table;
}

// The days of the whole axis, from its first bin's first day to its last bin's last.
DaySpan axisDays(const BinCounts& counts) { return axisDays(counts.axis, *counts.span); }

// The first day of bin `bin` of a calendar axis, as days since 1970-01-01.
long binStart(const BinCounts& counts, std::size_t bin) {
  // Dereferences the span, so callers check that there is one before they ask for a bin's start.
  return rulesOf(counts.axis).firstDayOf(static_cast<int>(bin), *counts.span);
}

std::string weekdaysNote(const ReportSummary& view, std::size_t binsADay, const char* what) {
  if (!view.mean()) return "";
  std::vector<std::int64_t> days;
  // Reads the first bin of each weekday as the stand for the whole day: with 24 bins a day the
  // indexes are 0, 24, ... 144, with one bin a day 0 to 6. All hours of a weekday must therefore
  // share one number of days, and meanDays must hold 7 * binsADay entries.
  for (std::size_t day = 0; day < 7; ++day) days.push_back(view.meanDays[day * binsADay]);
  return " " + weekdayDaysText(days) + " Each " + what + " is the mean per day of its weekday.";
}

PageSection chartSection(const ReportSummary& view, std::string heading) {
  const Drawn drawn = drawnOf(view);
  BarChart chart = barChartOf(view, drawn);
  chart.title = drawn.heading + ". " + drawn.totals;
  std::string note = chart.title + ".";
  std::vector<std::int64_t> days;
  const BinCounts& counts = drawn.series.front()->counts;
  const AxisRules& rules = rulesOf(view.axis);
  // Day arithmetic needs both the axis span and the covered dates; without them the chart falls
  // back to plain bin labels.
  if (rules.calendar() && counts.span && view.coveredFrom && view.coveredTo) {
    const bool dates = rules.daysABin == 1;
    // Longer bins get month marks at any length, dates only beyond 42 bins.
    if (!dates || chart.labels.size() > kMostDatedBins) chart.months = monthMarks(counts);
    if (dates) {
      for (std::size_t bin = 0; bin < chart.labels.size(); ++bin) {
        // ISO weekdays 6 and 7 are Saturday and Sunday.
        chart.weekend.push_back(isoWeekday(civilFromDays(binStart(counts, bin))) >= 6);
      }
    } else {
      const std::vector<int> covered =
          coveredDays(counts, DaySpan{*view.coveredFrom, *view.coveredTo});
      const std::vector<int> whole = coveredDays(counts, axisDays(counts));
      for (std::size_t bin = 0; bin < covered.size(); ++bin) {
        days.push_back(covered[bin]);
        // A bin is partial when the log covers fewer of its days than it has: a seven-day bin
        // whose first two days lie before the covered period has 5 of 7. Comparing with the whole
        // axis, not with a fixed length, also suits months of 28 to 31 days.
        chart.partial.push_back(covered[bin] < whole[bin]);
      }
      chart.partialName = std::string(rules.partialName);
    }
  } else if (rules.pageNote == PageNote::kWeekdays) {
    if (view.mean()) days = view.meanDays;
    note += weekdaysNote(view, 1, "bar");
  } else if (rules.pageNote == PageNote::kPeriodDays && view.mean() && !view.meanDays.empty()) {
    note += " Each bar is the mean per day over the " + groupedNumberText(view.meanDays.front()) +
            " days of the period.";
  }
  // The table takes the chart's labels and the same `days`, so that its rows line up with the
  // bars; `days` stays empty where no branch above filled it, and the column is then left out.
  PageTable table = binTable(view, drawn, chart.labels, days);
  return {std::move(heading),
          std::move(note),
          svgBarChart(chart, SvgFrame::kWide),
          svgBarChart(chart, SvgFrame::kNarrow),
          {std::move(table)}};
}

// The hours of the week of the series compared together (those that stand on each other), or
// of the first: as a heat map, and as a table of a row an hour and a column a day, which fits a
// phone.
PageSection heatSection(const ReportSummary& view, std::string heading) {
  const Drawn drawn = drawnOf(view);
  // A copy, because the other series may be added into it below while the view stays as it is.
  BinCounts whole = drawn.series.front()->counts;
  std::string seriesHeading = drawn.series.front()->heading();
  // Sets that may overlap are not added up; the map then shows the first series alone, under that
  // series' own heading.
  if (drawn.series.size() > 1 && drawn.layout == StackLayout::kStacked) {
    seriesHeading = drawn.heading;
    for (std::size_t s = 1; s < drawn.series.size(); ++s) {
      const BinCounts& more = drawn.series[s]->counts;
      whole.total += more.total;
      // Counts are added before valueOf divides them, so a mean is taken once, from the joint
      // count.
      for (std::size_t bin = 0; bin < whole.bins.size(); ++bin) whole.bins[bin] += more.bins[bin];
    }
  }
  const std::int64_t total = whole.total;
  HeatMap map;
  for (std::size_t day = 1; day < dayNames.size(); ++day) map.rowLabels.emplace_back(dayNames[day]);
  for (int hour = 0; hour < 24; ++hour) {
    // Two digits by hand: hour 7 gives "07" and hour 14 gives "14".
    map.columnLabels.push_back(
        std::string{static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10)});
  }
  for (std::size_t bin = 0; bin < whole.bins.size(); ++bin) {
    map.values.push_back(view.valueOf(whole, bin));
  }
  map.means = view.mean();
  map.xTitle = "hour of the day";
  map.yTitle = "day of the week";
  map.valueName = view.mean() ? "connections per day" : "connections";
  map.title = seriesHeading + ". Total is " + groupedNumberText(total);
  PageTable table{seriesHeading + " per hour of the week" + (view.mean() ? ", mean per day" : ""),
                  {"hour"},
                  {}};
  for (const std::string& day : map.rowLabels) table.header.push_back(day);
  for (std::size_t hour = 0; hour < 24; ++hour) {
    std::vector<std::string> row = {map.columnLabels[hour]};
    for (std::size_t day = 0; day < 7; ++day) {
      // The map's values run day by day, while the table has a row an hour, so the index is turned
      // round: the second day at 14 h is 1 * 24 + 14 = 38.
      row.push_back(numberText(map.values[day * 24 + hour], view.mean()));
    }
    table.rows.push_back(std::move(row));
  }
  table.folded = true;
  return {std::move(heading),
          map.title + "." + weekdaysNote(view, 24, "cell"),
          svgHeatMap(map, SvgFrame::kWide),
          svgHeatMap(map, SvgFrame::kNarrow),
          {std::move(table)}};
}

}  // namespace

std::vector<std::size_t> pageSeries(const ReportSummary& view) {
  // The first series that counts both directions leads; if there is none, the first series does.
  // Only series of the leading direction are compared, so "in ALL", "both ALL", "both GB7", "both
  // NON-GB7" leaves the last three at this stage.
  std::size_t main = 0;
  for (std::size_t s = 0; s < view.series.size(); ++s) {
    if (view.series[s].selection.direction.both) {
      main = s;
      break;
    }
  }
  std::vector<std::size_t> asked;
  std::size_t others = 0;
  for (std::size_t s = 0; s < view.series.size(); ++s) {
    const SeriesReport& series = view.series[s];
    if (series.direction != view.series[main].direction) continue;
    // A set asked for twice is drawn once, at its first place.
    const bool again = std::any_of(asked.begin(), asked.end(), [&](std::size_t a) {
      return sameSet(view.series[a].selection, series.selection);
    });
    if (again) continue;
    asked.push_back(s);
    others += series.selection.calls != CallsignSet::kAll;
  }
  // With two or more narrower sets ALL is dropped, as it contains each of them and would force the
  // bars side by side: ALL, GB7 and NON-GB7 become a stack of two. ALL with GB7 alone stays, since
  // dropping it would leave nothing to compare.
  if (others >= 2) {
    std::erase_if(
        asked, [&](std::size_t s) { return view.series[s].selection.calls == CallsignSet::kAll; });
  }
  // Cut to the number of fills only after ALL is gone, so that ALL does not push out a set that
  // could have been shown.
  if (asked.size() > kMostCompared) asked.resize(kMostCompared);
  return asked;
}

// True only when no callsign can belong to both sets, which is what allows their bars to be
// stacked; a doubtful pair counts as overlapping. The test is symmetric in its arguments.
bool setsApart(const Selection& a, const Selection& b) {
  const auto text = [](const Selection& s) -> std::string_view {
    return s.calls == CallsignSet::kGb7 ? kGb7Callsigns : std::string_view(s.prefix);
  };
  // After this line at most one side is NON-GB7, two of them being the same set, so `text` is only
  // asked about GB7 or a prefix.
  if (a.calls == CallsignSet::kAll || b.calls == CallsignSet::kAll || sameSet(a, b)) return false;
  if (a.calls == CallsignSet::kNonGb7 || b.calls == CallsignSet::kNonGb7) {
    // NON-GB7 leaves out exactly the callsigns that begin with GB7.
    return beginsWith(text(a.calls == CallsignSet::kNonGb7 ? b : a), kGb7Callsigns);
  }
  // Two beginnings (GB7 or prefixes): apart unless one begins with the other.
  return !beginsWith(text(a), text(b)) && !beginsWith(text(b), text(a));
}

std::vector<int> coveredDays(const BinCounts& counts, const DaySpan& covered) {
  std::vector<int> days(counts.bins.size(), 0);
  if (!counts.span) return days;
  const long from = daysFromCivil(covered.first), to = daysFromCivil(covered.last);
  for (std::size_t bin = 0; bin < days.size(); ++bin) {
    const long start = binStart(counts, bin);
    // A bin ends on the day before the next one starts, which also fits bins of unequal length;
    // the last bin has no next and ends with the axis.
    const long end = bin + 1 < days.size() ? binStart(counts, bin + 1) - 1
                                           : daysFromCivil(axisDays(counts).last);
    // The overlap of two ranges with both ends included, hence the + 1. A bin of days 10 to 16
    // with days 12 to 40 covered gives 16 - 12 + 1 = 5; with days 20 to 40 covered it gives -3,
    // raised to 0.
    days[bin] = static_cast<int>(std::max(0L, std::min(end, to) - std::max(start, from) + 1));
  }
  return days;
}

std::vector<AxisMark> monthMarks(const BinCounts& counts) {
  std::vector<AxisMark> marks;
  if (!counts.span || !isCalendarAxis(counts.axis) || counts.bins.empty()) return marks;
  const DaySpan whole = axisDays(counts);
  const long first = daysFromCivil(whole.first), last = daysFromCivil(whole.last);
  // A month's bin is the month itself; the marks of shorter bins fall within them.
  const int daysABin = rulesOf(counts.axis).daysABin;
  CalendarDate month = monthStart(whole.first);
  for (std::size_t bin = 0;; ++bin) {
    // The axis may begin in mid-month; its first mark is then moved to the axis start instead of
    // lying before it.
    const long start = std::max(first, daysFromCivil(month));
    if (start > last) break;
    AxisMark mark;
    // The position is in bins and may be a fraction: on an axis of seven-day bins from 1993-03-08,
    // April begins 24 days in, at 24 / 7 = 3.43.
    mark.at =
        daysABin == 0 ? static_cast<double>(bin) : static_cast<double>(start - first) / daysABin;
    // Months numbered without a break over the years, so neighbours differ by one: December 1993
    // is 23927 and January 1994 is 23928.
    mark.month = month.year * 12L + month.month - 1;
    const std::string year = std::to_string(month.year);
    const std::string_view name = kMonthNames[static_cast<std::size_t>(month.month)];
    // January carries the year in place of its name; the other months carry their short name and,
    // in `opening`, the name with its year.
    mark.label = month.month == 1 ? year : std::string(name);
    if (month.month != 1) mark.opening = std::string(name) + " " + year;
    marks.push_back(std::move(mark));
    month = month.month == 12 ? CalendarDate{month.year + 1, 1, 1}
                              : CalendarDate{month.year, month.month + 1, 1};
  }
  return marks;
}

std::string weekdayDaysText(const std::vector<std::int64_t>& days) {
  // The count most weekdays share is said once, for "each other weekday".
  std::int64_t usual = days[0];
  std::size_t most = 0;
  for (std::int64_t count : days) {
    const auto alike = static_cast<std::size_t>(std::count(days.begin(), days.end(), count));
    // Only a larger group replaces the earlier one, so in a tie the count met first wins. For 5,
    // 5, 5, 4, 4, 4, 4 the usual count is 4, and the text reads "The period holds 5 Mondays, 5
    // Tuesdays, 5 Wednesdays and 4 of each other weekday."
    if (alike > most) {
      most = alike;
      usual = count;
    }
  }
  const auto many = [](std::int64_t count) {
    return count == 0 ? std::string("no") : groupedNumberText(count);
  };
  if (most == days.size()) {
    return usual == 0 ? "The period holds no day."
                      : "The period holds " + many(usual) + " of each weekday.";
  }
  std::vector<std::string> parts;
  for (std::size_t day = 0; day < days.size(); ++day) {
    if (days[day] == usual) continue;
    std::string name(kWeekdayNames[day + 1]);
    // None and one take the singular, "no Monday" and "1 Monday"; from two on an s is added.
    parts.push_back(many(days[day]) + " " + (days[day] == 1 || days[day] == 0 ? name : name + "s"));
  }
  parts.push_back(usual == 0   ? "no other weekday"
                  : usual == 1 ? "1 of each other weekday"
                               : many(usual) + " of each other weekday");
  return "The period holds " + namesText(parts) + ".";
}

std::string htmlReport(const std::vector<ReportSummary>& views, const std::string& madeAt) {
  // At least one view is needed, as the page's general facts are read from the first.
  const ReportSummary& first = views.front();
  ReportPage page;
  page.title = first.title;
  page.logs = first.logs;
  page.period = periodText(first);
  page.madeAt = madeAt;
  std::int64_t counted = 0;
  // Overlapping series are counted more than once here, which does no harm: the sum is only
  // compared with zero.
  for (const SeriesReport& series : first.series) counted += series.counts.total;
  page.noConnections = counted == 0;
  // With nothing counted the page is returned without sections, so no empty charts or tables are
  // drawn.
  if (page.noConnections) return htmlPage(page);

  for (const ReportSummary& view : views) {
    const AxisRules& rules = rulesOf(view.axis);
    std::string heading(view.mean() ? rules.pageMeanHeading : rules.pageHeading);
    page.sections.push_back(rules.heatMap ? heatSection(view, std::move(heading))
                                          : chartSection(view, std::move(heading)));
  }
  // When there were too many callsigns to tell apart, `distinct` is the bound and not a count,
  // hence "More than" and no table.
  if (first.top && first.top->tooMany) {
    page.sections.push_back({"Who connects",
                             "More than " +
                                 groupedNumberText(static_cast<std::int64_t>(first.top->distinct)) +
                                 " different callsigns: too many to rank exactly.",
                             "",
                             "",
                             {}});
  } else if (first.top) {
    PageTable top{"The busiest callsigns, of " +
                      groupedNumberText(static_cast<std::int64_t>(first.top->distinct)) +
                      " different",
                  {"callsign", "connections"},
                  {}};
    for (const auto& [callsign, lines] : first.top->rows) {
      top.rows.push_back({callsign, groupedNumberText(lines)});
    }
    page.sections.push_back({"Who connects", "", "", "", {std::move(top)}});
  }
  PageTable totals{"Connections counted", {"direction", "callsigns", "total"}, {}, 2};
  // Lists every series of the first view, including those that pageSeries leaves out of the
  // charts.
  for (const SeriesReport& series : first.series) {
    totals.rows.push_back(
        {series.direction, series.selection.callsText(), groupedNumberText(series.counts.total)});
  }
  page.sections.push_back({"Totals", "", "", "", {std::move(totals)}});
  return htmlPage(page);
}

}  // namespace braxel
