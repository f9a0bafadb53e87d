#pragma once

#include <string>
#include <string_view>

#include "base/output_sink.h"
#include "base/screen_safe.h"
#include "base/text_facts.h"
#include "console/key_decoder.h"
#include "platform/host.h"
#include "platform/terminal.h"

namespace braxel {

// The 80-column text screen and the keyboard. The console keeps the column itself, so the
// screen looks the same on any terminal at least 80 wide; output is buffered and written out
// before every key wait and when the program ends.
//
// Every write and key wait first asks the host for a break and, when one came, throws ProgramEnd.
// At the end of input it throws ProgramEnd too.
class Console : public LineSink {
 public:
  static constexpr int kWidth = kPageWidth;
  static constexpr std::size_t kMaxEntry = kMaxTextLength;

  Console(Terminal& terminal, Host& host);
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void clearScreen();
  void beep();
  // Writes the prompt and "? ", reads one entry with echo, and ends the line after Enter.
  std::string askLine(std::string_view prompt);

  void printLogText(std::string_view text) override;

  // The fatal error line, on a new line: written even when a break is pending, then flushed.
  void writeErrorLine(std::string_view text);
  // Ends a line that has text on it, so the shell's prompt starts on a line of its own.
  void finishLine();
  void flush() override;
  // True when the screen is a terminal; false for a pipe or a file that a script reads.
  bool onTerminal() const { return echoKeys_; }
  // A line beside the screen, for the script that reads the program's stderr.
  void writeDiagnostic(std::string_view line) { terminal_.writeDiagnostic(line); }

 protected:
  void emit(std::string_view bytes) override;
  void beforeWrite() override;

 private:
  void checkBreak();
  void eraseLastCharacter();
  // Next input byte; waits for ever, or `timeoutMs`; -1 on timeout, kResumed after the program
  // was stopped and continued.
  static constexpr int kResumed = -2;
  int nextByte(int timeoutMs);

  Terminal& terminal_;
  Host& host_;
  bool smart_;
  bool echoKeys_;
  std::string out_;
  char in_[256];
  int inBegin_ = 0;
  int inEnd_ = 0;
  KeyDecoder decoder_;
};

}  // namespace braxel
