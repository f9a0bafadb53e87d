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
  int read(char* buffer, int size, int timeoutMs) override;

 private:
  bool outputIsTerminal_ = false;
  bool smartOutput_ = false;
  bool rawMode_ = false;
  struct termios savedMode_ {};
};

}  // namespace braxel
