/*
 * Chooses how to escape a message by whether descriptor 2 is a terminal at each call, then prints
 * one prefixed line.
 */
#include "platform/warning.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/screen_safe.h"

namespace braxel {

std::string messageSafe(std::string_view text) {
  return ::isatty(2) == 1 ? terminalSafe(text) : screenSafe(text);
}

void showWarning(std::string_view detail) {
  std::fprintf(stderr, "braxel: %s\n", messageSafe(detail).c_str());
}

}  // namespace braxel
