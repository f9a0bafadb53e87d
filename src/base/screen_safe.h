#pragma once

#include <string>
#include <string_view>

namespace braxel {

// What the screen shows for text from a file: control codes as "?".
std::string screenSafe(std::string_view text);

// What the report mode shows on a terminal of text from a log or an argument, one "?" for each
// character that could act on the terminal instead of being shown: the control characters
// (C0, DEL and C1, encoded as UTF-8 or as single bytes), the characters that break a line or
// turn its direction (U+2028, U+2029 and the bidirectional marks and controls), and each
// unreadable character of its UTF-8 (see Utf8Step). Every other well-formed UTF-8 character
// passes as it is.
std::string terminalSafe(std::string_view text);
// The same for text of several lines: its line feeds are kept.
std::string terminalSafeLines(std::string_view text);

}  // namespace braxel
