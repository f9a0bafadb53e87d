/*
 * Checks that parseLogLine cuts a line into fields by column alone. Most tests run a table of
 * lines through it and compare either the whole result, with expectFields, or the one field under
 * test. They cover lines cut short at many places, memory beyond the line's end, dates, odd hour
 * fields, unusual bytes and the form that takes a head and an ending.
 */
#include "core/log_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace braxel {
namespace {

using namespace std::string_view_literals;

struct Expected {
  std::string_view dateField;
  std::optional<CalendarDate> date;
  std::string_view timeOfDay;
  int hour;
  LineDirection direction;
  std::string_view callsign;
};

// Compares field by field with EXPECT, so one run reports every field that differs. The trace
// names the line, which tells the cases of a loop apart.
void expectFields(std::string_view line, const LogLineFields& got, const Expected& want) {
  SCOPED_TRACE(testing::Message() << "line '" << line << "'");
  EXPECT_EQ(got.dateField, want.dateField);
  EXPECT_EQ(got.date, want.date);
  EXPECT_EQ(got.timeOfDay, want.timeOfDay);
  EXPECT_EQ(got.hour, want.hour);
  EXPECT_EQ(got.direction, want.direction);
  EXPECT_EQ(got.callsign, want.callsign);
}

constexpr auto kIn = LineDirection::kIncoming;
constexpr auto kOut = LineDirection::kOutgoing;
constexpr auto kNone = LineDirection::kNone;
constexpr CalendarDate k12March1991{1991, 3, 12};

// Fields are cut independently and may overlap. The line "CI" is both a date field and a direction
// code, and in "910312 10:00 CI" the eight characters of the time take in the code as well.
TEST(LogLineTest, EachFieldByItsColumnsCutAtTheLineEnd) {
  const struct {
    std::string_view line;
    Expected want;
  } cases[] = {
      {"910312 14:05:33  G4ABC  Connected CI",
       {"910312", k12March1991, "14:05:33", 14, kIn, "G4ABC "}},
      {"000229 23:59:59  GB7XYZ CO",
       {"000229", CalendarDate{2000, 2, 29}, "23:59:59", 23, kOut, "GB7XYZ"}},
      // Lines that end inside a field, or before it.
      {"", {"", std::nullopt, "", 0, kNone, ""}},
      {"9", {"9", std::nullopt, "", 0, kNone, ""}},
      {"CI", {"CI", std::nullopt, "", 0, kIn, ""}},
      {"C", {"C", std::nullopt, "", 0, kNone, ""}},
      {"910312", {"910312", k12March1991, "", 0, kNone, ""}},
      {"910312 1", {"910312", k12March1991, "1", 1, kNone, ""}},
      {"910312 07:15:30", {"910312", k12March1991, "07:15:30", 7, kNone, ""}},
      {"910312 07:15:30  ", {"910312", k12March1991, "07:15:30", 7, kNone, ""}},
      {"910312 07:15:30  G", {"910312", k12March1991, "07:15:30", 7, kNone, "G"}},
      {"910312 07:15:30  GB7", {"910312", k12March1991, "07:15:30", 7, kNone, "GB7"}},
      {"910312 10:00 CI", {"910312", k12March1991, "10:00 CI", 10, kIn, ""}},
      // The direction is the last two characters, exactly.
      {"910312 10:00:00  G4ABC  Connected CI ",
       {"910312", k12March1991, "10:00:00", 10, kNone, "G4ABC "}},
      {"910312 10:00:00  G4ABC  Connected ci",
       {"910312", k12March1991, "10:00:00", 10, kNone, "G4ABC "}},
      {"910312 10:00:00  G4ABC  XCO", {"910312", k12March1991, "10:00:00", 10, kOut, "G4ABC "}},
      // The callsign field is six characters, whatever follows.
      {"910312 10:00:00  G4ABCDEF CI", {"910312", k12March1991, "10:00:00", 10, kIn, "G4ABCD"}},
  };
  for (const auto& c : cases) expectFields(c.line, parseLogLine(c.line), c.want);
}

TEST(LogLineTest, NothingPastTheLineEndIsRead) {
  // Each start of a line, once followed in memory by the rest of the line and once by other
  // bytes: its fields are the same.
  const std::string line = "910312 14:05:33  GB7XYZ Connected CO";
  // The range includes the empty start and the whole line, so the cut falls once in each position.
  for (std::size_t n = 0; n <= line.size(); ++n) {
    // Nines are digits, so a read past the end would change a number instead of stopping it. At n
    // = 8 the view is "910312 1": one character too many would give hour 14 in the first line and
    // 19 in the second, where both must give 1.
    const std::string elsewhere = line.substr(0, n) + std::string(40, '9');
    const LogLineFields a = parseLogLine(std::string_view(line).substr(0, n));
    const LogLineFields b = parseLogLine(std::string_view(elsewhere).substr(0, n));
    SCOPED_TRACE(n);
    EXPECT_EQ(a.dateField, b.dateField);
    EXPECT_EQ(a.date, b.date);
    EXPECT_EQ(a.timeOfDay, b.timeOfDay);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(a.direction, b.direction);
    EXPECT_EQ(a.callsign, b.callsign);
  }
}

// The two-digit year turns over between 79 and 80: 800101 is in 1980, 791231 in 2079.
TEST(LogLineTest, DatesAreSixDigitsOfARealDayYearsFrom1980To2079) {
  const struct {
    std::string_view field;
    std::optional<CalendarDate> date;
  } cases[] = {
      {"910312", k12March1991},
      {"800101", CalendarDate{1980, 1, 1}},
      {"791231", CalendarDate{2079, 12, 31}},
      {"000229", CalendarDate{2000, 2, 29}},
      {"990229", std::nullopt},
      {"910230", std::nullopt},
      {"911301", std::nullopt},
      {"910300", std::nullopt},
      {"91031x", std::nullopt},
      {" 10312", std::nullopt},
      {"9103", std::nullopt},
      {"+10312", std::nullopt},
  };
  for (const auto& c : cases) {
    // The rest of the line follows at once, so the short field "9103" is not cut by the line end:
    // its six columns hold "9103 1", which the blank makes invalid.
    const std::string line = std::string(c.field) + " 10:00:00  G4ABC CI";
    EXPECT_EQ(parseLogLine(line).date, c.date) << c.field;
  }
}

TEST(LogLineTest, HourFieldIsReadAsANumberRoundedHalfToEven) {
  // Blanks, tabs and line feeds before the number are skipped; it stops at the first character
  // that cannot go on with it; no digits read as 0; values outside 0 to 23 are kept.
  const struct {
    // Two characters in each case, which keeps the later columns in place.
    std::string_view field;
    int hour;
  } cases[] = {{"07", 7},  {"7:", 7},  {" 7", 7},  {"\t7", 7}, {"  ", 0}, {"ab", 0}, {"23", 23},
               {"24", 24}, {"99", 99}, {"-1", -1}, {"-0", 0},  {".5", 0}, {"+9", 9}, {"1e", 1}};
  // ".5" lies halfway between 0 and 1 and goes to the even 0. In "1e" the number ends before the
  // letter, as no exponent follows it.
  for (const auto& c : cases) {
    const std::string line = "910312 " + std::string(c.field) + ":00:00  G4ABC CI";
    EXPECT_EQ(parseLogLine(line).hour, c.hour) << "'" << c.field << "'";
  }
}

TEST(LogLineTest, OddBytesAreCharactersLikeAnyOther) {
  // The sv suffix keeps the NUL characters, where a plain literal would end at the first one. The
  // literal is split after \0 and \xff because the digits and letters that follow would otherwise
  // be read as part of the escape.
  const std::string_view line =
      "910312\0"
      "08:00:00\r\n\xff"
      "AB\0DE CO"sv;
  expectFields(line, parseLogLine(line),
               {"910312", k12March1991, "08:00:00", 8, kOut,
                "\xff"
                "AB\0DE"sv});
}

TEST(LogLineTest, ALongLineKnownByItsHeadAndItsRealLastCharacters) {
  // The reader keeps the first 255 characters and the last two of a longer line.
  const std::string head = "910312 21:00:00  G4ABC  " + std::string(231, '.');
  // The head is 24 characters of fields and blanks and 231 dots, 255 in all. It ends in dots, so
  // the outgoing direction can only come from the ending.
  const Expected want{"910312", k12March1991, "21:00:00", 21, kOut, "G4ABC "};
  expectFields(head, parseLogLine(head, "CO"), want);
  expectFields(head, parseLogLine(head, "xxCO"), want);  // only the last two are read
  // One character cannot make up a code, and the head is not searched for the other one.
  expectFields(head, parseLogLine(head, "O"),
               {"910312", k12March1991, "21:00:00", 21, kNone, "G4ABC "});
  // The whole line of 257 characters, given in one piece, takes its direction from its own end.
  EXPECT_EQ(parseLogLine(head + "CI").direction, kIn);
}

}  // namespace
}  // namespace braxel
