#include "core/count_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace braxel {
namespace {

// One line as a record takes it: its date, hour slot, direction and callsign field (empty for a
// line that is no connection).
struct Line {
  int date;
  int slot;
  bool outgoing;
  std::string field;
  bool connection = true;
};

bool beginsWithGb7(const std::string& field) { return field.compare(0, 3, "GB7") == 0; }

// The record of `lines`, one at a time, as a scan that keeps the callsigns makes it.
CountRecord recordOf(const std::vector<Line>& lines) {
  CountRecord record;
  for (const Line& line : lines) {
    DayCounts& day = record.countsOf(line.date);
    day.addLinesRead(1);
    if (!line.connection) continue;
    day.add(line.slot, kindOf(line.outgoing, beginsWithGb7(line.field)), 1);
    record.addCallsigns(line.date,
                        {{CallsignEntry::keyOf(line.field, line.slot, line.outgoing), 1}});
  }
  return record;
}

// A callsign field of its own for each number below 26^5: five letters.
std::string fieldNumber(std::size_t i) {
  std::string field;
  for (int letter = 0; letter < 5; ++letter, i /= 26) field += static_cast<char>('A' + i % 26);
  return field;
}

std::vector<Line> randomLines(std::mt19937& random, int n) {
  const int dates[] = {0, 19930301, 19930302, 19930315, 20010101, 20791231};
  const char* fields[] = {"G4ABC", "GB7XYZ", "GB7", "G4A", "G4ABC ", "", "M0XYZ-", "GB7XY"};
  std::vector<Line> lines;
  for (int i = 0; i < n; ++i) {
    lines.push_back({dates[random() % 6], static_cast<int>(random() % kHourSlots),
                     random() % 2 == 0, fields[random() % 8], random() % 5 != 0});
  }
  return lines;
}

TEST(DayCountsTest, ACellPastItsWidthWidensTheDayAndStaysExact) {
  // Each width's largest count, one past it, and far past the next.
  const std::int64_t counts[] = {0xFF, 0x100, 0xFFFF, 0x10000, std::int64_t{5} << 40};
  for (std::int64_t big : counts) {
    DayCounts day;
    day.add(3, 1, 7);
    day.add(24, 3, big - 1);
    const DayCounts before = day;
    day.add(24, 3, 1);
    day.addLinesRead(9);
    EXPECT_EQ(day.lines(3, 1), 7) << big;
    EXPECT_EQ(day.lines(24, 3), big) << big;
    EXPECT_EQ(day.lines(0, 0), 0) << big;
    EXPECT_EQ(day.connections(), 7 + big) << big;
    EXPECT_EQ(day.linesRead(), 9) << big;
    EXPECT_EQ(before.lines(24, 3), big - 1) << big;  // a copy of its own
    // The same counts made in one add, or in a day widened already, are the same counts.
    DayCounts straight;
    straight.add(24, 3, big);
    straight.add(3, 1, 7);
    straight.addLinesRead(9);
    EXPECT_EQ(straight, day) << big;
    DayCounts added;
    added.add(day);
    EXPECT_EQ(added, day) << big;
  }
}

TEST(DayCountsTest, DaysOfAnyTwoWidthsAddUpCellByCell) {
  // A day of each width, by the count in one of its cells; the sum of two 16-bit days' cells
  // passes 16 bits.
  const std::int64_t widths[] = {200, 0xFFFF - 9, std::int64_t{3} << 40};
  for (std::int64_t mine : widths) {
    for (std::int64_t theirs : widths) {
      for (std::int64_t small : {0, 1, 40}) {
        DayCounts day;
        day.add(5, 2, mine);
        day.add(0, 0, small);
        day.addLinesRead(mine + small);
        DayCounts other;
        other.add(5, 2, theirs);
        other.add(24, 3, small);
        other.add(0, 0, 7);
        other.addLinesRead(theirs + small + 7);
        day.add(other);
        const std::string what =
            std::to_string(mine) + " + " + std::to_string(theirs) + ", " + std::to_string(small);
        EXPECT_EQ(day.lines(5, 2), mine + theirs) << what;
        EXPECT_EQ(day.lines(0, 0), small + 7) << what;
        EXPECT_EQ(day.lines(24, 3), small) << what;
        EXPECT_EQ(day.lines(5, 1), 0) << what;
        EXPECT_EQ(day.connections(), mine + theirs + 2 * small + 7) << what;
        EXPECT_EQ(day.linesRead(), mine + theirs + 2 * small + 7) << what;
      }
    }
  }
}

TEST(CallsignEntryTest, AKeyKeepsTheFieldAsTheLineHeldItAndItsSlot) {
  const CallsignEntry cut{CallsignEntry::keyOf("G4", 5, true), 1};
  const CallsignEntry blanks{CallsignEntry::keyOf("G4    ", 5, true), 1};
  EXPECT_NE(cut.key, blanks.key);  // a line that ends in the field is not one of blanks
  EXPECT_EQ(cut.field(), "G4");
  EXPECT_EQ(blanks.field(), "G4    ");
  EXPECT_EQ(cut.hourSlot(), 5);
  EXPECT_TRUE(cut.outgoing());
  EXPECT_TRUE(blanks.beginsWith("G4 "));
  EXPECT_FALSE(cut.beginsWith("G4 "));
  EXPECT_TRUE(cut.beginsWith(""));
  const CallsignEntry mailbox{CallsignEntry::keyOf("GB7ABCDEF", 24, false), 1};
  EXPECT_EQ(mailbox.field(), "GB7ABC");
  EXPECT_EQ(mailbox.kind(), kindOf(false, true));
  EXPECT_EQ(mailbox.hourSlot(), kOtherHours);
  EXPECT_FALSE(mailbox.beginsWith("GB7ABCD"));
  const CallsignEntry empty{CallsignEntry::keyOf("", 0, false), 1};
  EXPECT_EQ(empty.field(), "");
  EXPECT_NE(CallsignEntry::keyOf("", 0, false), 0u);
  // The slots of one field sort together.
  EXPECT_LT(CallsignEntry::keyOf("G4ABC", 24, true), CallsignEntry::keyOf("G4ABD", 0, false));
  const CallsignEntry late{CallsignEntry::keyOf("G4ABC", 24, true), 1};
  const CallsignEntry early{CallsignEntry::keyOf("G4ABC", 0, false), 1};
  EXPECT_EQ(late.fieldPart(), early.fieldPart());
}

TEST(CountRecordTest, DatesStayInOrderWhateverOrderTheyCome) {
  CountRecord record;
  for (int date : {19930302, 0, 19930301, 19930302, 20000101})
    record.countsOf(date).addLinesRead(1);
  std::vector<int> dates;
  for (const CountRecord::Day& day : record.days()) dates.push_back(day.date);
  EXPECT_EQ(dates, (std::vector<int>{0, 19930301, 19930302, 20000101}));
  EXPECT_EQ(record.find(19930302)->linesRead(), 2);
  EXPECT_EQ(record.find(19930303), nullptr);
}

TEST(CountRecordTest, RecordsAddUpInAnyOrderAndGrouping) {
  std::mt19937 random(29);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::vector<Line>> parts(1 + random() % 5);
    std::vector<Line> all;
    for (auto& part : parts) {
      part = randomLines(random, static_cast<int>(random() % 40));
      all.insert(all.end(), part.begin(), part.end());
    }
    const CountRecord want = recordOf(all);
    // Left to right, right to left, and in a shuffled order into halves added to each other.
    CountRecord forward;
    for (const auto& part : parts) forward.add(recordOf(part));
    CountRecord backward;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      CountRecord sum = recordOf(*part);
      sum.add(backward);
      backward = std::move(sum);
    }
    std::shuffle(parts.begin(), parts.end(), random);
    CountRecord left;
    CountRecord right;
    for (std::size_t i = 0; i < parts.size(); ++i) (i % 2 ? right : left).add(recordOf(parts[i]));
    right.add(left);
    EXPECT_EQ(forward, want) << round;
    EXPECT_EQ(backward, want) << round;
    EXPECT_EQ(right, want) << round;
    // Nothing adds nothing; a record added to itself is the record of its lines twice.
    CountRecord same = want;
    same.add(CountRecord{});
    EXPECT_EQ(same, want) << round;
    std::vector<Line> twice = all;
    twice.insert(twice.end(), all.begin(), all.end());
    same.add(same);
    EXPECT_EQ(same, recordOf(twice)) << round;
  }
}

TEST(CountRecordTest, TheCallsignPartAddsUpToTheWorseOfTwoStates) {
  CountRecord complete = recordOf({{19930301, 3, false, "G4ABC"}});
  CountRecord notKept;
  notKept.countsOf(19930302).add(4, 0, 1);
  notKept.countsOf(19930302).addLinesRead(1);
  notKept.markCallsignsNotKept();
  CountRecord both = complete;
  both.add(notKept);
  EXPECT_EQ(both.callsigns(), CountRecord::Callsigns::kNotKept);
  CountRecord other = notKept;
  other.add(complete);
  EXPECT_EQ(other, both);
  // A record of no lines keeps every callsign of them.
  EXPECT_EQ(CountRecord{}.callsigns(), CountRecord::Callsigns::kComplete);
}

TEST(CountRecordTest, PastTheBoundTheCallsignPartGivesItsMemoryBack) {
  CountRecord record;
  // Half the bound on each of two dates, each field in every slot: the bound exactly.
  const std::size_t perDate = CountRecord::kMostCallsignEntries / 2;
  std::vector<CallsignEntry> entries;
  for (std::size_t i = 0; entries.size() < perDate; ++i) {
    for (int slot = 0; slot < kHourSlots; ++slot) {
      entries.push_back({CallsignEntry::keyOf(fieldNumber(i), slot, i % 2 == 0), 1});
    }
  }
  entries.resize(perDate);
  record.addCallsigns(19930301, entries);
  record.addCallsigns(19930302, entries);
  EXPECT_EQ(record.callsigns(), CountRecord::Callsigns::kComplete);
  EXPECT_EQ(record.callsignEntryCount(), CountRecord::kMostCallsignEntries);
  record.addCallsigns(19930302, {entries.front()});  // no new entry
  EXPECT_EQ(record.callsigns(), CountRecord::Callsigns::kComplete);
  CountRecord more = record;
  record.addCallsigns(19930304, {entries.front()});
  EXPECT_EQ(record.callsigns(), CountRecord::Callsigns::kTooMany);
  EXPECT_TRUE(record.callsignDays().empty());
  EXPECT_EQ(record.callsignEntryCount(), 0u);
  // It stays so: what a record past the bound adds to is past it too.
  more.add(record);
  EXPECT_EQ(more.callsigns(), CountRecord::Callsigns::kTooMany);
  EXPECT_TRUE(more.callsignDays().empty());
}

TEST(CountRecordTest, TakingTheEarlierDatesLeavesTheLaterOnes) {
  std::mt19937 random(3);
  CountRecord record = recordOf(randomLines(random, 200));
  const CountRecord whole = record;
  const std::vector<CountRecord::CallsignDay> taken = record.takeCallsignsBefore(19930315);
  ASSERT_FALSE(taken.empty());
  for (const auto& day : taken) EXPECT_LT(day.date, 19930315);
  for (const auto& day : record.callsignDays()) EXPECT_GE(day.date, 19930315);
  EXPECT_EQ(taken.size() + record.callsignDays().size(), whole.callsignDays().size());
  EXPECT_EQ(record.callsigns(), CountRecord::Callsigns::kNotKept);
  EXPECT_EQ(record.days(), whole.days());  // the counts stay
  std::size_t left = 0;
  for (const auto& day : record.callsignDays()) left += day.entries.size();
  EXPECT_EQ(record.callsignEntryCount(), left);
}

// Records of every state: random lines, a date of wide cells, a part not kept, one past the
// bound.
std::vector<CountRecord> sampleRecords() {
  std::mt19937 random(17);
  std::vector<CountRecord> records = {CountRecord{}};
  for (int n : {1, 5, 60, 400}) records.push_back(recordOf(randomLines(random, n)));
  CountRecord wide = records.back();
  wide.countsOf(19930302).add(7, 2, std::int64_t{3} << 50);
  wide.countsOf(19930302).addLinesRead(std::int64_t{3} << 50);
  wide.markCallsignsNotKept();
  records.push_back(wide);
  CountRecord tooMany = records[3];
  std::vector<CallsignEntry> many;
  for (std::size_t i = 0; many.size() <= CountRecord::kMostCallsignEntries; ++i) {
    many.push_back({CallsignEntry::keyOf(fieldNumber(i), 0, false), 1});
  }
  tooMany.addCallsigns(19930301, many);
  records.push_back(tooMany);
  return records;
}

TEST(CountRecordTest, EncodedRecordsDecodeToThemselves) {
  int index = 0;
  for (const CountRecord& record : sampleRecords()) {
    SCOPED_TRACE(index++);
    const std::string bytes = record.encode();
    std::string why;
    const std::optional<CountRecord> back = CountRecord::decode(bytes, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(*back, record);
    EXPECT_EQ(back->encode(), bytes);
  }
}

TEST(CountRecordTest, EachDateEncodedOnItsOwnRebuildsTheRecord) {
  for (const CountRecord& record : sampleRecords()) {
    if (record.callsigns() == CountRecord::Callsigns::kTooMany) continue;
    CountRecord rebuilt;
    for (const CountRecord::Day& day : record.days()) {
      std::string why;
      ASSERT_TRUE(rebuilt.decodeDay(day.date, record.encodeDay(day.date), &why)) << why;
    }
    EXPECT_EQ(rebuilt, record);
  }
  // A date the record does not hold is an empty one, which adds nothing.
  CountRecord none;
  ASSERT_TRUE(none.decodeDay(19930301, CountRecord{}.encodeDay(19930301)));
  EXPECT_TRUE(none.empty());
}

TEST(CountRecordTest, BadBytesAreRefusedWithAReason) {
  const CountRecord record = sampleRecords()[3];
  const std::string bytes = record.encode();
  // Cut short anywhere.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(CountRecord::decode(bytes.substr(0, n))) << n;
  }
  const std::string day = record.encodeDay(19930301);
  for (std::size_t n = 0; n < day.size(); ++n) {
    CountRecord into;
    EXPECT_FALSE(into.decodeDay(19930301, day.substr(0, n))) << n;
    EXPECT_TRUE(into.empty());
  }
  const struct {
    std::string bytes;
    std::string why;
  } cases[] = {
      {"", "cut short"},
      {std::string("\x02\x00\x00", 3), "another version"},
      {std::string("\x01\x03\x00", 3), "callsign state"},
      {bytes + "x", "bytes after"},
      // One date, 1993-03-01, no parts.
      {std::string("\x01\x01\x01\xbd\xb9\xc0\x09\x00", 8), "no parts"},
      // One date that is no date: 1993-02-30.
      {std::string("\x01\x01\x01\xf6\xb8\xc0\x09\x01", 8), "no such date"},
      // A number in more bytes than it needs.
      {std::string("\x01\x01\x80\x00", 4), "more bytes"},
      {std::string("\x01\x01\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12), "too large"},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_FALSE(CountRecord::decode(c.bytes, &why)) << c.why;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
  // Connections beyond the lines read; callsigns that do not add up to the connections.
  CountRecord more;
  more.countsOf(19930301).add(0, 0, 2);
  more.countsOf(19930301).addLinesRead(1);
  more.markCallsignsNotKept();
  std::string why;
  EXPECT_FALSE(CountRecord::decode(more.encode(), &why));
  EXPECT_NE(why.find("out of range"), std::string::npos) << why;
  CountRecord unequal;
  unequal.countsOf(19930301).add(0, 0, 1);
  unequal.countsOf(19930301).addLinesRead(1);
  EXPECT_FALSE(CountRecord::decode(unequal.encode(), &why));
  EXPECT_NE(why.find("do not add up"), std::string::npos) << why;
}

}  // namespace
}  // namespace braxel
