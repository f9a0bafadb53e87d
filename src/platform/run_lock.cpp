#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/break_flag.h"
#include "platform/errors.h"

namespace braxel {

namespace {

enum class Attempt { kHeld, kBusy, kNoLocks };

Attempt tryFlock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Attempt::kHeld;
    if (errno == EWOULDBLOCK) return Attempt::kBusy;
    if (errno != EINTR) return Attempt::kNoLocks;
  }
}

// The wait polls rather than blocks in flock: a blocked flock wakes only for a signal sent to
// its own thread, and the weekday lookup waits on a thread of its own. Other runs hold the lock
// for one lookup or one report, so the pauses start short.
constexpr int kFirstPauseMs = 1;
constexpr int kLongestPauseMs = 16;

}  // namespace

bool flockExclusive(int fd) {
  int pauseMs = kFirstPauseMs;
  for (;;) {
    const Attempt attempt = tryFlock(fd);
    if (attempt != Attempt::kBusy) return attempt == Attempt::kHeld;
    if (!sleepUnlessBreak(pauseMs)) throw ProgramEnd{};
    pauseMs = pauseMs * 2 > kLongestPauseMs ? kLongestPauseMs : pauseMs * 2;
  }
}

DirectoryFlock::~DirectoryFlock() {
  if (fd_ >= 0) ::close(fd_);
}

bool DirectoryFlock::open() {
  if (fd_ < 0) fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return fd_ >= 0;
}

void DirectoryFlock::lock() {
  if (open()) held_ = flockExclusive(fd_);
}

bool DirectoryFlock::tryLockFor(int timeoutMs) {
  if (!open()) return true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const Attempt attempt = tryFlock(fd_);
    if (attempt != Attempt::kBusy) {
      held_ = attempt == Attempt::kHeld;
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    ::usleep(1000);
  }
}

void DirectoryFlock::unlock() {
  if (held_) ::flock(fd_, LOCK_UN);
  held_ = false;
}

}  // namespace braxel
