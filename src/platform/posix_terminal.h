#pragma once

#include <termios.h>

#include "platform/terminal.h"

namespace braxel {

// Standard input and output. A terminal on standard input is put in raw mode (signals kept) for
// the object's lifetime and given back as it was found on every way out.
class PosixTerminal : public Terminal {
 public:
  PosixTerminal();
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool outputIsTerminal() const override { return outputIsTerminal_; }
  bool smartOutput() const override { return smartOutput_; }
  bool interactiveInput() const override { return rawMode_; }
  void write(std::string_view bytes) override;
  void writeDiagnostic(std::string_view line) override;
  bool takeResumed() override;
  int read(char* buffer, int size, int timeoutMs) override;
  // True when a write to standard output failed; the failure has been told on stderr then, and
  // nothing more is written to it.
  bool outputFailed() const { return outputFailed_; }

 private:
  bool outputIsTerminal_ = false;
  bool smartOutput_ = false;
  bool rawMode_ = false;
  bool outputFailed_ = false;
  struct termios savedMode_ {};
};

}  // namespace braxel
