#include "base/fields.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/number_text.h"

namespace braxel {
namespace {

TEST(NumberText, SignPositionThenDigits) {
  EXPECT_EQ(signedNumberText(0), " 0");
  EXPECT_EQ(signedNumberText(152), " 152");
  EXPECT_EQ(signedNumberText(-7), "-7");
  EXPECT_EQ(signedNumberText(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(paddedNumberText(23), " 23 ");
  EXPECT_EQ(paddedNumberText(0), " 0 ");
}

TEST(TakeTextField, SkipsLeadingBlanksAndStopsAtComma) {
  EXPECT_EQ(takeTextField("  \tG4A , rest"), "G4A ");
  EXPECT_EQ(takeTextField(""), "");
  EXPECT_EQ(takeTextField(",x"), "");
  EXPECT_EQ(takeTextField("log.0"), "log.0");
}

struct MenuEntryCase {
  const char* entry;
  std::optional<int> choice;
};

TEST(MenuEntry, RoundsTheNumberHalfToEven) {
  const MenuEntryCase cases[] = {
      {"2.5", 2}, {"3.5", 4},    {"0.5", 0},    {"9.5", 10},         {"7x", 7},   {" 8", 8},
      {"-3", -3}, {"", 0},       {"1e1", 10},   {"inf", 0},          {"0x10", 0}, {"x", 0},
      {"+4", 4},  {".5", 0},     {"1.5", 2},    {"5.", 5},           {"1e", 1},   {"2e+0", 2},
      {"-", 0},   {"1e999", {}}, {"1e-999", 0}, {"99999999999", {}}, {"\t6", 6},  {"-0.4", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roundHalfEven(takeNumberField(c.entry)), c.choice) << "entry '" << c.entry << "'";
  }
}

TEST(TakeNumberField, NumbersBeyondTheRangeOfADoubleAreInfiniteOrZero) {
  const std::string digits(400, '6');
  const std::string zeros(400, '0');
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {digits, INFINITY},           {"-" + digits, -INFINITY}, {"1" + zeros + "e-50", INFINITY},
      {"1" + zeros + "e-395", 1e5}, {"0." + zeros + "1", 0.0}, {"0." + zeros + "1e500", 1e99},
      {"0.0001e-400", 0.0},         {"1e400", INFINITY},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(takeNumberField(c.text), c.value)
        << c.text.substr(0, 12) << "... of " << c.text.size();
  }
}

TEST(MenuEntry, NonFiniteValuesHaveNoChoice) {
  EXPECT_FALSE(roundHalfEven(NAN).has_value());
  EXPECT_FALSE(roundHalfEven(INFINITY).has_value());
}

}  // namespace
}  // namespace braxel
