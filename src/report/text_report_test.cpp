/*
 * Checks the text report by comparing what textReport writes with expected lines, whole or in
 * part. Each test builds a ReportSummary by hand, with no log or store read, and text() runs it
 * through a ReportStream into one string. The cases cover the ways textReport can lay out a
 * series: a table of bars, the week grid and the hours' graph. They also cover several series,
 * none at all, and the busiest callsigns after them.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/report_formats.h"

namespace braxel {
namespace {

// Builds a series from bins alone: the total is added up here, so `counts` must come in with a
// total of zero, and the peak is set once the bins are final. The direction is "in" whatever the
// selection, so a test of another direction sets it afterwards.
SeriesReport series(Selection selection, BinCounts counts) {
  for (std::int64_t count : counts.bins) counts.total += count;
  counts.setPeak();
  return {"in", std::move(selection), std::move(counts), std::nullopt, std::nullopt, std::nullopt};
}

std::string text(const ReportSummary& summary) {
  std::string whole;
  ReportStream stream([&](std::string_view part) { whole += part; });
  textReport(summary, stream);
  // Finished before `whole` is returned, in the order writeReport keeps for a real report.
  stream.finish();
  return whole;
}

// A row of a table: the label in 10 columns, the value right-aligned in 14, 2 blanks, the bar.
std::string row(std::string label, const std::string& value, int bar) {
  label.resize(10, ' ');
  // The value may have at most 14 characters, as the unsigned subtraction would wrap round to a
  // huge count.
  return label + std::string(14 - value.size(), ' ') + value + "  " +
         std::string(static_cast<std::size_t>(bar), 'X') + "\n";
}

// Three dates of March 1993 (4, 0 and 2 connections).
ReportSummary threeDates() {
  ReportSummary summary;
  summary.axis = Axis::kDates;
  summary.coveredFrom = CalendarDate{1993, 3, 1};
  summary.coveredTo = CalendarDate{1993, 3, 3};
  BinCounts counts(Axis::kDates, DaySpan{{1993, 3, 1}, {1993, 3, 3}});
  counts.bins = {4, 0, 2};
  summary.series.push_back(series({kIncoming, CallsignSet::kAll, {}}, counts));
  return summary;
}

// The blank after the peak belongs to the text: paddedNumberText puts one on each side of the
// number, while the total has one only before it.
const std::string kThreeDatesHeading =
    "Incoming mailbox connections for ALL callsigns. Total is 6\n"
    "Mailbox log covers 01/03/93 to 03/03/93.\n"
    "The peak number of connections is 4 \n"
    "\n";

TEST(TextReportTest, ACalendarAxisIsATableOfBarsScaledToThePeak) {
  // The bars have 53 columns at the peak: 80 less the label's 10, the value's 14, 2 blanks and
  // the last column; 2 of 4 is 26.5, rounded away from zero.
  EXPECT_EQ(text(threeDates()), kThreeDatesHeading + row("1993-03-01", "4", 53) +
                                    row("1993-03-02", "0", 0) + row("1993-03-03", "2", 27));
}

// With a peak of 0 the heading adds the line that says so and writeTable returns before it divides
// by the peak, so no rows follow. The empty line that opens `second` is the one textReport puts
// between two series.
TEST(TextReportTest, SeveralSeriesOneAfterTheOtherAndOneOfNothingSaysSo) {
  ReportSummary summary = threeDates();
  BinCounts none(Axis::kDates, DaySpan{{1993, 3, 1}, {1993, 3, 3}});
  summary.series.push_back(series({kOutgoing, CallsignSet::kGb7, {}}, none));
  summary.series.back().direction = "out";
  const std::string report = text(summary);
  const std::string second =
      "\n"
      "Outgoing mailbox connections for GB7 callsigns. Total is 0\n"
      "Mailbox log covers 01/03/93 to 03/03/93.\n"
      "The peak number of connections is 0 \n"
      "\n"
      "Can't draw graph as no connections found!\n";
  ASSERT_TRUE(report.ends_with(second)) << report;
  EXPECT_TRUE(report.starts_with(kThreeDatesHeading + "1993-03-01"));
  // The sizes must add up exactly, so no extra text can stand between the first series and the
  // second.
  EXPECT_EQ(report.size(), text(threeDates()).size() + second.size());

  ReportSummary empty;  // no series, no busiest callsigns: nothing at all
  EXPECT_EQ(text(empty), "");
}

// A mean sends the hours to the table instead of the graph. Each bin is divided by its 3 days, so
// 5 connections give 1.67 and 2 give 0.67, while the total in the heading stays the plain count of
// 7.
TEST(TextReportTest, TheMeanPerDayOfTheHoursIsATableWithTwoDecimals) {
  ReportSummary summary;
  summary.coveredFrom = CalendarDate{1993, 3, 1};
  summary.coveredTo = CalendarDate{1993, 3, 3};
  BinCounts counts(Axis::kHours);
  counts.bins[9] = 2;
  counts.bins[14] = 5;
  summary.series.push_back(series({kIncoming, CallsignSet::kAll, {}}, counts));
  summary.meanDays.assign(24, 3);
  const std::string report = text(summary);
  EXPECT_TRUE(
      report.starts_with("Incoming mailbox connections for ALL callsigns. Total is 7\n"
                         "Mailbox log covers 01/03/93 to 03/03/93.\n"
                         "The peak mean per day is 1.67\n"
                         "\n" +
                         row("00", "0.00", 0)))
      << report;
  // 2/3 of a peak of 5/3 is 0.4 of the bar: 21.2 columns.
  EXPECT_NE(report.find(row("09", "0.67", 21)), std::string::npos);
  EXPECT_NE(report.find(row("14", "1.67", 53)), std::string::npos);
  EXPECT_TRUE(report.ends_with(row("23", "0.00", 0)));
}

// Bins run day by day from Monday, at day * 24 + hour. With a peak of 9 a cell is 9 * value / 9
// rounded up, so 1, 5 and 9 show as themselves. No covered dates are set, which prints "//" for
// both.
TEST(TextReportTest, TheHoursOfTheWeekAreAGridOfNinthsOfThePeak) {
  ReportSummary summary;
  summary.axis = Axis::kWeekHours;
  BinCounts counts(Axis::kWeekHours);
  counts.bins[0] = 9;            // Monday 00: the peak
  counts.bins[24 + 1] = 1;       // Tuesday 01: a ninth
  counts.bins[6 * 24 + 23] = 5;  // Sunday 23: 5 ninths
  summary.series.push_back(series({kIncoming, CallsignSet::kAll, {}}, counts));
  std::string hours = "    ";
  // Four blanks stand over the day's name and its blank; each hour then takes three columns, as
  // each cell below does, so a cell falls under the hour's second digit.
  for (int hour = 0; hour < 24; ++hour) hours += (hour < 10 ? " 0" : " ") + std::to_string(hour);
  // `at` is the one hour with a digit; -1 matches no hour and leaves a row of dots.
  const auto cells = [](std::string day, int at, char cell) {
    for (int hour = 0; hour < 24; ++hour) {
      day.append(2, ' ');
      day.push_back(hour == at ? cell : '.');
    }
    day.push_back('\n');
    return day;
  };
  EXPECT_EQ(text(summary),
            "Incoming mailbox connections for ALL callsigns. Total is 15\n"
            "Mailbox log covers // to //.\n"
            "The peak number of connections is 9 \n"
            "\n" +
                hours + "\n" + cells("Mon ", 0, '9') + cells("Tue ", 1, '1') +
                cells("Wed ", -1, ' ') + cells("Thu ", -1, ' ') + cells("Fri ", -1, ' ') +
                cells("Sat ", -1, ' ') + cells("Sun ", 23, '5') +
                "\n"
                "Each cell: 1 to 9 ninths of the peak (9); . none.\n");
}

TEST(TextReportTest, TheHoursWithoutAMeanAreTheMenusGraphAndTheBusiestCallsignsFollow) {
  ReportSummary summary;
  BinCounts counts(Axis::kHours);
  counts.bins[9] = 2;
  summary.series.push_back(series({kIncoming, CallsignSet::kAll, {}}, counts));
  // The text table prints only the rows and the number of different callsigns; the last two values
  // do not show in it.
  summary.top = TopCallsigns{{{"G4ABC", 2}, {"GB7XYZ-12", 1}}, 2, false, 5};
  const std::string report = text(summary);
  // The menu's graph: its heading, then a row per 5 per cent, the hours' labels under them.
  EXPECT_TRUE(report.starts_with("Incoming mailbox connections for ALL callsigns. Total is 2\n"));
  EXPECT_NE(report.find("00 01 02"), std::string::npos);
  // The first line end closes the graph's last line, the second is the empty line before the
  // table. Callsigns are padded to column 12 with their indent and counts are right-aligned in the
  // next 12.
  EXPECT_TRUE(
      report.ends_with("\n\nThe busiest callsigns (2 different):\n"
                       "  G4ABC                2\n"
                       "  GB7XYZ-12            1\n"))
      << report;
}

}  // namespace
}  // namespace braxel
