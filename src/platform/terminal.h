#pragma once

#include <string_view>

namespace braxel {

// The keyboard and the text screen, as raw bytes.
class Terminal {
 public:
  static constexpr int kEndOfInput = 0;
  static constexpr int kTimedOut = -1;
  static constexpr int kInterrupted = -2;

  virtual ~Terminal() = default;

  // True when output goes to a terminal, so typed keys are echoed as they come.
  virtual bool outputIsTerminal() const = 0;
  // True when that terminal also takes escape sequences; a dumb one and a pipe get none.
  virtual bool smartOutput() const = 0;
  // True when keys come from a terminal, so a lone Esc is told apart from a sequence by time.
  virtual bool interactiveInput() const = 0;

  virtual void write(std::string_view bytes) = 0;
  // A line for whoever reads the program's diagnostics (stderr), beside the screen.
  virtual void writeDiagnostic(std::string_view line) = 0;
  // True once after the program has been stopped and continued (Ctrl-Z, fg): the screen may
  // have been written over meanwhile.
  virtual bool takeResumed() = 0;

  // Reads up to `size` bytes of input. Returns the count, kEndOfInput, kTimedOut after
  // `timeoutMs` (a negative timeout waits for ever) or kInterrupted when a signal came (a break,
  // or a stop and continue).
  virtual int read(char* buffer, int size, int timeoutMs) = 0;
};

}  // namespace braxel
