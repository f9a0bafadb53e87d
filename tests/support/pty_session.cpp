/*
 * Starts a program on a new pseudo-terminal and carries bytes between it and the test. Output
 * passes through drain(), which gives each chunk to both the screen model and the transcript; the
 * waits reach it by way of pump(). exitStatus_ and endOfOutput_ record the child's end and the
 * terminal's end separately, because a child can be reaped while its output is still unread or
 * while another process holds the terminal.
 */
#include "support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace braxel::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kExitPollInterval{5};
constexpr std::chrono::milliseconds kCheckInterval{1};
// How long output may keep trickling in after the child has been reaped, in case something it
// started still holds the terminal.
constexpr std::chrono::milliseconds kDrainAfterExit{200};

// Rounds up, so 0.4 ms left gives 1 and a poll does not return early and spin until the deadline.
// A deadline already past gives 0, since poll takes a negative timeout as no limit.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Takes errno as it stands, so it must be called right after the call that failed.
std::system_error systemError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PtySession::PtySession(std::vector<std::string> argv, Options options)
    : screen_(options.rows, options.cols) {
  Environment environment{{"TERM", "xterm"}};
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  // Built before the fork, so the child has only exec() left to run.
  detail::ExecPlan plan(std::move(argv), environment, options.workingDirectory);

  struct winsize size {};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  // The size goes in here so that the terminal has the screen model's dimensions before the child
  // can ask for them.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw systemError("forkpty");
  if (pid_ == 0) plan.exec();
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Non-blocking mode lets drain() read until EAGAIN and makes write in send() take what fits
  // instead of waiting for room.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
  // Once the child is reaped its id may belong to another process, so it must not be killed again.
  // signal() keeps the same rule.
  if (!exitStatus_) detail::killAndReap(pid_);
  close(master_);
}

void PtySession::send(std::string_view bytes) {
  const auto deadline = Clock::now() + kDefaultTimeout;
  while (!bytes.empty()) {
    if (Clock::now() >= deadline) throw std::runtime_error("timed out sending keys");
    struct pollfd fd {
      master_, POLLIN | POLLOUT, 0
    };
    if (poll(&fd, 1, remainingMs(deadline)) < 0 && errno != EINTR) throw systemError("poll");
    // After EINTR revents is still 0, so nothing is read or written and the loop polls again.
    if (fd.revents & (POLLIN | POLLHUP | POLLERR)) drain();
    if (!(fd.revents & POLLOUT)) continue;
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      // A write may take only part of the bytes; the rest waits for the next round.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      throw systemError("cannot send keys");
    }
  }
}

void PtySession::drain() {
  char buffer[8192];
  while (!endOfOutput_) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      std::string_view chunk(buffer, static_cast<std::size_t>(n));
      screen_.feed(chunk);
      transcript_.append(chunk);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      endOfOutput_ = true;  // EIO: no process has the terminal open any more
    }
  }
}

void PtySession::pump(std::chrono::milliseconds timeout) {
  // Returns at once here, so a loop that goes on after the end of output has to sleep by itself.
  if (endOfOutput_) return;
  struct pollfd fd {
    master_, POLLIN, 0
  };
  int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready < 0 && errno != EINTR) throw systemError("poll");
  if (ready > 0) drain();
}

bool PtySession::waitFor(const std::function<bool(const ScreenModel&)>& done,
                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    // Tested ahead of the end of output, so that what the last read brought in still counts.
    if (done(screen_)) return true;
    if (endOfOutput_ || Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(remainingMs(deadline)));
  }
}

bool PtySession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor(
      [text](const ScreenModel& screen) {
        return screen.allText().find(text) != std::string::npos;
      },
      timeout);
}

bool PtySession::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    // Unlike waitFor, this goes on after the end of output, since the awaited state may still
    // change outside the terminal.
    if (endOfOutput_) {
      std::this_thread::sleep_for(kCheckInterval);
    } else {
      pump(kCheckInterval);
    }
  }
  return true;
}

int PtySession::waitExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::optional<Clock::time_point> drainUntil;
  while (!exitStatus_ || !endOfOutput_) {
    const auto now = Clock::now();
    // The timeout applies only until the child is reaped; from then on drainUntil sets the limit.
    if (!exitStatus_ && now >= deadline) {
      detail::killAndReap(pid_);
      // Storing a status also keeps the destructor from killing the child a second time.
      exitStatus_ = -1;
      break;
    }
    if (drainUntil && now >= *drainUntil) break;
    if (endOfOutput_) {
      std::this_thread::sleep_for(kExitPollInterval);
    } else {
      pump(kExitPollInterval);
    }
    if (!exitStatus_) {
      exitStatus_ = detail::tryReap(pid_);
      // If the child is reaped at 40 ms while a background process holds the terminal, the loop
      // ends on its first pass at or after 240 ms.
      if (exitStatus_) drainUntil = Clock::now() + kDrainAfterExit;
    }
  }
  drain();
  return *exitStatus_;
}

void PtySession::signal(int sig) {
  if (!exitStatus_) kill(pid_, sig);
}

struct termios PtySession::currentMode() const {
  struct termios mode {};
  // Works after the child has ended too, as the master stays open until the destructor.
  if (tcgetattr(master_, &mode) != 0) throw systemError("tcgetattr");
  return mode;
}

}  // namespace braxel::testing
