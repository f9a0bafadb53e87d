#include "platform/stream_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/break_flag.h"
#include "platform/gzip_input.h"

namespace braxel {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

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

std::size_t readSome(int fd, char* buffer, std::size_t size, const std::string& name) {
  return static_cast<std::size_t>(retried(name, [&] { return ::read(fd, buffer, size); }));
}

class DescriptorFile : public InputFile {
 public:
  DescriptorFile(int fd, std::string name, bool own) : fd_(fd), name_(std::move(name)), own_(own) {}
  ~DescriptorFile() override {
    if (own_) ::close(fd_);
  }
  std::size_t read(char* buffer, std::size_t size) override {
    if (!pushedBack_.empty()) {
      const std::size_t n = std::min(size, pushedBack_.size());
      std::memcpy(buffer, pushedBack_.data(), n);
      pushedBack_.erase(0, n);
      return n;
    }
    return readSome(fd_, buffer, size, name_);
  }
  // Reads up to `size` bytes ahead, to be read again.
  std::string_view peek(std::size_t size) {
    while (pushedBack_.size() < size) {
      char bytes[16];
      const std::size_t n = readSome(fd_, bytes, size - pushedBack_.size(), name_);
      if (n == 0) break;
      pushedBack_.append(bytes, n);
    }
    return pushedBack_;
  }

 private:
  int fd_;
  std::string name_;
  bool own_;
  std::string pushedBack_;
};

}  // namespace

StreamError::StreamError(const std::string& name, int err)
    : std::runtime_error(withReason(name, std::strerror(err))) {}
StreamError::StreamError(const std::string& name, std::string_view reason)
    : std::runtime_error(withReason(name, reason)) {}

LogInput openLogInput(const std::string& path) {
  const bool standardInput = path == "-";
  const int fd =
      standardInput ? 0 : retried(path, [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  auto raw = std::make_unique<DescriptorFile>(fd, path, !standardInput);
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw StreamError(path, errno);
  if (S_ISDIR(info.st_mode)) throw StreamError(path, EISDIR);
  LogInput input;
  const std::string_view magic = raw->peek(2);
  if (magic.size() == 2 && magic[0] == '\x1f' && magic[1] == '\x8b') {
    input.file = gunzipped(std::move(raw), path);
    return input;
  }
  if (S_ISREG(info.st_mode) && !standardInput) {
    input.regularFd = fd;
    input.size = info.st_size;
  }
  input.file = std::move(raw);
  return input;
}

std::size_t RangeFile::read(char* buffer, std::size_t size) {
  const auto left = static_cast<std::size_t>(end_ - pos_);
  if (size > left) size = left;
  const ssize_t n = retried(name_, [&] { return ::pread(fd_, buffer, size, pos_); });
  if (n == 0 && size > 0) throw StreamError(name_, kCutShort);
  pos_ += n;
  return static_cast<std::size_t>(n);
}

}  // namespace braxel
