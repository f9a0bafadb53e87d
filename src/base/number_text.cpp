#include "base/number_text.h"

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

}  // namespace braxel
