#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace braxel {

// A report's text as it is made, handed on in parts so that a long report is never held whole:
// a format appends to text() and calls lineDone() after each line, and the text held goes on
// as one part once it reaches about kPartSize. Every part ends at a line end or at the end of
// the report, so no character is cut in two.
class ReportStream {
 public:
  using Part = std::function<void(std::string_view)>;
  static constexpr std::size_t kPartSize = 64 << 10;

  explicit ReportStream(Part out) : out_(std::move(out)) {}
  ReportStream(const ReportStream&) = delete;
  ReportStream& operator=(const ReportStream&) = delete;

  std::string& text() { return text_; }
  void lineDone() {
    if (text_.size() >= kPartSize) handOn();
  }
  // A text made whole elsewhere, after what is held, as a part of its own.
  void write(std::string_view whole) {
    handOn();
    if (!whole.empty()) out_(whole);
  }
  // Hands on what is held: the end of the report.
  void finish() { handOn(); }

 private:
  void handOn() {
    if (text_.empty()) return;
    out_(text_);
    text_.clear();
  }

  Part out_;
  std::string text_;
};

}  // namespace braxel
