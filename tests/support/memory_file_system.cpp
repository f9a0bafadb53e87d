/*
 * Stands in for the platform's file system with strings held in maps, and records the calls made
 * so that tests can check them. Output files and reports write into `files`, whose total size is
 * held against diskSpace; logs are read through readLog, which can shorten a log between reads to
 * imitate a file cut while in use. openLog settles a log's size and kind, prepareRanges then
 * decides how its ranges are read, and checkWhole reports a cut afterwards. The files, logs and
 * reports handed out refer back to the MemoryFileSystem, so it has to outlive them.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/errors.h"
#include "platform/gzip_input.h"

namespace braxel::testing {

namespace {

// Holds no bytes of its own: each write goes straight into the map, so it is visible at once and
// closing has nothing left to do.
class MemoryOutputFile : public OutputFile {
 public:
  MemoryOutputFile(MemoryFileSystem& fs, std::string path, int location)
      : fs_(fs), path_(std::move(path)), location_(location) {}
  void write(std::string_view bytes) override {
    if (fs_.used() + bytes.size() > fs_.diskSpace) {
      // A write that does not fit is made in part, as on a full disk: with diskSpace 10 and 7
      // bytes used, a write of 5 stores 3 and then fails, one past the open's location.
      const std::size_t room = fs_.diskSpace - fs_.used();
      fs_.files[path_] += bytes.substr(0, room);
      throwFileError(ENOSPC, path_, location_ + 1);
    }
    fs_.files[path_] += bytes;
  }
  void close() override {}

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  int location_;
};

// A log is opened at kLocLogStream and read one past it.
constexpr int kLogRead = kLocLogStream + 1;

[[noreturn]] void throwCutShort(const std::string& name) {
  throw FatalError(kErrDeviceIo, kLogRead, name + ": " + std::string(kCutShort));
}

// Looks for the two bytes that begin a gzip member; the length is checked first so that shorter
// content is not indexed past its end.
bool isGzip(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

// A log read from its start.
class LogStream : public InputFile {
 public:
  LogStream(MemoryFileSystem& fs, std::string name) : fs_(fs), name_(std::move(name)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::string bytes = fs_.readLog(name_, pos_, size);
    std::memcpy(buffer, bytes.data(), bytes.size());
    pos_ += static_cast<std::int64_t>(bytes.size());
    return bytes.size();
  }

 private:
  MemoryFileSystem& fs_;
  std::string name_;
  std::int64_t pos_ = 0;
};

// A range of a log, read at offsets or, as a mapping is, lent: past a cut, zeros and a note of
// it.
class LogRange : public InputFile {
 public:
  LogRange(MemoryFileSystem& fs, std::string name, std::int64_t offset, std::int64_t size,
           std::atomic<bool>* cutSeen)
      : fs_(fs), name_(std::move(name)), pos_(offset), end_(offset + size), cutSeen_(cutSeen) {}

  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), end_ - pos_));
    // Has to come before the check for a cut: at the range's end zero bytes is the normal result,
    // while further down it means that the log ended too early.
    if (wanted == 0) return 0;
    const std::string bytes = fs_.readLog(name_, pos_, wanted);
    std::memcpy(buffer, bytes.data(), bytes.size());
    std::size_t n = bytes.size();
    // A mapped range cannot report a short read, so the missing part becomes zeros and the flag is
    // left for checkWhole. For a range of 10 bytes in a log cut to 6, this returns 10 bytes, the
    // last 4 of them zero; read at offsets, the same range returns 6 and the next read throws.
    if (n < wanted && cutSeen_) {
      std::memset(buffer + n, 0, wanted - n);
      n = wanted;
      *cutSeen_ = true;
    }
    if (n == 0) throwCutShort(name_);
    pos_ += static_cast<std::int64_t>(n);
    return n;
  }

  bool lendsBytes() const override { return cutSeen_ != nullptr; }
  std::string_view lend(std::size_t size) override {
    // The buffer only grows and is used again, so a lent view holds good only until the next lend.
    if (lent_.size() < size + kLendSlack) lent_.assign(size + kLendSlack, '\0');
    const std::size_t n = read(lent_.data(), size);
    // The slack follows the n bytes read, not the size asked for, so a short block at the range's
    // end is followed by zeros rather than bytes of an earlier block.
    std::memset(lent_.data() + n, 0, kLendSlack);
    return {lent_.data(), n};
  }

 private:
  MemoryFileSystem& fs_;
  std::string name_;
  std::int64_t pos_;
  std::int64_t end_;
  std::atomic<bool>* cutSeen_;  // null when read at offsets
  std::string lent_;            // the bytes lent, with the slack after them
};

class MemoryLog : public LogSource {
 public:
  MemoryLog(MemoryFileSystem& fs, std::string name, FileIdentity identity, std::int64_t size,
            bool gzip)
      : fs_(fs), name_(std::move(name)), identity_(identity), size_(size), gzip_(gzip) {}

  const std::string& name() const override { return name_; }
  FileIdentity identity() const override { return identity_; }
  std::int64_t size() const override { return size_; }
  std::unique_ptr<InputFile> stream() override {
    auto raw = std::make_unique<LogStream>(fs_, name_);
    // The unpacking is laid over the raw stream, so cuts and read counts apply to the compressed
    // bytes.
    if (gzip_) return gunzipped(std::move(raw), name_);
    return raw;
  }
  // Must run before range() for mapped reading, since each range takes over the mode in force when
  // it is made. Returns false only when mapping was asked for and the log is listed in unmappable;
  // the ranges made after that are read at offsets.
  bool prepareRanges(const RangeReading& how) override {
    fs_.prepared.push_back(how);
    mapped_ = how.mapped && !fs_.unmappable.count(name_);
    return mapped_ || !how.mapped;
  }
  std::unique_ptr<InputFile> range(std::int64_t offset, std::int64_t size) override {
    fs_.noteRange(offset, size);
    // The ranges share this log's flag by pointer, so the log must outlive them. The flag is
    // atomic, so ranges on different threads may set it.
    return std::make_unique<LogRange>(fs_, name_, offset, size, mapped_ ? &cutSeen_ : nullptr);
  }
  void checkWhole() override {
    // Either sign is enough: a mapped range that ran into the cut, or a log now shorter than when
    // it was opened, even if no read reached the missing part.
    if (cutSeen_ || fs_.sizeNow(name_) < size_) throwCutShort(name_);
  }

 private:
  MemoryFileSystem& fs_;
  std::string name_;
  FileIdentity identity_;
  std::int64_t size_;
  bool gzip_;
  bool mapped_ = false;
  std::atomic<bool> cutSeen_{false};
};

class MemoryReport : public ReportFile {
 public:
  MemoryReport(MemoryFileSystem& fs, std::string name) : fs_(fs), name_(std::move(name)) {}
  bool isTerminal() const override { return name_ == "-" && fs_.standardOutputIsTerminal; }
  void commit(const ReportMaker& make) override {
    if (name_ == "-") {
      // Standard output takes each part as it is made, so what came before a failure in `make`
      // stays written, and it does not count towards diskSpace.
      make([this](std::string_view part) { fs_.standardOutput += part; });
      return;
    }
    std::string report;
    // The report is collected whole before the file is touched, so if `make` throws or the disk is
    // full the old content stays.
    make([&report](std::string_view part) { report += part; });
    const auto old = fs_.files.find(name_);
    const std::size_t freed = old == fs_.files.end() ? 0 : old->second.size();
    // The space of the file being replaced counts as free: with diskSpace 100, 90 used and an old
    // report of 30, a new one of 35 fits (95) and one of 45 does not (105).
    if (fs_.used() - freed + report.size() > fs_.diskSpace) {
      throwFileError(ENOSPC, name_, kLocReportOutput + 1);
    }
    fs_.files[name_] = std::move(report);
  }

 private:
  MemoryFileSystem& fs_;
  std::string name_;  // "-" for standard output
};

}  // namespace

std::size_t MemoryInputFile::read(char* buffer, std::size_t size) {
  // mostPerRead_ caps each read, so a caller may get fewer bytes than it asked for before the end;
  // zero bytes mark the end.
  const std::size_t n = content_.copy(buffer, std::min(size, mostPerRead_), pos_);
  pos_ += n;
  return n;
}

std::unique_ptr<InputFile> MemoryFileSystem::openRead(const std::string& path, int location) {
  // Recorded before the checks, so failed opens are in the list too.
  opened.push_back("r " + path);
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  if (directories.count(path)) throw FatalError(kErrAccessDenied, location + 1);
  auto it = files.find(path);
  if (it == files.end()) throw FatalError(kErrFileNotFound, location);
  return std::make_unique<MemoryInputFile>(it->second);
}

std::unique_ptr<OutputFile> MemoryFileSystem::openWrite(const std::string& path, WriteMode mode,
                                                        int location) {
  // With failingWriteAfter = 2 the first two opens of the path succeed and the third throws. A
  // refused open is not recorded, so the count stays at 2 and later opens fail as well; a negative
  // value turns this off.
  if (path == failingWrite && failingWriteAfter >= 0 &&
      std::count(opened.begin(), opened.end(), "w " + path) >= failingWriteAfter) {
    throw FatalError(kErrAccessDenied, location);
  }
  opened.push_back("w " + path);
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  if (directories.count(path)) throw FatalError(kErrAccessDenied, location);
  if (mode != WriteMode::kAppend) files[path].clear();
  // Indexing creates the entry, so a file opened for appending exists even if nothing is written.
  files[path];
  return std::make_unique<MemoryOutputFile>(*this, path, location);
}

bool MemoryFileSystem::remove(const std::string& path, int) {
  // Recorded whether or not the file exists; the result tells which it was.
  removed.push_back(path);
  return files.erase(path) > 0;
}

std::unique_ptr<OutputFile> MemoryFileSystem::openLockedWrite(const std::string& path,
                                                              WriteMode mode, int location) {
  auto file = openWrite(path, mode, location);
  // Relabels the entry openWrite has just added; if openWrite throws, this is not reached.
  opened.back() = "w! " + path;
  return file;
}

std::unique_ptr<InputFile> MemoryFileSystem::openScratchRead(const std::string& path,
                                                             int location) {
  // Directories are caught here as well, because openRead would report them one past the open's
  // location. The entry is added by hand since openRead is not reached.
  if (notRegular.count(path) || directories.count(path)) {
    opened.push_back("r " + path);
    throw FatalError(kErrAccessDenied, location);
  }
  return openRead(path, location);
}

std::unique_ptr<OutputFile> MemoryFileSystem::openScratchWrite(const std::string& path,
                                                               WriteMode mode, int location) {
  if (notRegular.count(path)) {
    opened.push_back("w " + path);
    throw FatalError(kErrAccessDenied, location);
  }
  return openWrite(path, mode, location);
}

bool MemoryFileSystem::removeScratch(const std::string& path, int location) {
  // Refused without an entry in `removed`, so that list holds only removals that were really
  // tried.
  if (notRegular.count(path) || directories.count(path)) return false;
  return remove(path, location);
}

std::size_t MemoryFileSystem::used() const {
  std::size_t total = 0;
  for (const auto& [name, content] : files) total += content.size();
  return total;
}

int MemoryFileSystem::opensOf(const std::string& name) const {
  int n = 0;
  for (const std::string& entry : opened) {
    if (entry.substr(2) == name) ++n;
  }
  return n;
}

FileIdentity MemoryFileSystem::identityOf(const std::string& name) const {
  const auto it = identities.find(name);
  if (it != identities.end()) return it->second;
  // A name without a set identity gets one from its hash, the same at each call; the lowest bit is
  // set so that the number is never zero. Giving two names one entry in `identities` makes them
  // the same file.
  return {1, std::hash<std::string>{}(name) | 1};
}

FileIdentity MemoryFileSystem::identifyLog(const std::string& name) {
  identified.push_back(name);
  if (directories.count(name)) throwFileError(EISDIR, name, kLocLogStream);
  if (name != "-" && !files.count(name)) throwFileError(ENOENT, name, kLocLogStream);
  return identityOf(name);
}

std::unique_ptr<LogSource> MemoryFileSystem::openLog(const std::string& name) {
  logsOpened.push_back(name);
  if (directories.count(name)) throwFileError(EISDIR, name, kLocLogStream);
  const bool standardIn = name == "-";
  if (!standardIn && !files.count(name)) throwFileError(ENOENT, name, kLocLogStream);
  const std::string& bytes = standardIn ? standardInput : files.at(name);
  const bool gzip = isGzip(bytes);
  std::int64_t size = -1;
  // Only a plain file has a size to go by; standard input, gzip data and pipes keep -1. An entry
  // in reportedSizes overrides the real length.
  if (!standardIn && !gzip && !pipes.count(name)) {
    const auto reported = reportedSizes.find(name);
    size = reported != reportedSizes.end() ? reported->second
                                           : static_cast<std::int64_t>(bytes.size());
    if (size == 0) size = -1;  // read as a stream, as the system gives no size to go by
  }
  // Lets the opened log have another identity than identifyLog gave, as when a file is replaced
  // between the two calls.
  const auto replaced = replacedBy.find(name);
  const FileIdentity identity = replaced != replacedBy.end() ? replaced->second : identityOf(name);
  return std::make_unique<MemoryLog>(*this, name, identity, size, gzip);
}

std::unique_ptr<ReportFile> MemoryFileSystem::openReport(const std::string& name,
                                                         const std::vector<FileIdentity>& inputs) {
  const std::string key = name.empty() ? "-" : name;
  reportsOpened.push_back(key);
  if (key == "-") return std::make_unique<MemoryReport>(*this, key);
  if (directories.count(key)) throwFileError(EISDIR, key, kLocReportOutput);
  // A name with a set identity counts as existing even without content, so another name for a log
  // being read is refused as well. The check comes before any report is made, so the log is left
  // as it was.
  const bool exists = files.count(key) > 0 || identities.count(key) > 0;
  if (exists && std::find(inputs.begin(), inputs.end(), identityOf(key)) != inputs.end()) {
    throw FatalError(kErrAccessDenied, kLocReportOutput,
                     key + ": is one of the logs read; not written over");
  }
  return std::make_unique<MemoryReport>(*this, key);
}

std::string MemoryFileSystem::readLog(const std::string& name, std::int64_t offset,
                                      std::size_t size) {
  // One lock covers the count, the cut and the copying, so reads from several threads each see a
  // consistent log; the result is a copy and stays valid after the lock is released.
  const std::lock_guard<std::mutex> lock(logMutex_);
  std::string& bytes = name == "-" ? standardInput : files.at(name);
  const int n = ++reads[name];
  const auto cut = cuts.find(name);
  // With afterReads = 2 and to = 10, reads 1 and 2 see the whole log and the third shortens it to
  // 10 bytes before taking its own. The cut stays, so sizeNow sees it too.
  if (cut != cuts.end() && n > cut->second.afterReads &&
      static_cast<std::int64_t>(bytes.size()) > cut->second.to) {
    bytes.resize(static_cast<std::size_t>(cut->second.to));
  }
  const auto have = static_cast<std::int64_t>(bytes.size());
  // An offset past a cut gives no bytes; substr would throw for it.
  if (offset >= have) return {};
  return bytes.substr(static_cast<std::size_t>(offset),
                      static_cast<std::size_t>(
                          std::min<std::int64_t>(have - offset, static_cast<std::int64_t>(size))));
}

std::int64_t MemoryFileSystem::sizeNow(const std::string& name) {
  const std::lock_guard<std::mutex> lock(logMutex_);
  const auto have = static_cast<std::int64_t>(files.at(name).size());
  const auto reported = reportedSizes.find(name);
  // A reported size is held to what is really there: reported as 50 with 80 bytes present gives
  // 50, and after a cut to 30 gives 30, which checkWhole then finds too short.
  return reported != reportedSizes.end() ? std::min(reported->second, have) : have;
}

void MemoryFileSystem::noteRange(std::int64_t offset, std::int64_t size) {
  const std::lock_guard<std::mutex> lock(logMutex_);
  ranges.emplace_back(offset, size);
}

}  // namespace braxel::testing
