#pragma once

#include <cstdint>
#include <string>

namespace braxel {

// One sign position (a blank, or "-" for a negative value), then the digits: 152 gives " 152".
std::string signedNumberText(std::int64_t value);
// The signed number text followed by one blank: 152 gives " 152 ".
std::string paddedNumberText(std::int64_t value);
// The digits in groups of three with commas between, for readers: 1344210 gives "1,344,210".
std::string groupedNumberText(std::int64_t value);
// `value` rounded to `decimals` (0 to 6) places, its whole part grouped: 1234.5 with 2 gives
// "1,234.50".
std::string groupedNumberText(double value, int decimals);

}  // namespace braxel
