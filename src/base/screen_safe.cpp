/*
 * Replaces characters that would act on a terminal with "?". screenSafe judges single bytes and
 * keeps the length, while the other two decode UTF-8 through safeText and differ only in whether
 * line feeds survive.
 */
#include "base/screen_safe.h"

#include "base/utf8_text.h"

namespace braxel {

namespace {

// Whether a well-formed character acts on a terminal rather than showing.
bool actsOnTerminal(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return true;
  return c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string safeText(std::string_view text, bool keepLineFeeds) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8Step(text, at);
    const bool shown = step.valid && (!actsOnTerminal(step.codePoint) ||
                                      (keepLineFeeds && step.codePoint == '\n'));
    if (shown) {
      safe.append(text.substr(at, step.length));
    } else {
      safe += '?';
    }
    // An unreadable step gives one "?" however many bytes it spans. The loop relies on a length of
    // at least 1 to reach the end.
    at += step.length;
  }
  return safe;
}

}  // namespace

std::string screenSafe(std::string_view text) {
  std::string safe(text);
  for (char& c : safe) {
    // Where char is signed, byte 0x9B would be negative and miss the C1 range.
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127 || (code >= 128 && code < 160)) c = '?';
  }
  return safe;
}

std::string terminalSafe(std::string_view text) { return safeText(text, false); }

std::string terminalSafeLines(std::string_view text) { return safeText(text, true); }

}  // namespace braxel
