#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace braxel {

// One step through text read as UTF-8: a well-formed character, or the longest start of one
// that goes wrong (a byte that begins none, a sequence cut short, an overlong form, a
// surrogate, a code point past U+10FFFF), which counts as one unreadable character.
struct Utf8Step {
  std::size_t length = 0;  // bytes taken, 1 or more
  bool valid = false;      // a well-formed character
  char32_t codePoint = 0;  // when valid
};

// The step at `at` of `text`. REQUIRES: at < text.size().
Utf8Step utf8Step(std::string_view text, std::size_t at);

// `text` as well-formed UTF-8: each unreadable character (see Utf8Step) as U+FFFD, the
// replacement character, as a reader that decodes it would show it.
std::string validUtf8(std::string_view text);

}  // namespace braxel
