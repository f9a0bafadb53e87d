#pragma once

#include <string_view>

namespace braxel {

// Tells on standard error, as "braxel: DETAIL", of something that does not end the program;
// control codes in the detail show as "?".
void showWarning(std::string_view detail);

}  // namespace braxel
