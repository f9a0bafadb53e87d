#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/text_facts.h"

namespace braxel {

// Where a log line keeps what the program reads of it (0-based).
inline constexpr std::size_t kDateColumn = 0;       // yymmdd, kDateWidth characters
inline constexpr std::size_t kHourColumn = 7;       // columns 8-9
inline constexpr std::size_t kCallsignColumn = 17;  // columns 18-23
inline constexpr std::size_t kCallsignWidth = 6;

// Columns 5-6, `separator`, 3-4, `separator`, 1-2 of a yymmdd field, pieces past its end empty.
std::string rearrangeDate(std::string_view dateField, char separator);

}  // namespace braxel
