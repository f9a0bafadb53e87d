#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/posix_log_source.h"
#include "platform/posix_report_file.h"
#include "platform/run_lock.h"

namespace braxel {

namespace {

class PosixInputFile : public InputFile {
 public:
  // `regular`: the file is known to be a regular one, which a read never waits on.
  PosixInputFile(int fd, std::string path, int location, bool regular = false)
      : fd_(fd), path_(std::move(path)), location_(location) {
    // Pipes, FIFOs, sockets and terminals, the files a read may wait on, cannot seek. (A seek
    // rather than fstat: asking a file's times makes the kernel keep finer, dearer ones at the
    // next change, and the weekday lookup reads and rewrites its files hundreds of times.)
    // Plain reads rather than positioned ones keep the file position, which tools that show a
    // reader's progress look at.
    mayWait_ = !regular && ::lseek(fd_, 0, SEEK_CUR) < 0;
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

// Whether the open file `fd` is a regular one; if so its size, when the system gives it with the
// type (-1 when not), which saves a seek to its end.
bool isRegularFile(int fd, off_t& size) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &info) != 0) return false;
  size = info.stx_mask & STATX_SIZE ? static_cast<off_t>(info.stx_size) : -1;
  return S_ISREG(info.stx_mode);
}

[[noreturn]] void throwNotRegular(const std::string& path, int location) {
  throw FatalError(kErrAccessDenied, location, path + ": not a regular file");
}

// The open file of `mode`; the file's size is asked only when it is to be replaced and not
// `known` (-1): by a seek to its end (not fstat, see PosixInputFile), -1 for a file that cannot
// seek, which is written as a stream and has nothing to cut.
std::unique_ptr<OutputFile> outputFile(int fd, const std::string& path, WriteMode mode,
                                       int location, off_t known = -1) {
  const bool replace = mode == WriteMode::kReplace;
  const off_t oldSize = !replace ? 0 : known >= 0 ? known : ::lseek(fd, 0, SEEK_END);
  return std::make_unique<PosixOutputFile>(fd, path, location, replace, oldSize);
}

// Cuts a file opened without O_TRUNC to nothing. FIFOs and devices have nothing to cut.
void cutToNothing(int fd, const std::string& path, int location) {
  if (::ftruncate(fd, 0) == 0 || errno == EINVAL) return;
  const int err = errno;
  ::close(fd);
  throwFileError(err, path, location);
}

// A scratch file a hold keeps open, by the name it was opened by. Opened for reading and
// writing at once, so that one open serves every read and rewrite of the hold.
struct HeldScratch {
  std::string path;
  int fd = -1;
  off_t size = -1;        // as the hold's last rewrite left it (-1: not known)
  int closeLocation = 0;  // where a failed close is told: two past the last open's location
};

// A read of a held file from its start, with reads at offsets: the file is shared.
class HeldInputFile : public InputFile {
 public:
  HeldInputFile(const HeldScratch& file, int location) : file_(file), location_(location) {}

  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::pread(file_.fd, buffer, size, offset_);
      if (n >= 0) {
        offset_ += n;
        return static_cast<std::size_t>(n);
      }
      if (errno != EINTR) throwFileError(errno, file_.path, location_ + 1);
      if (breakRequested()) throw ProgramEnd{};
    }
  }

 private:
  const HeldScratch& file_;
  int location_;
  off_t offset_ = 0;
};

// A rewrite of a held file from its start, cut to its length at close when it is shorter than
// what the file held: what PosixOutputFile does for WriteMode::kReplace, without the close.
class HeldOutputFile : public OutputFile {
 public:
  HeldOutputFile(HeldScratch& file, int location) : file_(file), location_(location) {
    file_.closeLocation = location + 2;
  }
  ~HeldOutputFile() override {
    if (!closed_) {
      const int cut = cutToLength();
      (void)cut;  // a destructor has no one to tell of a failed cut
    }
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::pwrite(file_.fd, bytes.data(), bytes.size(), written_);
      if (n < 0) {
        if (errno != EINTR) throwFileError(errno, file_.path, location_ + 1);
        if (breakRequested()) throw ProgramEnd{};
        continue;
      }
      if (n == 0) throwFileError(ENOSPC, file_.path, location_ + 1);
      bytes.remove_prefix(static_cast<std::size_t>(n));
      written_ += n;
    }
  }

  void close() override {
    closed_ = true;
    if (cutToLength() != 0) throwFileError(errno, file_.path, location_ + 2);
  }

 private:
  // 0, or -1 with errno when the cut failed. The file's size is known again only after a cut
  // or where none was needed.
  int cutToLength() {
    if (file_.size >= 0 && file_.size <= written_) {
      file_.size = written_;
      return 0;
    }
    const int result = ::ftruncate(file_.fd, written_);
    file_.size = result == 0 ? written_ : -1;
    return result;
  }

  HeldScratch& file_;
  int location_;
  off_t written_ = 0;
  bool closed_ = false;
};

}  // namespace

// The files of one hold. A file is held from its first open as a scratch file in the hold,
// to be read or replaced; an open of another kind (an append, a cut) or a removal lets go of it
// first. An open that fails as a read-and-write one is left to the plain open, which fails or
// succeeds as it would without the hold (a file the user may read but not write, say).
class PosixFileSystem::HeldScratchFiles : public ScratchHold {
 public:
  explicit HeldScratchFiles(PosixFileSystem& owner) : owner_(owner) { owner_.hold_ = this; }
  ~HeldScratchFiles() override {
    for (const auto& file : files_) ::close(file->fd);
    owner_.hold_ = nullptr;
  }

  void end() override {
    int failed = 0;
    std::string path;
    int location = 0;
    for (const auto& file : files_) {
      if (::close(file->fd) != 0 && errno != EINTR && failed == 0) {
        failed = errno;
        path = file->path;
        location = file->closeLocation;
      }
    }
    files_.clear();
    if (failed != 0) throwFileError(failed, path, location);
  }

  // The held file of `path`, opened now when it is not held yet; null when the plain open must
  // be made instead. Anything but a regular file in the way throws as the plain open would.
  HeldScratch* open(const std::string& path, bool create, int location) {
    for (const auto& file : files_) {
      if (file->path == path) return file.get();
    }
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    const int fd = openRetrying(path, flags);
    if (fd < 0) return nullptr;
    off_t size = -1;
    if (!isRegularFile(fd, size)) {
      ::close(fd);
      throwNotRegular(path, location);
    }
    files_.push_back(std::make_unique<HeldScratch>(HeldScratch{path, fd, size, location + 2}));
    return files_.back().get();
  }

  void letGo(const std::string& path) {
    for (auto it = files_.begin(); it != files_.end(); ++it) {
      if ((*it)->path == path) {
        ::close((*it)->fd);
        files_.erase(it);
        return;
      }
    }
  }

 private:
  PosixFileSystem& owner_;
  std::vector<std::unique_ptr<HeldScratch>> files_;  // a handful at most: found by a walk
};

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
  if (hold_) {
    if (const HeldScratch* file = hold_->open(path, /*create=*/false, location)) {
      return std::make_unique<HeldInputFile>(*file, location);
    }
  }
  const int fd = openRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) throwNotRegular(path, location);
    throwFileError(errno, path, location);
  }
  if (!isRegularFile(fd, "", AT_EMPTY_PATH)) {
    ::close(fd);
    throwNotRegular(path, location);
  }
  return std::make_unique<PosixInputFile>(fd, path, location, /*regular=*/true);
}

std::unique_ptr<OutputFile> PosixFileSystem::openScratchWrite(const std::string& path,
                                                              WriteMode mode, int location) {
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  if (hold_) {
    if (mode != WriteMode::kReplace) {
      hold_->letGo(path);
    } else if (HeldScratch* file = hold_->open(path, /*create=*/true, location)) {
      return std::make_unique<HeldOutputFile>(*file, location);
    }
  }
  // No O_TRUNC: nothing is cut before the file is known to be a regular one. A FIFO without a
  // reader fails at once (ENXIO) instead of waiting for one.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  if (mode == WriteMode::kAppend) flags |= O_APPEND;
  const int fd = openRetrying(path, flags);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO) throwNotRegular(path, location);
    throwFileError(errno, path, location);
  }
  off_t size = -1;
  if (!isRegularFile(fd, size)) {
    ::close(fd);
    throwNotRegular(path, location);
  }
  if (mode == WriteMode::kTruncate) cutToNothing(fd, path, location);
  return outputFile(fd, path, mode, location, size);
}

bool PosixFileSystem::removeScratch(const std::string& path, int location) {
  if (hold_) hold_->letGo(path);
  if (!isRegularFile(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW)) return false;
  return remove(path, location);
}

std::unique_ptr<ScratchHold> PosixFileSystem::holdScratchFiles() {
  if (hold_) return nullptr;  // the hold that lives serves
  return std::make_unique<HeldScratchFiles>(*this);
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
