#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/posix_log_source.h"
#include "platform/posix_report_file.h"
#include "platform/run_lock.h"

namespace braxel {

namespace {

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, std::string path, int location)
      : fd_(fd), path_(std::move(path)), location_(location) {
    // Pipes, FIFOs, sockets and terminals, the files a read may wait on, cannot seek. (A seek
    // rather than fstat: asking a file's times makes the kernel keep finer, dearer ones at the
    // next change, and the weekday lookup reads and rewrites its files hundreds of times.)
    // Plain reads rather than positioned ones keep the file position, which tools that show a
    // reader's progress look at.
    mayWait_ = ::lseek(fd_, 0, SEEK_CUR) < 0;
  }
  ~PosixInputFile() override { ::close(fd_); }

  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      // A read that waits for data (a FIFO, a slow device) is a wait like a key wait.
      if (mayWait_) {
        int ready;
        while ((ready = waitForInput(fd_, -1)) == -3) {
        }
        if (ready == -1) throw ProgramEnd{};
      }
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throwFileError(errno, path_, location_ + 1);
      if (breakRequested()) throw ProgramEnd{};
    }
  }

 private:
  int fd_;
  std::string path_;
  int location_;
  bool mayWait_ = false;
};

class PosixOutputFile : public OutputFile {
 public:
  // With `cutAtClose` the file is written from its start, and `oldSize` is the size it had at
  // the open: what lies past the written bytes is cut off at close, and only when there is such
  // a rest. On ext4 a cut costs several times an open, and most rewrites of a small file are no
  // shorter than before.
  PosixOutputFile(int fd, std::string path, int location, bool cutAtClose, off_t oldSize)
      : fd_(fd),
        path_(std::move(path)),
        location_(location),
        cutAtClose_(cutAtClose),
        positioned_(cutAtClose && oldSize >= 0),
        oldSize_(oldSize) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) {
      if (mustCut()) {
        const int cut = ::ftruncate(fd_, written_);
        (void)cut;  // a destructor has no one to tell of a failed cut
      }
      ::close(fd_);
    }
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = positioned_ ? ::pwrite(fd_, bytes.data(), bytes.size(), written_)
                                    : ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno != EINTR) throwFileError(errno, path_, location_ + 1);
        if (breakRequested()) throw ProgramEnd{};  // a write that waits (a FIFO) is a wait too
        continue;
      }
      if (n == 0) throwFileError(ENOSPC, path_, location_ + 1);
      bytes.remove_prefix(static_cast<std::size_t>(n));
      written_ += n;
    }
  }

  void close() override {
    const int fd = fd_;
    fd_ = -1;
    if (mustCut() && ::ftruncate(fd, written_) != 0) {
      const int err = errno;
      ::close(fd);
      throwFileError(err, path_, location_ + 2);
    }
    if (::close(fd) != 0 && errno != EINTR) throwFileError(errno, path_, location_ + 2);
  }

 private:
  bool mustCut() const { return cutAtClose_ && oldSize_ > written_; }

  int fd_;
  std::string path_;
  int location_;
  bool cutAtClose_;
  bool positioned_;  // written with pwrite from offset 0: no seek back to the start needed
  off_t oldSize_;
  off_t written_ = 0;
};

// Opens `path`; an open that a signal interrupts (one that waits for a FIFO's other end, say)
// is made again unless a break is pending. -1 with errno on failure.
int openRetrying(const std::string& path, int flags) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
    if (breakRequested()) throw ProgramEnd{};
  }
}

// Only the type is asked for, not the times (see PosixInputFile).
bool isRegularFile(int dirFd, const char* path, int flags) {
  struct statx info {};
  return ::statx(dirFd, path, flags, STATX_TYPE, &info) == 0 && S_ISREG(info.stx_mode);
}

[[noreturn]] void throwNotRegular(const std::string& path, int location) {
  throw FatalError(kErrAccessDenied, location, path + ": not a regular file");
}

// The open file of `mode`; the file's size is asked only when it is to be replaced: by a seek
// to its end (not fstat, see PosixInputFile), -1 for a file that cannot seek, which is written
// as a stream and has nothing to cut.
std::unique_ptr<OutputFile> outputFile(int fd, const std::string& path, WriteMode mode,
                                       int location) {
  const bool replace = mode == WriteMode::kReplace;
  const off_t oldSize = replace ? ::lseek(fd, 0, SEEK_END) : 0;
  return std::make_unique<PosixOutputFile>(fd, path, location, replace, oldSize);
}

// Cuts a file opened without O_TRUNC to nothing. FIFOs and devices have nothing to cut.
void cutToNothing(int fd, const std::string& path, int location) {
  if (::ftruncate(fd, 0) == 0 || errno == EINVAL) return;
  const int err = errno;
  ::close(fd);
  throwFileError(err, path, location);
}

}  // namespace

std::unique_ptr<InputFile> PosixFileSystem::openRead(const std::string& path, int location) {
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  // Opened without waiting, so a FIFO's wait for a writer becomes the first read's wait, which
  // a break ends; the reads themselves block.
  const int fd = openRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throwFileError(errno, path, location);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<PosixInputFile>(fd, path, location);
}

std::unique_ptr<OutputFile> PosixFileSystem::openWrite(const std::string& path, WriteMode mode,
                                                       int location) {
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (mode == WriteMode::kTruncate) flags |= O_TRUNC;
  if (mode == WriteMode::kAppend) flags |= O_APPEND;
  const int fd = openRetrying(path, flags);
  if (fd < 0) throwFileError(errno, path, location);
  return outputFile(fd, path, mode, location);
}

std::unique_ptr<OutputFile> PosixFileSystem::openLockedWrite(const std::string& path,
                                                             WriteMode mode, int location) {
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (mode == WriteMode::kAppend) flags |= O_APPEND;
  const int fd = openRetrying(path, flags);
  if (fd < 0) throwFileError(errno, path, location);
  try {
    flockExclusive(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
  if (mode == WriteMode::kTruncate) cutToNothing(fd, path, location);
  return outputFile(fd, path, mode, location);
}

std::unique_ptr<InputFile> PosixFileSystem::openScratchRead(const std::string& path, int location) {
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  const int fd = openRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) throwNotRegular(path, location);
    throwFileError(errno, path, location);
  }
  if (!isRegularFile(fd, "", AT_EMPTY_PATH)) {
    ::close(fd);
    throwNotRegular(path, location);
  }
  return std::make_unique<PosixInputFile>(fd, path, location);
}

std::unique_ptr<OutputFile> PosixFileSystem::openScratchWrite(const std::string& path,
                                                              WriteMode mode, int location) {
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  // No O_TRUNC: nothing is cut before the file is known to be a regular one. A FIFO without a
  // reader fails at once (ENXIO) instead of waiting for one.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (mode == WriteMode::kAppend) flags |= O_APPEND;
  const int fd = openRetrying(path, flags);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO) throwNotRegular(path, location);
    throwFileError(errno, path, location);
  }
  if (!isRegularFile(fd, "", AT_EMPTY_PATH)) {
    ::close(fd);
    throwNotRegular(path, location);
  }
  if (mode == WriteMode::kTruncate) cutToNothing(fd, path, location);
  return outputFile(fd, path, mode, location);
}

bool PosixFileSystem::removeScratch(const std::string& path, int location) {
  if (!isRegularFile(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW)) return false;
  return remove(path, location);
}

bool PosixFileSystem::remove(const std::string& path, int location) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  throwFileError(errno, path, location);
}

FileIdentity PosixFileSystem::identifyLog(const std::string& name) {
  return identifyPosixLog(name);
}

std::unique_ptr<LogSource> PosixFileSystem::openLog(const std::string& name) {
  return openPosixLog(name);
}

std::unique_ptr<ReportFile> PosixFileSystem::openReport(const std::string& name,
                                                        const std::vector<FileIdentity>& inputs) {
  return openPosixReport(name, inputs);
}

}  // namespace braxel
