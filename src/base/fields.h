#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace braxel {

// The entry as text: leading blanks and tabs skipped, up to the first comma.
std::string takeTextField(std::string_view entry);

// Reads a number in ordinary decimal notation (sign, digits, fraction, exponent) from the start
// of `text` after blanks, tabs and line feeds; stops at the first character that cannot continue
// it. Text that does not begin with a number reads as 0. Hex, "inf" and "nan" are not numbers.
double takeNumberField(std::string_view text);

// Rounds to the nearest whole number, a half to the even neighbour; nullopt when the result
// does not fit in an int (or the value is not finite).
std::optional<int> roundHalfEven(double value);

}  // namespace braxel
