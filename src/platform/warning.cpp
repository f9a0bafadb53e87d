/*
 * Prints one warning line on stderr, its detail passed through screenSafe first.
 */
#include "platform/warning.h"

#include <cstdio>
#include <string>

#include "base/screen_safe.h"

namespace braxel {

void showWarning(std::string_view detail) {
  std::fprintf(stderr, "braxel: %s\n", screenSafe(detail).c_str());
}

}  // namespace braxel
