/*
 * Walks bytes as UTF-8 one step at a time and builds a well-formed copy out of those steps.
 * validUtf8 asks utf8Step for the step at its position, then moves on by the length returned. That
 * length is at least 1 for good and bad input alike, so the walk reaches the end.
 */
#include "base/utf8_text.h"

namespace braxel {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Step utf8Step(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, true, lead};
  // The length a lead byte announces and the range its first continuation byte may take, which
  // keeps out overlong forms, surrogates and code points past U+10FFFF.
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {i, false, 0};
    const auto byte = static_cast<unsigned char>(text[at + i]);
    const bool inRange = i == 1 ? byte >= low && byte <= high : isContinuation(byte);
    // The offending byte is left out of the length, so the next step reads it as a possible lead:
    // E2 82 41 gives one invalid step of 2 bytes, then "A".
    if (!inRange) return {i, false, 0};
    code = code << 6 | (byte & 0x3F);
  }
  return {length, true, code};
}

std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8Step(text, at);
    if (step.valid) {
      out.append(text.substr(at, step.length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    at += step.length;
  }
  return out;
}

}  // namespace braxel
