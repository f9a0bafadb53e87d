/*
 * Appends JSON text to the stream's buffer as the calls come. Keys, values and opening brackets go
 * through startValue(), which decides on comma and line break from afterKey_ and the top of
 * filled_, so it has to run before their own text is added.
 */
#include "report/json_stream.h"

#if defined(BRAXEL_HAVE_JSON)

#include <nlohmann/json.hpp>
#include <string>

namespace braxel {

namespace {

constexpr std::size_t kIndent = 2;

// A scalar as the library writes it. A tree of one scalar frees nothing but itself, so no
// failure can come of it while an exception unwinds.
std::string scalarText(const nlohmann::json& scalar) {
  return scalar.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The line is reported before the indent is added, so the blanks belong to the next line.
void JsonStream::newLine(std::size_t depth) {
  out_.text() += '\n';
  out_.lineDone();
  out_.text().append(depth * kIndent, ' ');
}

void JsonStream::startValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_.text() += ',';
  filled_.back() = true;
  newLine(filled_.size());
}

void JsonStream::key(std::string_view name) {
  startValue();
  std::string& text = out_.text();
  text += '"';
  text += name;
  text += "\": ";
  afterKey_ = true;
}

void JsonStream::open(char bracket) {
  // Runs before the push, since the comma depends on the enclosing bracket's flag, not the new
  // one's.
  startValue();
  out_.text() += bracket;
  filled_.push_back(false);
}

void JsonStream::close(char bracket) {
  const bool filled = filled_.back();
  filled_.pop_back();
  // An empty object or array closes on the line it opened on, as {} or [].
  if (filled) newLine(filled_.size());
  out_.text() += bracket;
}

void JsonStream::value(std::string_view text) {
  startValue();
  out_.text() += scalarText(nlohmann::json(std::string(text)));
}

void JsonStream::value(bool truth) {
  startValue();
  out_.text() += truth ? "true" : "false";
}

void JsonStream::value(std::int64_t number) {
  startValue();
  out_.text() += std::to_string(number);
}

void JsonStream::value(std::size_t number) {
  startValue();
  out_.text() += std::to_string(number);
}

void JsonStream::value(double number) {
  startValue();
  // The library writes NaN and the infinities as null.
  out_.text() += scalarText(nlohmann::json(number));
}

void JsonStream::null() {
  startValue();
  out_.text() += "null";
}

void JsonStream::finish() {
  out_.text() += '\n';
  out_.lineDone();
}

}  // namespace braxel

#endif
