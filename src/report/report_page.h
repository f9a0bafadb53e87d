#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/bin_counts.h"
#include "core/selection.h"
#include "report/report_formats.h"
#include "report/svg_chart.h"

namespace braxel {

// One self-contained HTML page of the same count seen on several axes, a section each (the
// trend, the hours of the day, the days of the week, the hours of the week), then the busiest
// callsigns of the first view and the totals of its series; `madeAt` says when. The bar charts
// compare the series that pageSeries picks; the trend is labelled by months past six weeks, its
// partial weeks drawn lighter and its weekends marked; the views with a mean per day say over
// how many of each weekday.
// REQUIRES: at least one view, each with at least one series.
std::string htmlReport(const std::vector<ReportSummary>& views, const std::string& madeAt);

// The series a page's bar charts compare, as places in `view.series`: of the direction of the
// first series of both ways (else of the first series), the callsign sets other than ALL, or
// with ALL when fewer than two others were asked; at most three (the fills a chart has).
std::vector<std::size_t> pageSeries(const ReportSummary& view);

// Whether no line can count for both of two callsign sets (of the same direction), so that
// their bars may stand on each other: GB7 and NON-GB7, two prefixes of which neither begins
// with the other, a prefix that begins with GB7 and NON-GB7.
bool setsApart(const Selection& a, const Selection& b);

// The days of each bin of a calendar axis that lie in `covered` (first and last included): 7 a
// week and a month's length, but fewer where `covered` starts or ends inside it; 1 or 0 a date.
std::vector<int> coveredDays(const BinCounts& counts, const DaySpan& covered);

// The months of a calendar axis, where each starts on it ("Jan" read as its year, "1994"); the
// first at 0, where the axis starts, in whatever month.
std::vector<AxisMark> monthMarks(const BinCounts& counts);

// What a mean per weekday is taken over, from the days of each weekday (Monday first): "The
// period holds 5 Mondays, 5 Tuesdays and 4 of each other weekday."
// REQUIRES: 7 counts.
std::string weekdayDaysText(const std::vector<std::int64_t>& days);

}  // namespace braxel
