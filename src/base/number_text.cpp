#include "base/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace braxel {

std::string signedNumberText(std::int64_t value) {
  std::string text = value < 0 ? "-" : " ";
  // Magnitude as unsigned, so the most negative value needs no special case.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (n > 0) text += digits[--n];
  return text;
}

std::string paddedNumberText(std::int64_t value) { return signedNumberText(value) + ' '; }

namespace {

// "1234567" as "1,234,567"; a leading "-" stays in front.
std::string grouped(std::string_view digits) {
  std::string out;
  if (digits.starts_with('-')) {
    out += '-';
    digits.remove_prefix(1);
  }
  for (std::size_t at = 0; at < digits.size(); ++at) {
    if (at > 0 && (digits.size() - at) % 3 == 0) out += ',';
    out += digits[at];
  }
  return out;
}

}  // namespace

std::string groupedNumberText(std::int64_t value) {
  std::string text = signedNumberText(value);
  if (text[0] == ' ') text.erase(0, 1);
  return grouped(text);
}

std::string groupedNumberText(double value, int decimals) {
  if (!std::isfinite(value)) return "?";
  // A whole number with no decimals, as counts are, needs no conversion of a double.
  if (decimals == 0 && value == std::floor(value) && std::fabs(value) < 9e15) {
    return groupedNumberText(static_cast<std::int64_t>(value));
  }
  char text[400];  // room for the largest double in full
  const auto [end, failed] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  if (failed != std::errc()) return "?";
  std::string s(text, end);
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) {
    s.erase(0, 1);  // a tiny negative value rounds to zero, unsigned
  }
  const std::size_t point = std::min(s.find('.'), s.size());
  return grouped(std::string_view(s).substr(0, point)) + s.substr(point);
}

}  // namespace braxel
