#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/output_sink.h"

namespace braxel {

// The printer and the report file: lines end in CR LF, and each line is handed on whole the
// moment it ends.
class DeviceSink : public LineSink {
 public:
  using LineWriter = std::function<void(std::string_view)>;
  DeviceSink(int width, LineWriter writeLine)
      : LineSink(width, "\r\n"), writeLine_(std::move(writeLine)) {}

 protected:
  void emit(std::string_view bytes) override { line_ += bytes; }
  void lineEnded() override {
    writeLine_(line_);
    line_.clear();
  }

 private:
  LineWriter writeLine_;
  std::string line_;
};

// The active outputs of one report. Every element goes to the console, then the printer, then
// the report file, before the next element follows.
class ReportOutputs {
 public:
  ReportOutputs(OutputSink& console, OutputSink* printer, OutputSink* file)
      : console_(console), printer_(printer), file_(file) {}

  void printText(std::string_view text) {
    each([&](OutputSink& s) { s.printText(text); });
  }
  // The same element in another wording on the report file.
  void printText(std::string_view text, std::string_view fileText) {
    console_.printText(text);
    if (printer_) printer_->printText(text);
    if (file_) file_->printText(fileText);
  }
  void printLogText(std::string_view text) {
    each([&](OutputSink& s) { s.printLogText(text); });
  }
  void endLine() {
    each([](OutputSink& s) { s.endLine(); });
  }
  void tabToColumn(int n) {
    each([n](OutputSink& s) { s.tabToColumn(n); });
  }
  // An empty line on the report file alone.
  void endFileLine() {
    if (file_) file_->endLine();
  }

 private:
  template <typename F>
  void each(F f) {
    f(console_);
    if (printer_) f(*printer_);
    if (file_) f(*file_);
  }

  OutputSink& console_;
  OutputSink* printer_;
  OutputSink* file_;
};

}  // namespace braxel
