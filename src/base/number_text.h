#pragma once

#include <cstdint>
#include <string>

namespace braxel {

// One sign position (a blank, or "-" for a negative value), then the digits: 152 gives " 152".
std::string signedNumberText(std::int64_t value);
// The signed number text followed by one blank: 152 gives " 152 ".
std::string paddedNumberText(std::int64_t value);

}  // namespace braxel
