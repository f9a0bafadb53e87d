#include "platform/posix_report_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/warning.h"

namespace braxel {

namespace {

constexpr int kLocOpen = kLocReportOutput;
constexpr int kLocWrite = kLocReportOutput + 1;
constexpr int kLocClose = kLocReportOutput + 2;

[[noreturn]] void fail(int err, const std::string& name, int location,
                       const std::string& reason = {}) {
  throw FatalError(errorNumberFor(err, name), location,
                   name + ": " + (reason.empty() ? systemReason(err) : reason));
}

// The reason told when no file can be made in `directory`.
std::string noFileIn(const std::string& directory, int err) {
  return "no file can be made in " + directory + ": " + systemReason(err);
}

bool isPermission(int err) { return err == EACCES || err == EPERM; }

// Links the unnamed file open as `fd` in as `path`: through /proc/self/fd, which any user may,
// or where /proc is missing by the descriptor itself, which needs a privilege. 0 or the errno.
int linkIn(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  return ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    if (breakRequested()) throw ProgramEnd{};
  }
}

// Writes all of `bytes` to `fd` (at `offset`, unless negative); a signal that interrupts a
// write makes it again, unless it is a break.
void writeAll(int fd, std::string_view bytes, const std::string& name, off_t offset = -1) {
  while (!bytes.empty()) {
    const ssize_t n = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                                 : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0 && errno == EINTR) {
      if (breakRequested()) throw ProgramEnd{};
      continue;
    }
    if (n <= 0) fail(n < 0 ? errno : EIO, name, kLocWrite);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (offset >= 0) offset += n;
  }
}

// A descriptor closed on the way out, and a temporary file removed unless it was renamed.
class HeldFile {
 public:
  explicit HeldFile(int fd, std::string temporary = {})
      : fd_(fd), temporary_(std::move(temporary)) {}
  ~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  int fd() const { return fd_; }
  void close(const std::string& name) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno, name, kLocClose);
  }
  void keep() { temporary_.clear(); }
  // The name the file was given, to be removed unless it is kept.
  void named(std::string temporary) { temporary_ = std::move(temporary); }

 private:
  int fd_;
  std::string temporary_;
};

void refuseAnInput(const struct stat& info, const std::vector<FileIdentity>& inputs,
                   const std::string& name) {
  const FileIdentity file{static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino)};
  if (std::find(inputs.begin(), inputs.end(), file) != inputs.end()) {
    throw FatalError(kErrAccessDenied, kLocOpen,
                     name + ": is one of the logs read; not written over");
  }
}

// The file that `name` stands for once its symlinks are followed, as open(2) would follow
// them: the name itself when it is no symlink or names nothing.
std::string followLinks(const std::string& name) {
  std::string path = name;
  for (int links = 0;; ++links) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    if (links == 40) fail(ELOOP, name, kLocOpen);
    std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) fail(errno, name, kLocOpen);
      if (static_cast<std::size_t>(n) < target.size()) {
        target.resize(static_cast<std::size_t>(n));
        break;
      }
      target.resize(target.size() * 2);
    }
    const std::size_t slash = path.rfind('/');
    path = target.starts_with('/') || slash == std::string::npos
               ? target
               : path.substr(0, slash + 1) + target;
  }
}

// Standard output, written as it stands.
class StandardOutput : public ReportFile {
 public:
  bool isTerminal() const override { return ::isatty(1) == 1; }
  void commit(const ReportMaker& make) override {
    make([](std::string_view part) { writeAll(1, part, reportName("-")); });
  }
};

// A FIFO or a device, opened at once (a FIFO waits for its reader) and written as it stands.
class DeviceOutput : public ReportFile {
 public:
  explicit DeviceOutput(const std::string& name)
      : name_(name), file_(openRetrying(name, O_WRONLY | O_CLOEXEC)) {
    if (file_.fd() < 0) fail(errno, name, kLocOpen);
  }
  bool isTerminal() const override { return ::isatty(file_.fd()) == 1; }
  void commit(const ReportMaker& make) override {
    make([this](std::string_view part) { writeAll(file_.fd(), part, name_); });
    file_.close(name_);
  }

 private:
  std::string name_;
  HeldFile file_;
};

// A regular file, or none yet: made whole in its directory at commit, and only then given its
// name.
class FileOutput : public ReportFile {
 public:
  FileOutput(std::string name, std::string path, std::vector<FileIdentity> inputs,
             NewFiles newFiles)
      : name_(std::move(name)),
        path_(std::move(path)),
        inputs_(std::move(inputs)),
        newFiles_(newFiles) {
    const std::size_t slash = path_.rfind('/');
    directory_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    prefix_ = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    base_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  }

  // Fails now, before any log is read, where the file could be neither made nor written.
  void checkWritable(bool exists) const {
    if (::faccessat(AT_FDCWD, directory_.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return;
    const int err = errno;
    if (!isPermission(err)) fail(err, name_, kLocOpen);
    if (exists && ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) == 0) return;
    fail(err, name_, kLocOpen, noFileIn(directory_, err));
  }

  bool isTerminal() const override { return false; }

  void commit(const ReportMaker& make) override {
    struct stat old {};
    const bool exists = ::stat(path_.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) fail(errno, name_, kLocOpen);
    if (exists) refuseAnInput(old, inputs_, name_);
    const std::string refusal = replace(make, exists ? &old : nullptr);
    if (refusal.empty()) return;
    // The file is written over in one go only once the report is whole.
    std::string report;
    make([&report](std::string_view part) { report += part; });
    writeInPlace(report, refusal);
  }

 private:
  // Writes the report to a new file that takes the target's name whole. Where the directory
  // takes no new file, or (one with the sticky bit) lets no other user's file be replaced, and
  // the target exists: nothing is left, and the reason is returned.
  std::string replace(const ReportMaker& make, const struct stat* old) const {
    if (newFiles_ == NewFiles::kUnnamedWherePossible) {
      if (std::optional<std::string> refusal = replaceUnnamed(make, old)) return *refusal;
    }
    return replaceNamed(make, old);
  }

  // The new file made unnamed in the directory and linked in once it is whole, so that a kill
  // while it is written leaves nothing: under the target's name where there is no file yet,
  // else under a hidden name that is renamed over it. None where the file system makes no
  // unnamed file or cannot link one in.
  std::optional<std::string> replaceUnnamed(const ReportMaker& make, const struct stat* old) const {
    const int fd = openRetrying(directory_, O_TMPFILE | O_WRONLY | O_CLOEXEC, old ? 0600 : 0666);
    if (fd < 0) {
      // EISDIR from a kernel that knows no unnamed files, EOPNOTSUPP from a file system.
      if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
      return noNewFile(errno, old);
    }
    HeldFile file(fd);
    fill(fd, make, old);
    if (breakRequested()) throw ProgramEnd{};
    int err = old ? EEXIST : linkIn(fd, path_);
    if (err == 0) {
      file.close(name_);
      return std::string();
    }
    // A file that came meanwhile is replaced as an old one is.
    std::string temporary;
    if (err == EEXIST) {
      for (int tries = 0; tries < 100 && err == EEXIST; ++tries) {
        temporary = temporaryName(tries);
        err = linkIn(fd, temporary);
      }
    }
    if (err == ENOENT) return std::nullopt;  // no way to link it in
    if (err != 0) fail(err, name_, kLocClose);
    file.named(temporary);
    file.close(name_);
    return renameOver(file, temporary, old);
  }

  // The new file made under a hidden name beside the target and renamed over it.
  std::string replaceNamed(const ReportMaker& make, const struct stat* old) const {
    std::string temporary;
    const int fd = makeTemporary(old ? 0600 : 0666, temporary);
    if (fd < 0) return noNewFile(errno, old);
    HeldFile file(fd, temporary);
    fill(fd, make, old);
    file.close(name_);
    if (breakRequested()) throw ProgramEnd{};
    return renameOver(file, temporary, old);
  }

  // Where no new file can be made for errno `err`: the reason, when the target exists and the
  // directory refuses one; else the error.
  std::string noNewFile(int err, const struct stat* old) const {
    if (!isPermission(err)) fail(err, name_, kLocOpen);
    if (!old) fail(err, name_, kLocOpen, noFileIn(directory_, err));
    return noFileIn(directory_, err);
  }

  // The new file's content: the report, with the old file's mode and, as far as the user may,
  // its owner and group (another owner's file becomes the user's, in its group if the user is
  // in that group), on the disk before it takes the name.
  void fill(int fd, const ReportMaker& make, const struct stat* old) const {
    if (old) {
      if (::fchown(fd, old->st_uid, old->st_gid) != 0) (void)!::fchown(fd, -1, old->st_gid);
      if (::fchmod(fd, old->st_mode & 0777) != 0) fail(errno, name_, kLocWrite);
    }
    make([&](std::string_view part) { writeAll(fd, part, name_); });
    if (::fsync(fd) != 0) fail(errno, name_, kLocWrite);
  }

  // The new file, whole under `temporary`, renamed over the target; the reason where the
  // directory lets the old file not be replaced.
  std::string renameOver(HeldFile& file, const std::string& temporary,
                         const struct stat* old) const {
    if (::rename(temporary.c_str(), path_.c_str()) != 0) {
      const int err = errno;
      if (!old || !isPermission(err)) fail(err, name_, kLocClose);
      return "the file cannot be replaced in " + directory_ + ": " + systemReason(err);
    }
    file.keep();
    return {};
  }

  // A hidden name beside the target, ".BASE.XXXXXX" with BASE cut to fit the longest name the
  // directory takes; each try another.
  std::string temporaryName(int tries) const {
    long longest = ::pathconf(directory_.c_str(), _PC_NAME_MAX);
    if (longest <= 0) longest = NAME_MAX;
    const std::size_t room = static_cast<std::size_t>(std::max(longest, 16L)) - 8;
    std::string path = prefix_ + "." + base_.substr(0, room) + ".";
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != sizeof random) {
      for (unsigned char& r : random) r = static_cast<unsigned char>(::getpid() + tries * 7 + r);
    }
    for (unsigned char r : random) path += kLetters[r % (sizeof kLetters - 1)];
    return path;
  }

  // A new file under a hidden name beside the target. -1 with errno set when none can be made.
  int makeTemporary(mode_t mode, std::string& path) const {
    for (int tries = 0; tries < 100; ++tries) {
      path = temporaryName(tries);
      const int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
  }

  // Where the file cannot be replaced, for `refusal`: the report written over the file from its
  // start in one go and the file cut to its length.
  void writeInPlace(std::string_view report, const std::string& refusal) const {
    if (breakRequested()) throw ProgramEnd{};
    HeldFile file(openRetrying(path_, O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (file.fd() < 0) fail(errno, name_, kLocOpen);
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) fail(errno, name_, kLocOpen);
    refuseAnInput(info, inputs_, name_);
    writeAll(file.fd(), report, name_, 0);
    if (::ftruncate(file.fd(), static_cast<off_t>(report.size())) != 0) {
      fail(errno, name_, kLocWrite);
    }
    if (::fsync(file.fd()) != 0) fail(errno, name_, kLocWrite);
    file.close(name_);
    showWarning(name_ + ": " + refusal + "; written over in place");
  }

  std::string name_;
  std::string path_;
  std::vector<FileIdentity> inputs_;
  NewFiles newFiles_;
  std::string directory_;  // for messages and access checks
  std::string prefix_;     // the path up to and with its last slash
  std::string base_;
};

}  // namespace

std::unique_ptr<ReportFile> openPosixReport(const std::string& name,
                                            const std::vector<FileIdentity>& inputs,
                                            NewFiles newFiles) {
  if (name.empty() || name == "-") return std::make_unique<StandardOutput>();
  // What the name stands for is asked of the system first: a link of its own such as
  // /dev/stdout names no path that could be followed by hand.
  struct stat info {};
  const bool exists = ::stat(name.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) fail(errno, name, kLocOpen);
  if (exists && !S_ISREG(info.st_mode)) return std::make_unique<DeviceOutput>(name);
  if (exists) refuseAnInput(info, inputs, name);
  auto file = std::make_unique<FileOutput>(name, followLinks(name), inputs, newFiles);
  file->checkWritable(exists);
  return file;
}

}  // namespace braxel
