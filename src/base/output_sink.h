#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace braxel {

// Where report lines go: the console, the printer or the report file. Each keeps its own
// column (1 = the first column of a line).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void printText(std::string_view text) = 0;
  // Text taken from the log file; a terminal shows its control characters harmlessly.
  virtual void printLogText(std::string_view text) { printText(text); }
  virtual void endLine() = 0;
  // Blanks up to column n - 1, so that the next character lands in column n; a new line first
  // when the output already stands beyond column n.
  virtual void tabToColumn(int n) = 0;
  virtual int column() const = 0;
  // Shows what has been written so far, where the output holds text back.
  virtual void flush() {}
};

// The column rules shared by every output. With a width, an item that does not fit in what is
// left of the line starts a new line first, and a character written in the last column moves
// to the next line; a width of 0 means no right edge.
class LineSink : public OutputSink {
 public:
  LineSink(int width, std::string lineEnd) : width_(width), lineEnd_(std::move(lineEnd)) {}

  void printText(std::string_view text) override;
  void endLine() override;
  void tabToColumn(int n) override;
  int column() const override { return column_; }

 protected:
  // Every byte that the rules produce, line ends included.
  virtual void emit(std::string_view bytes) = 0;
  // Called before anything is written: the console checks for Ctrl-C here.
  virtual void beforeWrite() {}
  // Called after each line end has been emitted.
  virtual void lineEnded() {}

  const std::string& lineEnd() const { return lineEnd_; }
  void setColumn(int column) { column_ = column; }
  void writeChars(std::string_view text);

 private:
  void newLine();

  int width_;
  std::string lineEnd_;
  int column_ = 1;
};

// Collects what a LineSink produces in a string, for tests and anything else that wants text.
class StringSink : public LineSink {
 public:
  explicit StringSink(int width = 0, std::string lineEnd = "\n")
      : LineSink(width, std::move(lineEnd)) {}
  const std::string& text() const { return text_; }
  // Room for `bytes` of text, for a long report.
  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  // The text, which the sink no longer holds.
  std::string take() { return std::move(text_); }

 protected:
  void emit(std::string_view bytes) override { text_ += bytes; }

 private:
  std::string text_;
};

}  // namespace braxel
