/*
 * Reads the hour where hourOf() finds no two digits, and reverses a date field's pairs.
 */
#include "core/fixed_column_format.h"

#include "base/fields.h"

namespace braxel {

int FixedColumnFormat::hourOfUnusualLine(std::string_view head) {
  return roundHalfEven(takeNumberField(field(head, kHourColumn, kHourWidth))).value_or(0);
}

std::string FixedColumnFormat::rearrangeDate(std::string_view dateField, char separator) {
  auto piece = [&](std::size_t at) {
    // substr() throws for a start past the end; the check makes a cut "9303" give "-03-93".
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
