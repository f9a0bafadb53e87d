/*
 * Implements the column rules: text is kept whole on a line where possible, split at the right
 * edge otherwise, and passed to emit() piece by piece while column_ follows.
 */
#include "base/output_sink.h"

namespace braxel {

void LineSink::newLine() {
  emit(lineEnd_);
  column_ = 1;
  lineEnded();
}

void LineSink::writeChars(std::string_view text) {
  if (width_ == 0) {
    emit(text);
    column_ += static_cast<int>(text.size());
    return;
  }
  while (!text.empty()) {
    const std::size_t room = static_cast<std::size_t>(width_ - column_ + 1);
    const std::size_t n = text.size() < room ? text.size() : room;
    emit(text.substr(0, n));
    column_ += static_cast<int>(n);
    if (column_ > width_) newLine();
    text.remove_prefix(n);
  }
}

void LineSink::printText(std::string_view text) {
  beforeWrite();
  if (text.empty()) return;
  // With width 80 and column 76, five characters end in column 80 and fit; six start a new line.
  if (width_ > 0 && column_ > 1 &&
      column_ + static_cast<long>(text.size()) - 1 > static_cast<long>(width_)) {
    newLine();
  }
  writeChars(text);
}

void LineSink::endLine() {
  beforeWrite();
  newLine();
}

void LineSink::tabToColumn(int n) {
  beforeWrite();
  if (width_ > 0 && n > width_) n = width_;
  if (column_ > n) newLine();
  if (column_ < n) writeChars(std::string(static_cast<std::size_t>(n - column_), ' '));
}

}  // namespace braxel
