#pragma once

#include <string>
#include <string_view>

namespace braxel {

// Text of a message for standard error, names and arguments in it: where standard error is a
// terminal, as terminalSafe shows it; elsewhere with its control codes as "?" and every other
// byte as it is.
std::string messageSafe(std::string_view text);

// Tells on standard error, as "braxel: DETAIL", of something that does not end the program;
// the detail made safe as messageSafe says.
void showWarning(std::string_view detail);

}  // namespace braxel
