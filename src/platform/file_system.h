#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace braxel {

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes; 0 at the end of the file. Throws FatalError on a read error.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;

  // A file whose bytes are in memory may lend them instead of copying them: lend gives the next
  // up to `size` bytes where they lie, valid until the next call, with kLendSlack more bytes
  // after them that may be read (they are no part of the file's bytes); empty at the end.
  // Only where lendsBytes() is true.
  static constexpr std::size_t kLendSlack = 64;
  virtual bool lendsBytes() const { return false; }
  virtual std::string_view lend(std::size_t /*size*/) { return {}; }
};

class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of `bytes` to the file at once. Throws FatalError on failure (disk full: 61).
  virtual void write(std::string_view bytes) = 0;
  // Finishes the file; a failure throws. Destroying an unclosed file closes it quietly.
  virtual void close() = 0;
};

enum class WriteMode {
  kTruncate,  // created empty, an existing file cut to nothing first
  kAppend,    // written at its end, created when missing
  kReplace,   // the same file content as kTruncate, written over the old bytes and cut to length
              // at close: much cheaper for tiny files rewritten many times
};

// Which file a name stands for, whatever link or path reached it.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// How a range of a regular log is read: where the page cache holds it (mapped, the pages let go
// once `keptBehind` bytes lie behind the reader) or with reads at offsets.
struct RangeReading {
  bool mapped = false;
  std::int64_t keptBehind = 0;
};

// One log opened for counting. Errors are FatalError with the detail "NAME: reason"; a break
// during a read or a wait ends it with ProgramEnd. The readers it gives read through it: none
// may outlive it.
class LogSource {
 public:
  virtual ~LogSource() = default;
  virtual const std::string& name() const = 0;
  virtual FileIdentity identity() const = 0;
  // The log's bytes from its start, decompressed where it is gzipped. Called at most once.
  virtual std::unique_ptr<InputFile> stream() = 0;

  // For an uncompressed regular file with content: its size when it was opened; -1 for anything
  // else (standard input, a pipe, gzip data, a file the system reports as empty), which is read
  // only through stream().
  virtual std::int64_t size() const = 0;
  // Prepares reading ranges as `how` says; false when mapping was asked and the file cannot be
  // mapped (the caller reads at offsets instead). REQUIRES: size() > 0.
  virtual bool prepareRanges(const RangeReading& how) = 0;
  // A reader of `size` bytes at `offset`, as prepared; may be called from several threads at
  // once. A file found shorter than its opened size is a FatalError with kCutShort.
  virtual std::unique_ptr<InputFile> range(std::int64_t offset, std::int64_t size) = 0;
  // After every range is read: throws kCutShort when the file was cut short meanwhile, even
  // where the reads could not tell (a mapped page past the new end reads as zeros).
  virtual void checkWhole() = 0;
};

// Why a log's counts are given up when the file ended before the size it had when it was opened.
inline constexpr std::string_view kCutShort = "the file was cut short while it was read";

// Where the parts of a report go, in order.
using ReportPart = std::function<void(std::string_view part)>;
// Writes a report to `out`, in parts, from its start to its end; the same bytes at every call.
using ReportMaker = std::function<void(const ReportPart& out)>;

// A report being written: to standard output, or to a file that takes the report whole or not
// at all. Errors are FatalError with the detail "NAME: reason".
class ReportFile {
 public:
  virtual ~ReportFile() = default;
  // Whether the report goes to a terminal (text from the log is then made screen-safe).
  virtual bool isTerminal() const = 0;
  // The report that `make` writes, written as it is made and made final: after it returns, the
  // file holds the report. An exception from `make` leaves a file as it was (standard output,
  // a FIFO or a device keep what was written before it). `make` may be called more than once.
  virtual void commit(const ReportMaker& make) = 0;
};

// The name a report's messages give it: "standard output" for "" and "-", else `name` itself.
inline std::string reportName(const std::string& name) {
  return name.empty() || name == "-" ? "standard output" : name;
}

// See FileSystem::holdScratchFiles.
class ScratchHold {
 public:
  virtual ~ScratchHold() = default;
  // Closes what the hold kept open; a failure throws as a close of that file would.
  virtual void end() = 0;
};

// Every file of every mode: the menu's, in the current directory or at a typed path, and the
// report mode's logs and report.
//
// The menu's: `location` is the location number of the open; reads and writes report
// location + 1, closing location + 2.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<InputFile> openRead(const std::string& path, int location) = 0;
  virtual std::unique_ptr<OutputFile> openWrite(const std::string& path, WriteMode mode,
                                                int location) = 0;
  // Deletes a file; returns false when there was none. Other failures throw.
  virtual bool remove(const std::string& path, int location) = 0;

  // As openWrite, and the file is held under an exclusive lock from its open to its close, so
  // that the reports of two runs never mix: the open waits while another run holds it (a break
  // ends the wait with ProgramEnd), and kTruncate cuts the file only once the lock is held.
  virtual std::unique_ptr<OutputFile> openLockedWrite(const std::string& path, WriteMode mode,
                                                      int location) = 0;

  // The program's own scratch files: the name itself, never a symlink's target, and only a
  // regular file (for writing, one created when missing). Anything else in the way, a symlink,
  // FIFO, device, socket or directory, is error 75 at `location`, and nothing waits on it.
  virtual std::unique_ptr<InputFile> openScratchRead(const std::string& path, int location) = 0;
  virtual std::unique_ptr<OutputFile> openScratchWrite(const std::string& path, WriteMode mode,
                                                       int location) = 0;
  // Deletes a scratch file; what is not a regular file is left where it is. False when no
  // regular file was deleted; other failures throw.
  virtual bool removeScratch(const std::string& path, int location) = 0;

  // A stretch in which the scratch files are the program's alone (its caller holds the lock of
  // the directory they are in): while the hold lives, a scratch file opened again by the same
  // name, to be read or to be replaced, is the file already open, so that its open, type check
  // and close are made once, not at each open. What the hold keeps open it closes at its end
  // (destroying it closes quietly). Null where the file system has nothing to gain by it.
  // REQUIRES: while it lives, scratch files are opened on the thread that made it, and not by
  // another path that names the same file.
  virtual std::unique_ptr<ScratchHold> holdScratchFiles() { return nullptr; }

  // The report mode's, at kLocLogStream (a log) and kLocReportOutput (the report), with the
  // detail "NAME: reason" (a report's name as reportName gives it).
  //
  // Which file the log `name` is now ("-": standard input), found without opening it, for the
  // check that the report is none of the logs. A name that names nothing, a directory or a file
  // the user may not read fails here as openLog would.
  virtual FileIdentity identifyLog(const std::string& name) = 0;
  // "-" is standard input (not closed). REQUIRES: nothing.
  virtual std::unique_ptr<LogSource> openLog(const std::string& name) = 0;
  // `name` empty or "-": standard output. A file that is one of `inputs` is refused, and nothing
  // is written to it. Opening makes nothing on disk: the file is written at commit.
  virtual std::unique_ptr<ReportFile> openReport(const std::string& name,
                                                 const std::vector<FileIdentity>& inputs) = 0;
};

}  // namespace braxel
