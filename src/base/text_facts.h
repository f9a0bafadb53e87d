#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace braxel {

// Facts about the program's texts that several layers share, each stated once here.

// Index 1 = Monday ... 7 = Sunday; index 0 is empty. The weekday lookup finds a day by these
// names in the date command's output, so the command and the graph use the same list.
inline constexpr std::array<std::string_view, 8> dayNames = {"",    "Mon", "Tue", "Wed",
                                                             "Thu", "Fri", "Sat", "Sun"};

// The longest text the program keeps: a keyboard entry, a log line's head, a file's field.
inline constexpr std::size_t kMaxTextLength = 255;

// The width of the screen and of the printer's paper, in columns.
inline constexpr int kPageWidth = 80;

// What a graph says in place of its bars when nothing was counted.
inline constexpr std::string_view kNoConnectionsText = "Can't draw graph as no connections found!";

}  // namespace braxel
