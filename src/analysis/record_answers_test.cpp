#include "analysis/record_answers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysis/weekday_lookup.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::MemoryInputFile;

// A record of a few lines, laid out by hand: date, hour slot, kind, lines.
CountRecord handMade() {
  CountRecord record;
  const struct {
    int date;
    int slot;
    int kind;
    std::int64_t lines;
  } cells[] = {
      {0, 5, kindOf(false, false), 2},                  // no valid date
      {19930301, 10, kindOf(false, false), 3},          // a Monday
      {19930301, kOtherHours, kindOf(false, true), 4},  // an hour outside 0 to 23
      {19930303, 23, kindOf(true, true), 5},            // a Wednesday
      {19930308, 0, kindOf(true, false), 6},            // the next Monday
  };
  for (const auto& c : cells) {
    record.countsOf(c.date).add(c.slot, c.kind, c.lines);
    record.countsOf(c.date).addLinesRead(c.lines + 1);
  }
  record.countsOf(19930310).addLinesRead(1);  // a date of no connection
  record.markCallsignsNotKept();
  return record;
}

// A weekday source that says Sunday for every date and notes what it was asked.
class Sundays : public WeekdaySource {
 public:
  int weekdayOf(std::string_view date) override {
    asked.emplace_back(date);
    return 7;
  }
  std::vector<std::string> asked;
};

TEST(RecordAnswersTest, EachAxisByItsOwnRules) {
  const CountRecord record = handMade();
  const unsigned all = kindsOf({kBothWays, CallsignSet::kAll, {}});
  const DaySpan march{{1993, 3, 1}, {1993, 3, 31}};
  // Every line of the window is in the total, also those in no bin.
  const BinCounts hours = countsOn(record, {all}, Axis::kHours, {})[0];
  EXPECT_EQ(hours.total, 20);
  EXPECT_EQ(hours.bins[5], 2);  // the lines of no valid date have their hour
  EXPECT_EQ(hours.bins[10], 3);
  EXPECT_EQ(hours.bins[23], 5);
  EXPECT_EQ(hours.bins[0], 6);
  EXPECT_EQ(hours.peak, 6);
  // A window takes only lines of valid dates in it.
  const DateWindow firstWeek{true, 19930301, 19930307};
  const BinCounts windowed = countsOn(record, {all}, Axis::kHours, firstWeek)[0];
  EXPECT_EQ(windowed.total, 12);
  EXPECT_EQ(windowed.bins[5], 0);
  const BinCounts days = countsOn(record, {all}, Axis::kWeekdays, {})[0];
  EXPECT_EQ(days.bins, (std::vector<std::int64_t>{13, 0, 5, 0, 0, 0, 0}));
  const BinCounts dates = countsOn(record, {all}, Axis::kDates, {}, march)[0];
  EXPECT_EQ(dates.bins.size(), 31u);
  EXPECT_EQ(dates.bins[0], 7);
  EXPECT_EQ(dates.bins[2], 5);
  EXPECT_EQ(dates.bins[7], 6);
  const BinCounts weeks = countsOn(record, {all}, Axis::kWeeks, {}, march)[0];
  EXPECT_EQ(weeks.bins[0], 12);
  EXPECT_EQ(weeks.bins[1], 6);
  const BinCounts weekHours = countsOn(record, {all}, Axis::kWeekHours, {})[0];
  EXPECT_EQ(weekHours.bins[10], 3);  // Monday 10
  EXPECT_EQ(weekHours.bins[71], 5);  // Wednesday 23
  EXPECT_EQ(weekHours.bins[0], 6);   // Monday 00
  EXPECT_EQ(weekHours.total, 20);
  // The kinds: in and out, mailboxes or not.
  const std::vector<BinCounts> sets = countsOn(
      record,
      {kindsOf({kIncoming, CallsignSet::kAll, {}}), kindsOf({kOutgoing, CallsignSet::kGb7, {}}),
       kindsOf({kBothWays, CallsignSet::kNonGb7, {}})},
      Axis::kHours, {});
  EXPECT_EQ(sets[0].total, 9);
  EXPECT_EQ(sets[1].total, 5);
  EXPECT_EQ(sets[2].total, 11);
  EXPECT_EQ(datesRead(record, {}), (DateRange{19930301, 19930310}));
  EXPECT_EQ(datesCounted(record, all, {}), (DateRange{19930301, 19930308}));
  EXPECT_EQ(datesCounted(record, kindsOf({kOutgoing, CallsignSet::kAll, {}}), firstWeek),
            (DateRange{19930303, 19930303}));
}

TEST(RecordAnswersTest, WeekdaysLookedUpOnlyForTheDatesTheyCount) {
  const CountRecord record = handMade();
  Sundays source;
  WeekdayCache cache(source);
  const BinCounts out = countsOn(record, {kindsOf({kOutgoing, CallsignSet::kAll, {}})},
                                 Axis::kWeekdays, {}, std::nullopt, &cache)[0];
  EXPECT_EQ(out.bins[6], 11);
  EXPECT_EQ(source.asked, (std::vector<std::string>{"930303", "930308"}));
}

TEST(RecordAnswersTest, APrefixNeedsTheWholeCallsignPart) {
  const Selection g4{kBothWays, CallsignSet::kPrefix, "G4"};
  EXPECT_FALSE(answer(handMade(), g4, Axis::kHours, {}));
  EXPECT_FALSE(callsignsOf(handMade(), {g4}, {}));
  CountRecord tooMany;
  std::vector<CallsignEntry> entries;
  for (std::size_t i = 0; i <= CountRecord::kMostCallsignEntries; ++i) {
    entries.push_back(
        {CallsignEntry::keyOf(std::to_string(i / 50), static_cast<int>(i % 25), i % 50 >= 25), 1});
  }
  tooMany.addCallsigns(19930301, entries);
  ASSERT_EQ(tooMany.callsigns(), CountRecord::Callsigns::kTooMany);
  EXPECT_FALSE(answer(tooMany, g4, Axis::kHours, {}));
  // ALL, GB7 and NON-GB7 come from the counts, whole whatever the callsign part.
  EXPECT_EQ(answer(handMade(), {kBothWays, CallsignSet::kGb7, {}}, Axis::kHours, {})->total, 9);
}

// Random lines of a few dates, hours, directions, callsigns (mailboxes, prefixes of each other,
// lower case, a line that ends inside its callsign field or right after a blank in it) and line
// ends.
std::string randomLog(std::mt19937& random, int lines) {
  const char* dates[] = {"930301", "930302", "930307", "930315", "930401", "931301", "9303"};
  const char* hours[] = {"00", "07", "12", "23", "24", "  "};
  const char* calls[] = {"G4ABC ", "G4A   ", "GB7XYZ", "GB7   ", "g4abc ", "M0AAA-", "G4 X  "};
  const char* codes[] = {"CI", "CO", "CI", "CO", "DI"};
  const char* ends[] = {"\r\n", "\n", "\r"};
  std::string log;
  for (int i = 0; i < lines; ++i) {
    char line[96];
    const int kind = static_cast<int>(random() % 20);
    if (kind == 0) {  // the line ends in its callsign field, which ends in the code
      std::snprintf(line, sizeof line, "%s %s:00:00  G4 %s", dates[random() % 6],
                    hours[random() % 6], codes[random() % 5]);
    } else {
      std::snprintf(line, sizeof line, "%s %s:00:00  %s Connected %s", dates[random() % 7],
                    hours[random() % 6], calls[random() % 7], codes[random() % 5]);
    }
    log += line;
    log += ends[random() % 3];
  }
  return log;
}

Selection randomSelection(std::mt19937& random) {
  const Direction directions[] = {kIncoming, kOutgoing, kBothWays};
  // "G4 CI " is longer than the field of a line that ends in it, by a blank that line has not.
  const char* prefixes[] = {"G4", "G4A", "GB7", "g4", "G", "G4 ", "M0AAA-", "G4ABCD", "G4 CI "};
  Selection s{directions[random() % 3], static_cast<CallsignSet>(random() % 4), {}};
  if (s.calls == CallsignSet::kPrefix) s.prefix = prefixes[random() % 9];
  return s;
}

void expectSameCounts(const BinCounts& got, const BinCounts& want, const std::string& what) {
  EXPECT_EQ(got.bins, want.bins) << what;
  EXPECT_EQ(got.total, want.total) << what;
  EXPECT_EQ(got.peak, want.peak) << what;
}

// The report mode answers a prefix from the records of its prefixes and the busiest callsigns
// from its tally, both counted in its scan for the question asked; the record's callsign part,
// counted for no question, answers the same.
TEST(RecordAnswersTest, TheCallsignPartAnswersAsTheScansProjections) {
  std::mt19937 random(41);
  const Axis axes[] = {Axis::kHours, Axis::kWeekdays, Axis::kDates,
                       Axis::kWeeks, Axis::kMonths,   Axis::kWeekHours};
  std::int64_t prefixed = 0;  // the lines the prefixes counted, that the test is not idle
  std::size_t tallied = 0;
  for (int round = 0; round < 200; ++round) {
    const std::string log = randomLog(random, 1 + static_cast<int>(random() % 300));
    std::vector<Selection> selections;
    for (std::size_t n = 1 + random() % 4; selections.size() < n;) {
      selections.push_back(randomSelection(random));
    }
    DateWindow window;
    if (random() % 2) window = {true, 19930301 + static_cast<int>(random() % 5), 19930315};
    const std::string what = "round " + std::to_string(round);

    const LineClassifier classes(selections);
    ScanOptions projected;
    projected.lineEnds = LineEnds::kAny;
    projected.callsigns = true;
    projected.dates = window;
    MemoryInputFile forQuestion(log);
    const ScanResult question = scanLog(forQuestion, classes, projected);
    ScanOptions kept;
    kept.lineEnds = LineEnds::kAny;
    kept.callsignEntries = true;
    MemoryInputFile forRecord(log);
    const ScanResult record = scanLog(forRecord, LineClassifier({}), kept);
    ASSERT_EQ(record.record.callsigns(), CountRecord::Callsigns::kComplete) << what;
    EXPECT_EQ(record.record.days(), question.record.days()) << what;

    const DaySpan span{{1993, 3, 1}, {1993, 4, 30}};
    for (const Selection& s : selections) {
      for (Axis axis : axes) {
        const std::optional<DaySpan> on = isCalendarAxis(axis) ? std::optional(span) : std::nullopt;
        const BinCounts fromProjection =
            countsOn(recordOf(question, classes, s), {kindsOf(s)}, axis, window, on)[0];
        const std::optional<BinCounts> fromRecord = answer(record.record, s, axis, window, on);
        ASSERT_TRUE(fromRecord) << what;
        if (s.calls == CallsignSet::kPrefix) prefixed += fromRecord->total;
        expectSameCounts(*fromRecord, fromProjection,
                         what + " " + s.callsText() + " on " + std::string(axisName(axis)));
      }
    }
    const std::optional<CallsignTally> tally = callsignsOf(record.record, selections, window);
    ASSERT_TRUE(tally) << what;
    EXPECT_EQ(tally->distinct(), question.callsigns.distinct()) << what;
    EXPECT_EQ(tally->top(10), question.callsigns.top(10)) << what;
    tallied += tally->distinct();
  }
  EXPECT_GT(prefixed, 1000);
  EXPECT_GT(tallied, 200u);
}

// A weekday source of its own reckoning, not the calendar's (0, no weekday, for some dates),
// that notes what it was asked.
class Reckoned : public WeekdaySource {
 public:
  int weekdayOf(std::string_view date) override {
    asked.emplace_back(date);
    return (date[3] - '0' + 3 * (date[5] - '0')) % 8;
  }
  std::vector<std::string> asked;
};

// The automatic mode counts the hours under one date and each date's lines per kind beside
// them; from those its weekdays graphs answer as from the record of every date, each weekday
// looked up in the same order.
TEST(RecordAnswersTest, TheTotalsOfEachDateAnswerTheWeekdaysAsTheRecordOfEveryDate) {
  std::mt19937 random(43);
  std::int64_t binned = 0;  // the lines the weekdays counted, that the test is not idle
  for (int round = 0; round < 100; ++round) {
    const std::string log = randomLog(random, 1 + static_cast<int>(random() % 400));
    const std::string what = "round " + std::to_string(round);
    ScanOptions options;
    options.lineEnds = LineEnds::kAny;
    options.blockSize = 64 + random() % 512;
    options.onePass = random() % 2 == 0;
    MemoryInputFile forRecord(log);
    const ScanResult everyDate = scanLog(forRecord, LineClassifier({}), options);
    DateKindTotals totals;
    options.oneDate = true;
    options.dateTotals = &totals;
    MemoryInputFile forTotals(log);
    scanLog(forTotals, LineClassifier({}), options);

    ASSERT_EQ(totals.size(), everyDate.record.days().size()) << what;
    for (std::size_t i = 0; i < totals.size(); ++i) {
      const CountRecord::Day& day = everyDate.record.days()[i];
      EXPECT_EQ(totals.date(i), day.date) << what;
      EXPECT_EQ(totals.kindTotals(i), day.counts.kindTotals()) << what;
    }
    for (unsigned kinds = 1; kinds < 1u << kKinds; ++kinds) {
      Reckoned fromTotals;
      Reckoned fromRecord;
      WeekdayCache totalsCache(fromTotals);
      WeekdayCache recordCache(fromRecord);
      const BinCounts got = weekdayCountsOf(totals, kinds, totalsCache);
      const BinCounts want =
          countsOn(everyDate.record, {kinds}, Axis::kWeekdays, {}, std::nullopt, &recordCache)[0];
      expectSameCounts(got, want, what + " kinds " + std::to_string(kinds));
      EXPECT_EQ(fromTotals.asked, fromRecord.asked) << what;
      for (std::int64_t bin : got.bins) binned += bin;
    }
  }
  EXPECT_GT(binned, 10000);
}

TEST(RecordAnswersTest, MeanDaysPerBin) {
  const DaySpan twoWeeks{{1993, 3, 1}, {1993, 3, 14}};
  EXPECT_EQ(meanDaysOf(Axis::kHours, std::nullopt, twoWeeks), std::vector<std::int64_t>(24, 14));
  EXPECT_EQ(meanDaysOf(Axis::kWeekdays, std::nullopt, twoWeeks), std::vector<std::int64_t>(7, 2));
  EXPECT_EQ(meanDaysOf(Axis::kWeeks, twoWeeks, {{1993, 3, 3}, {1993, 3, 14}}),
            (std::vector<std::int64_t>{5, 7}));
}

}  // namespace
}  // namespace braxel
