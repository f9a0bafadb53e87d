/*
 * Replaces each control byte, tabs and line ends included, with one question mark, keeping the
 * length.
 */
#include "base/screen_safe.h"

namespace braxel {

std::string screenSafe(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127 || (code >= 128 && code < 160)) c = '?';
  }
  return safe;
}

}  // namespace braxel
