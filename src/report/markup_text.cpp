#include "report/markup_text.h"

namespace braxel {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence of two or more bytes at `at`, or 0. Overlong forms,
// surrogates and code points past U+10FFFF are not valid.
std::size_t sequenceLength(std::string_view text, std::size_t at, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!isContinuation(byte)) return 0;
    code = code << 6 | (byte & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string markupText(std::string_view text) {
  std::string out;
  appendMarkup(out, text);
  return out;
}

void appendMarkup(std::string& out, std::string_view text) {
  // Most texts (numbers, dates, callsigns) are printable ASCII with nothing to escape, and are
  // taken as they are up to the first byte that may need more.
  std::size_t plain = 0;
  while (plain < text.size()) {
    const auto byte = static_cast<unsigned char>(text[plain]);
    if (byte < 0x20 || byte >= 0x7F || byte == '&' || byte == '<' || byte == '>' || byte == '"' ||
        byte == '\'') {
      break;
    }
    ++plain;
  }
  out.append(text.substr(0, plain));
  for (std::size_t at = plain; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          out += byte < 0x20 || byte == 0x7F ? '?' : c;
      }
      ++at;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = sequenceLength(text, at, code);
    if (length == 0) {
      out += kReplacement;
      ++at;
    } else if (code <= 0x9F) {
      out += '?';  // the C1 controls
      at += length;
    } else if ((code & 0xFFFE) == 0xFFFE || (code >= 0xFDD0 && code <= 0xFDEF)) {
      out += kReplacement;  // not characters, and not allowed in either kind of document
      at += length;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
}

}  // namespace braxel
