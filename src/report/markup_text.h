#pragma once

#include <string>
#include <string_view>

namespace braxel {

// Text from the log or the command line made safe inside an SVG or HTML document, as element
// text or an attribute's value: the markup characters & < > " ' as references, a control
// character (which XML 1.0 does not allow at all) as "?", and a byte that is not part of valid
// UTF-8 as U+FFFD. Valid UTF-8 is kept.
std::string markupText(std::string_view text);
// The same, added to the end of `out`.
void appendMarkup(std::string& out, std::string_view text);

}  // namespace braxel
