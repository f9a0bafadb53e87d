#include "platform/posix_terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace braxel {

PosixTerminal::PosixTerminal() {
  const char* term = std::getenv("TERM");
  outputIsTerminal_ = ::isatty(STDOUT_FILENO);
  smartOutput_ = outputIsTerminal_ && !(term && std::strcmp(term, "dumb") == 0);
  if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &savedMode_) == 0) {
    struct termios raw = savedMode_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    rawMode_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
}

PosixTerminal::~PosixTerminal() {
  if (rawMode_) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode_);
}

void PosixTerminal::write(std::string_view bytes) {
  // A screen that cannot be written to has nowhere to report it; the text is dropped.
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int PosixTerminal::read(char* buffer, int size, int timeoutMs) {
  if (timeoutMs >= 0) {
    struct pollfd fd {STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&fd, 1, timeoutMs);
    if (ready == 0) return kTimedOut;
    if (ready < 0) return errno == EINTR ? kInterrupted : kEndOfInput;
  }
  const ssize_t n = ::read(STDIN_FILENO, buffer, static_cast<std::size_t>(size));
  if (n < 0) return errno == EINTR ? kInterrupted : kEndOfInput;
  return static_cast<int>(n);
}

}  // namespace braxel
