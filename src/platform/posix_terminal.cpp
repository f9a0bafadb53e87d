#include "platform/posix_terminal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/break_flag.h"
#include "platform/errors.h"

namespace braxel {

namespace {

// The two modes, for the suspend handler: a stopped program must leave the shell a usable
// terminal, and take its raw mode back when it is continued. Set once before the handler is
// installed and only read afterwards.
struct SuspendModes {
  struct termios saved;
  struct termios raw;
};
SuspendModes gSuspendModes;
// Set by the suspend handler on whichever thread it runs, read by the console's.
std::atomic<int> gResumed{0};

extern "C" void onSuspend(int) {
  const int savedErrno = errno;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSuspendModes.saved);
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t suspendOnly;
  sigemptyset(&suspendOnly);
  sigaddset(&suspendOnly, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &suspendOnly, nullptr);
  ::raise(SIGTSTP);  // stops here until SIGCONT
  struct sigaction again {};
  again.sa_handler = onSuspend;
  sigemptyset(&again.sa_mask);
  ::sigaction(SIGTSTP, &again, nullptr);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSuspendModes.raw);
  gResumed.store(1);
  errno = savedErrno;
}

}  // namespace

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
    if (rawMode_) {
      gSuspendModes = {savedMode_, raw};
      struct sigaction suspend {};
      suspend.sa_handler = onSuspend;
      sigemptyset(&suspend.sa_mask);
      ::sigaction(SIGTSTP, &suspend, nullptr);
    }
  }
}

PosixTerminal::~PosixTerminal() {
  if (!rawMode_) return;
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(SIGTSTP, &standard, nullptr);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode_);
}

void PosixTerminal::write(std::string_view bytes) {
  // An output that cannot be written to is told once on stderr; the program goes on with its
  // files and printer, and ends with status 1.
  while (!bytes.empty() && !outputFailed_) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      outputFailed_ = true;
      writeDiagnostic("braxel: standard output: " + systemReason(errno));
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void PosixTerminal::writeDiagnostic(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PosixTerminal::takeResumed() { return gResumed.exchange(0) != 0; }

int PosixTerminal::read(char* buffer, int size, int timeoutMs) {
  // A suspend that came after the last key wait ended wakes this one at once: the screen is
  // drawn again even when the signal came before the wait began.
  const int ready = waitForInput(STDIN_FILENO, timeoutMs, &gResumed);
  if (ready == 0) return kTimedOut;
  if (ready == -1 || ready == -3) return kInterrupted;
  if (ready < 0) return kEndOfInput;
  const ssize_t n = ::read(STDIN_FILENO, buffer, static_cast<std::size_t>(size));
  if (n < 0) return errno == EINTR ? kInterrupted : kEndOfInput;
  return static_cast<int>(n);
}

}  // namespace braxel
