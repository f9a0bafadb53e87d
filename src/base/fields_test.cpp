/*
 * Tests number formatting and the reading of typed fields. Menu entries pass through
 * takeNumberField and then roundHalfEven, so their cases cover both the parsing and the rounding.
 */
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
  // The most negative value has no positive counterpart in 64 bits, so plain negation would
  // overflow.
  EXPECT_EQ(signedNumberText(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(paddedNumberText(23), " 23 ");
  EXPECT_EQ(paddedNumberText(0), " 0 ");
}

TEST(NumberText, GroupsOfThreeDigits) {
  const struct {
    std::int64_t value;
    const char* text;
  } whole[] = {{0, "0"},
               {999, "999"},
               {1000, "1,000"},
               {1344210, "1,344,210"},
               {-1234, "-1,234"},
               {-999, "-999"},
               {100000, "100,000"},
               {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& c : whole) EXPECT_EQ(groupedNumberText(c.value), c.text) << c.value;
  const struct {
    double value;
    int decimals;
    // Rounding comes before grouping: 999.996 carries to 1000.00 and then gains its comma. A
    // negative value that rounds to zero loses its sign, and 0.5 with no decimals goes to the even
    // 0.
    const char* text;
  } decimal[] = {{1234.5, 2, "1,234.50"},
                 {86.8, 2, "86.80"},
                 {0.004, 2, "0.00"},
                 {-0.004, 2, "0.00"},
                 {-1234.5, 1, "-1,234.5"},
                 {999.996, 2, "1,000.00"},
                 {1e6, 0, "1,000,000"},
                 {0.5, 0, "0"},
                 {2.5e9, 2, "2,500,000,000.00"}};
  for (const auto& c : decimal) {
    EXPECT_EQ(groupedNumberText(c.value, c.decimals), c.text) << c.value;
  }
  EXPECT_EQ(groupedNumberText(std::nan(""), 2), "?");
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
  // An empty choice means no int results: "1e999" is infinite and "99999999999" is too large. "1e"
  // has no exponent digits, so reading stops after the 1, and "0x10" stops at the x.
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
  // The length of the text does not decide the result, the power of ten does: 1 with 400 zeros and
  // e-50 is 10 to the 350, beyond a double, while e-395 leaves 1e5.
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
