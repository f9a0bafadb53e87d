#pragma once

#include <string>
#include <string_view>

namespace braxel {

// What the screen shows for text from a file: control codes as "?".
std::string screenSafe(std::string_view text);

}  // namespace braxel
