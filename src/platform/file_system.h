#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

// Files in the current directory or at a typed path. `location` is the location number of the
// open; reads and writes report location + 1, closing location + 2.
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
};

}  // namespace braxel
