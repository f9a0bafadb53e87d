#include "platform/posix_log_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/gzip_input.h"
#include "platform/mapped_file.h"

namespace braxel {

namespace {

// A log is opened at kLocLogStream and read one past it.
constexpr int kLogRead = kLocLogStream + 1;

[[noreturn]] void throwCutShort(const std::string& name) {
  throw FatalError(kErrDeviceIo, kLogRead, name + ": " + std::string(kCutShort));
}

FileIdentity identityOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Makes a system call again when a signal interrupts it, unless a break is pending; any other
// failure is the FatalError of `name` at `location`.
template <typename Call>
auto retried(const std::string& name, int location, Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0) return result;
    if (errno != EINTR) throwFileError(errno, name, location);
    if (breakRequested()) throw ProgramEnd{};
  }
}

// A descriptor, closed with its holder unless it is standard input.
struct Descriptor {
  int fd;
  bool standardInput;
  ~Descriptor() {
    if (!standardInput) ::close(fd);
  }
};

// Reads a log's descriptor from where it stands. One that may keep a read waiting (a pipe, a
// FIFO, a terminal) is waited on as a key is, so that a break ends the wait even when it came
// just before it. The first bytes may be looked at first and are read again.
class StreamFile : public InputFile {
 public:
  StreamFile(int fd, std::string name, bool mayWait)
      : fd_(fd), name_(std::move(name)), mayWait_(mayWait) {}

  std::size_t read(char* buffer, std::size_t size) override {
    if (!ahead_.empty()) {
      const std::size_t n = std::min(size, ahead_.size());
      std::memcpy(buffer, ahead_.data(), n);
      ahead_.erase(0, n);
      return n;
    }
    return readDescriptor(buffer, size);
  }

  // The first `size` bytes, fewer when the data ends before them; they are read again.
  std::string_view peek(std::size_t size) {
    // From the descriptor alone: what is already ahead must not be served back to itself.
    while (ahead_.size() < size) {
      char bytes[16];
      const std::size_t n = readDescriptor(bytes, std::min(sizeof bytes, size - ahead_.size()));
      if (n == 0) break;
      ahead_.append(bytes, n);
    }
    return ahead_;
  }

 private:
  std::size_t readDescriptor(char* buffer, std::size_t size) {
    if (mayWait_) {
      int ready;
      while ((ready = waitForInput(fd_, -1)) == -3) {
      }
      if (ready == -1) throw ProgramEnd{};
    }
    return static_cast<std::size_t>(
        retried(name_, kLogRead, [&] { return ::read(fd_, buffer, size); }));
  }

  // Read ahead by peek, served before the descriptor's next bytes.
  std::string ahead_;
  int fd_;
  std::string name_;
  bool mayWait_;
};

// Reads a range of a regular file with reads at its offsets; a file that ends before the range
// does was cut short.
class OffsetRange : public InputFile {
 public:
  OffsetRange(int fd, std::string name, std::int64_t offset, std::int64_t size)
      : fd_(fd), name_(std::move(name)), pos_(offset), end_(offset + size) {}

  std::size_t read(char* buffer, std::size_t size) override {
    const auto left = static_cast<std::size_t>(end_ - pos_);
    if (size > left) size = left;
    if (size == 0) return 0;
    const ssize_t n = retried(name_, kLogRead, [&] { return ::pread(fd_, buffer, size, pos_); });
    if (n == 0) throwCutShort(name_);
    pos_ += n;
    return static_cast<std::size_t>(n);
  }

 private:
  int fd_;
  std::string name_;
  std::int64_t pos_;
  std::int64_t end_;
};

class PosixLogSource : public LogSource {
 public:
  PosixLogSource(std::string name, int fd, bool standardInput)
      : name_(std::move(name)), descriptor_{fd, standardInput} {}

  // Looks at what the descriptor is and at its first bytes. Throws FatalError, ProgramEnd.
  void examine() {
    const int fd = descriptor_.fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) throwFileError(errno, name_, kLocLogStream);
    if (S_ISDIR(info.st_mode)) throwFileError(EISDIR, name_, kLocLogStream);
    identity_ = identityOf(info);
    const bool regular = S_ISREG(info.st_mode);
    stream_ = std::make_unique<StreamFile>(fd, name_, !regular && !S_ISBLK(info.st_mode));
    const std::string_view magic = stream_->peek(2);
    gzipped_ = magic.size() == 2 && magic[0] == '\x1f' && magic[1] == '\x8b';
    // Standard input is read where it stands; a file the system says is empty may have content
    // all the same (those of /proc), which only reading it in turn finds.
    if (regular && !descriptor_.standardInput && !gzipped_ && info.st_size > 0) {
      size_ = info.st_size;
    }
  }

  const std::string& name() const override { return name_; }
  FileIdentity identity() const override { return identity_; }
  std::int64_t size() const override { return size_; }

  std::unique_ptr<InputFile> stream() override {
    if (gzipped_) return gunzipped(std::move(stream_), name_);
    return std::move(stream_);
  }

  bool prepareRanges(const RangeReading& how) override {
    mapped_.reset();
    if (how.mapped) {
      mapped_ = MappedFile::map(descriptor_.fd, size_);
      if (!mapped_) return false;
      keptBehind_ = how.keptBehind;
    }
    return true;
  }

  std::unique_ptr<InputFile> range(std::int64_t offset, std::int64_t size) override {
    if (mapped_) return std::make_unique<MappedRange>(*mapped_, offset, size, keptBehind_);
    return std::make_unique<OffsetRange>(descriptor_.fd, name_, offset, size);
  }

  void checkWhole() override {
    // A cut inside the last page leaves no page past the end to notice: the bytes after the new
    // end read as zeros. The size tells it.
    if (mapped_ && mapped_->cutShort()) throwCutShort(name_);
    struct stat info {};
    if (::fstat(descriptor_.fd, &info) != 0) throwFileError(errno, name_, kLogRead);
    if (info.st_size < size_) throwCutShort(name_);
  }

 private:
  std::string name_;
  Descriptor descriptor_;
  FileIdentity identity_;
  std::int64_t size_ = -1;
  bool gzipped_ = false;
  std::unique_ptr<StreamFile> stream_;
  std::unique_ptr<MappedFile> mapped_;
  std::int64_t keptBehind_ = 0;
};

FileLook lookOf(const struct stat& info) {
  FileLook seen;
  seen.kind = FileKind::kRegular;
  seen.identity = identityOf(info);
  seen.size = info.st_size;
  seen.modifiedNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return seen;
}

class PosixHeldFile : public HeldFile {
 public:
  PosixHeldFile(std::string name, int fd, const struct stat& info)
      : name_(std::move(name)), descriptor_{fd, false}, look_(lookOf(info)) {}

  const std::string& name() const override { return name_; }

  FileLook look() override {
    struct stat info {};
    // A descriptor of a regular file does not fail fstat; should it, the file is as last seen.
    if (::fstat(descriptor_.fd, &info) == 0) look_ = lookOf(info);
    return look_;
  }

  std::unique_ptr<LogSource> open() override {
    const int fd =
        retried(name_, kLocLogStream, [&] { return ::fcntl(descriptor_.fd, F_DUPFD_CLOEXEC, 0); });
    // The copy shares the held descriptor's file position, which the last reading's stream
    // left wherever it stopped.
    if (::lseek(fd, 0, SEEK_SET) < 0) {
      const int err = errno;
      ::close(fd);
      throwFileError(err, name_, kLocLogStream);
    }
    auto source = std::make_unique<PosixLogSource>(name_, fd, false);
    source->examine();
    return source;
  }

 private:
  std::string name_;
  Descriptor descriptor_;
  FileLook look_;
};

}  // namespace

FileIdentity identifyPosixLog(const std::string& name) {
  struct stat info {};
  const bool standardInput = name == "-";
  if ((standardInput ? ::fstat(0, &info) : ::stat(name.c_str(), &info)) != 0) {
    throwFileError(errno, name, kLocLogStream);
  }
  if (S_ISDIR(info.st_mode)) throwFileError(EISDIR, name, kLocLogStream);
  if (!standardInput && ::faccessat(AT_FDCWD, name.c_str(), R_OK, AT_EACCESS) != 0) {
    throwFileError(errno, name, kLocLogStream);
  }
  return identityOf(info);
}

std::unique_ptr<LogSource> openPosixLog(const std::string& name) {
  const bool standardInput = name == "-";
  const int fd = standardInput ? 0 : retried(name, kLocLogStream, [&] {
    return ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  });
  auto source = std::make_unique<PosixLogSource>(name, fd, standardInput);
  source->examine();
  return source;
}

std::unique_ptr<HeldFile> holdPosixLog(const std::string& name) {
  // Without waiting: what was a log a moment ago may be a FIFO now.
  const int fd = retried(name, kLocLogStream,
                         [&] { return ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int err = errno;
    ::close(fd);
    throwFileError(err, name, kLocLogStream);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw FatalError(kErrAccessDenied, kLocLogStream, name + ": not a regular file");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<PosixHeldFile>(name, fd, info);
}

}  // namespace braxel
