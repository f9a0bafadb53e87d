/*
 * Reorders a date field by fixed positions, whatever characters it holds.
 */
#include "core/log_columns.h"

namespace braxel {

std::string rearrangeDate(std::string_view dateField, char separator) {
  auto piece = [&](std::size_t at) {
    // substr throws when it starts past the end, hence the test: "2403" with a slash gives
    // "/03/24".
    return at < dateField.size() ? dateField.substr(at, 2) : std::string_view();
  };
  std::string text(piece(4));
  text += separator;
  text += piece(2);
  text += separator;
  text += piece(0);
  return text;
}

}  // namespace braxel
