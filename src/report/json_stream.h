#pragma once

#if defined(BRAXEL_HAVE_JSON)

#include <cstdint>
#include <string_view>
#include <vector>

#include "report/report_stream.h"

namespace braxel {

// JSON written as it is made, laid out as the JSON library prints a document with an indent of
// two blanks, so that a report of any length is never held as a tree. Strings are escaped by
// the library, bytes that are not UTF-8 as the replacement character. REQUIRES: calls that
// make one JSON value (a key before each member's value), then finish().
class JsonStream {
 public:
  explicit JsonStream(ReportStream& out) : out_(out) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // The name of the next member; the program's own, written as it is.
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(bool truth);
  void value(std::int64_t number);
  void value(std::size_t number);
  void value(double number);
  void null();

  // A member of the object being written.
  template <typename T>
  void member(std::string_view name, const T& v) {
    key(name);
    value(v);
  }

  // The line end after the document.
  void finish();

 private:
  // Where a value begins: after a key, or on a line of its own in an array.
  void startValue();
  void open(char bracket);
  void close(char bracket);
  void newLine(std::size_t depth);

  ReportStream& out_;
  std::vector<bool> filled_;  // for each object and array open: whether it has an element
  bool afterKey_ = false;
};

}  // namespace braxel

#endif
