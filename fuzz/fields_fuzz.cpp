// takeTextField, takeNumberField and the rounding of a menu entry, on arbitrary entries.
// - takeTextField: never a comma, never a leading blank or tab, and always the start of the
//   entry after its leading blanks and tabs;
// - takeNumberField: the value that the C library's strtod reads from the entry cut to the
//   characters of an ordinary decimal number (so no hex, "inf" or "nan"), where strtod's own
//   result is a normal number (tiny results may read as 0);
// - roundHalfEven: within 0.5 of the value, a half going to the even neighbour, and missing
//   only for a value that is not finite or lies outside the range of int.

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/fields.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void checkTextField(std::string_view entry) {
  const std::string field = braxel::takeTextField(entry);
  check(field.find(',') == std::string::npos, "text field holds a comma");
  check(field.empty() || (field[0] != ' ' && field[0] != '\t'), "text field starts blank");
  const std::size_t start = entry.find_first_not_of(" \t");
  const std::string_view rest =
      start == std::string_view::npos ? std::string_view() : entry.substr(start);
  check(rest.substr(0, field.size()) == field, "text field is not the start of the entry");
  check(field.size() == rest.size() || rest[field.size()] == ',', "text field ends early");
}

double checkNumberField(std::string_view entry) {
  const double value = braxel::takeNumberField(entry);
  std::size_t start = 0;
  while (start < entry.size() &&
         (entry[start] == ' ' || entry[start] == '\t' || entry[start] == '\n')) {
    ++start;
  }
  std::string number(entry.substr(start));
  number = number.substr(0, number.find_first_not_of("0123456789+-.eE"));
  const double expected = number.empty() ? 0.0 : std::strtod(number.c_str(), nullptr);
  if (std::isinf(expected) || expected == 0.0 || std::fabs(expected) >= DBL_MIN) {
    check(value == expected, "number differs from strtod");
  } else {
    check(value == expected || value == 0.0, "tiny number differs from strtod");
  }
  return value;
}

void checkRounding(double value) {
  const std::optional<int> rounded = braxel::roundHalfEven(value);
  if (!rounded) {
    check(!std::isfinite(value) || value < INT_MIN - 0.5 || value >= INT_MAX + 0.5,
          "no rounding for a value that fits");
    return;
  }
  const double difference = std::fabs(*rounded - value);
  check(difference <= 0.5, "rounded more than a half away");
  if (difference == 0.5) check(*rounded % 2 == 0, "a half rounded to an odd number");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view entry(reinterpret_cast<const char*>(data), size);
  checkTextField(entry);
  checkRounding(checkNumberField(entry));
  checkRounding(checkNumberField(braxel::takeTextField(entry)));
  if (size >= sizeof(double)) {
    double raw;
    std::memcpy(&raw, data, sizeof raw);
    checkRounding(raw);
  }
  return 0;
}
