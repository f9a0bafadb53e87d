#include "analysis/callsign_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace braxel {
namespace {

TEST(CallsignTallyTest, BusiestFirstTiesInByteOrderTrailingBlanksGone) {
  CallsignTally tally;
  for (const char* call :
       {"G4ABC ", "G4ABC", "2E0JEC", "GB7XYZ", "GB7XYZ", "G4ABC", "2E0JEC", "M0", "", "  "}) {
    tally.add(call);
  }
  // G4ABC 3; 2E0JEC and GB7XYZ 2 each ("2" before "G"); "" 2 ("" and "  "); M0 1.
  const auto top = tally.top(4);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[0], (std::pair<std::string, std::int64_t>{"G4ABC", 3}));
  EXPECT_EQ(top[1], (std::pair<std::string, std::int64_t>{"", 2}));
  EXPECT_EQ(top[2], (std::pair<std::string, std::int64_t>{"2E0JEC", 2}));
  EXPECT_EQ(top[3], (std::pair<std::string, std::int64_t>{"GB7XYZ", 2}));
  EXPECT_EQ(tally.distinct(), 5u);
  EXPECT_EQ(tally.top(100).size(), 5u);
}

TEST(CallsignTallyTest, PartsAddUpAndTooManyCallsignsAreSaidNotHidden) {
  CallsignTally a;
  CallsignTally b;
  a.add("G4ABC", 5);
  b.add("G4ABC", 2);
  b.add("G8AAA");
  a.addAll(b);
  EXPECT_EQ(a.top(1)[0].second, 7);
  EXPECT_EQ(a.distinct(), 2u);
  EXPECT_FALSE(a.overflowed());

  CallsignTally many;
  for (std::size_t i = 0; i <= CallsignTally::kMostCallsigns; ++i) {
    std::string call = "X";
    call += std::to_string(i);
    many.add(call);
  }
  EXPECT_TRUE(many.overflowed());
  EXPECT_EQ(many.distinct(), CallsignTally::kMostCallsigns);
  // Past the bound it ranks nothing, and a tally it is added to overflows too.
  many.add("X1");
  EXPECT_TRUE(many.top(10).empty());
  CallsignTally whole;
  whole.add("G4ABC");
  whole.addAll(many);
  EXPECT_TRUE(whole.overflowed());
  EXPECT_TRUE(whole.top(10).empty());
}

TEST(CallsignTallyTest, FieldsOfLinesShortOrPaddedAreOneCallsignAndUntakenLinesNone) {
  // Each line's text from the callsign column; "G4ABC" on a line that ends there is the padded
  // "G4ABC " of a longer line, and "GB7XYZ" takes the whole field whatever follows.
  struct Line {
    const char* text;
    bool taken;
  };
  const Line lines[] = {{"G4ABC  Connect", true},
                        {"G4ABC", true},
                        {"GB7XYZConnect", true},
                        {"GB7XYZ Out", true},
                        {"G8AAA  In", false},
                        {"", true},
                        {"M0", true},
                        {"M0    x", true},
                        {"G8AAA ", false},
                        {"G4ABC x", false}};
  // As the counting loop does: every key written to the row, the place moved on when taken.
  CallsignTally tally;
  std::uint64_t* const row = tally.prepare();
  std::uint64_t* at = row;
  for (const Line& line : lines) {
    *at = CallsignTally::keyOf(std::string_view(line.text).substr(0, 6));
    at += line.taken;
  }
  tally.flush(at);
  const auto top = tally.top(10);
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"G4ABC", 2}, {"GB7XYZ", 2}, {"M0", 2}, {"", 1}};
  EXPECT_EQ(top, expected);
  EXPECT_EQ(tally.distinct(), 4u);  // G8AAA was never taken
}

}  // namespace
}  // namespace braxel
