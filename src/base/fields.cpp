#include "base/fields.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace braxel {

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For digits, an optional fraction and an optional exponent: k such that the number is
// 0.d1d2... times ten to the k, d1 being its first digit that is not 0. Saturates far beyond
// the range of a double.
long long decimalMagnitude(std::string_view number) {
  constexpr long long kFar = 1'000'000'000;
  std::size_t i = 0;
  long long k = 0;
  bool significant = false;
  for (; i < number.size() && isDigit(number[i]); ++i) {
    if (number[i] != '0') significant = true;
    if (significant && k < kFar) ++k;
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && isDigit(number[i]) && !significant; ++i) {
      if (number[i] != '0') {
        significant = true;
      } else if (k > -kFar) {
        --k;
      }
    }
    while (i < number.size() && isDigit(number[i])) ++i;
  }
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    const bool negative = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    long long exponent = 0;
    for (; i < number.size() && isDigit(number[i]); ++i) {
      if (exponent < kFar) exponent = exponent * 10 + (number[i] - '0');
    }
    k += negative ? -exponent : exponent;
  }
  return k;
}
}  // namespace

std::string takeTextField(std::string_view entry) {
  std::size_t start = 0;
  while (start < entry.size() && (entry[start] == ' ' || entry[start] == '\t')) ++start;
  entry.remove_prefix(start);
  return std::string(entry.substr(0, entry.find(',')));
}

double takeNumberField(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  text.remove_prefix(i);

  bool negative = false;
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t mantissaStart = pos;
  std::size_t digits = 0;
  while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
  }
  if (digits == 0) return 0.0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t exp = pos + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    if (exp < text.size() && isDigit(text[exp])) {
      while (exp < text.size() && isDigit(text[exp])) ++exp;
      pos = exp;
    }
  }
  // from_chars takes no '+', and no sign at all here; the sign is applied after.
  double value = 0.0;
  const char* first = text.data() + mantissaStart;
  const auto result = std::from_chars(first, text.data() + pos, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the number is huge or tiny, as the power of ten of its first
    // significant digit is positive or not.
    const std::string_view number(first, static_cast<std::size_t>(pos - mantissaStart));
    value = decimalMagnitude(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::optional<int> roundHalfEven(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  // nearbyint follows the default rounding mode: to nearest, ties to even.
  const double rounded = std::nearbyint(value);
  if (rounded < static_cast<double>(std::numeric_limits<int>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  return static_cast<int>(rounded);
}

}  // namespace braxel
