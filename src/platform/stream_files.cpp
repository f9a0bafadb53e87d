#include "platform/stream_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/break_flag.h"

namespace braxel {

namespace {

std::string withReason(const std::string& name, std::string_view reason) {
  return name + ": " + std::string(reason);
}

// Makes a system call again when a signal interrupts it, unless a break is pending; any other
// failure is a StreamError about `name`.
template <typename Call>
auto retried(const std::string& name, Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0) return result;
    if (errno != EINTR) throw StreamError(name, errno);
    if (breakRequested()) throw StreamInterrupted{};
  }
}

}  // namespace

StreamError::StreamError(const std::string& name, int err)
    : std::runtime_error(withReason(name, std::strerror(err))) {}
StreamError::StreamError(const std::string& name, std::string_view reason)
    : std::runtime_error(withReason(name, reason)) {}

ReportOutput::ReportOutput(const std::string& path) {
  if (path.empty() || path == "-") {
    name_ = "standard output";
    terminal_ = ::isatty(1) == 1;
    return;
  }
  name_ = path_ = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A FIFO or a device is written to as it stands: a rename would replace it.
    fd_ = retried(path, [&] { return ::open(path.c_str(), O_WRONLY | O_CLOEXEC); });
    ownFd_ = true;
    terminal_ = ::isatty(fd_) == 1;
    return;
  }
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd_ < 0) throw StreamError(path, errno);
  ownFd_ = true;
  tempPath_ = temp;
  // The mode a new file gets; mkostemp makes it readable by its owner alone.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

ReportOutput::~ReportOutput() {
  if (ownFd_) ::close(fd_);
  if (!tempPath_.empty() && !committed_) ::unlink(tempPath_.c_str());
}

void ReportOutput::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = retried(name_, [&] { return ::write(fd_, bytes.data(), bytes.size()); });
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ReportOutput::commit() {
  if (tempPath_.empty()) {
    if (ownFd_) {
      const int fd = fd_;
      ownFd_ = false;
      if (::close(fd) != 0) throw StreamError(name_, errno);
    }
    committed_ = true;
    return;
  }
  if (::fsync(fd_) != 0) throw StreamError(name_, errno);
  ownFd_ = false;
  if (::close(fd_) != 0) throw StreamError(name_, errno);
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) throw StreamError(name_, errno);
  committed_ = true;
}

}  // namespace braxel
