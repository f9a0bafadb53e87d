#include "platform/inotify_log_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/errors.h"
#include "platform/posix_log_source.h"

namespace braxel {

namespace {

// How long a change is gathered with those that follow it before the follower is woken: a log
// written line by line then costs a few reads a second, each well inside the lag allowed.
constexpr std::chrono::milliseconds kGathering{100};

constexpr std::uint32_t kDirectoryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                           IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

InotifyLogWatch::InotifyLogWatch() {
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) throwFileError(errno, "eventfd", kLocLogStream);
  // Without inotify (a limit of instances reached) the follower still looks once a second.
}

InotifyLogWatch::~InotifyLogWatch() {
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
  ::close(wakeFd_);
}

FileLook InotifyLogWatch::look(const std::string& path) {
  FileLook seen;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return seen;
  seen.identity = {static_cast<std::uint64_t>(info.st_dev),
                   static_cast<std::uint64_t>(info.st_ino)};
  seen.size = info.st_size;
  seen.modifiedNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  if (S_ISDIR(info.st_mode)) {
    seen.kind = FileKind::kDirectory;
  } else if (!S_ISREG(info.st_mode)) {
    seen.kind = FileKind::kOther;
  } else {
    seen.kind = ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0 ? FileKind::kRegular
                                                                           : FileKind::kUnreadable;
  }
  return seen;
}

std::unique_ptr<HeldFile> InotifyLogWatch::hold(const std::string& path) {
  return holdPosixLog(path);
}

void InotifyLogWatch::watch(const std::vector<std::string>& paths) {
  if (inotifyFd_ < 0) return;
  // Adding a watch that is there already only returns it; one that cannot be added (a directory
  // not made yet, a limit of watches) is left to the looks once a second.
  for (const std::string& path : paths) {
    ::inotify_add_watch(inotifyFd_, directoryOf(path).c_str(), kDirectoryEvents);
    ::inotify_add_watch(inotifyFd_, path.c_str(), kFileEvents);
  }
}

bool InotifyLogWatch::drain() {
  if (inotifyFd_ < 0) return false;
  // A few reads at most: in a busy directory (the system's logs, the store beside them) new
  // events may come as fast as they are read.
  bool any = false;
  alignas(inotify_event) char events[4096];
  for (int i = 0; i < 8 && ::read(inotifyFd_, events, sizeof events) > 0; ++i) any = true;
  return any;
}

void InotifyLogWatch::waitForChange(std::chrono::milliseconds most) {
  auto until = std::chrono::steady_clock::now() + most;
  bool changed = false;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    if (left <= 0) return;
    struct pollfd wanted[2] = {{wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
    const int ready = ::poll(wanted, inotifyFd_ >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (wanted[0].revents & POLLIN)) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
      return;
    }
    if (ready > 0 && drain() && !changed) {
      changed = true;
      until = std::min(until, std::chrono::steady_clock::now() + kGathering);
    }
  }
}

void InotifyLogWatch::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

}  // namespace braxel
