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
};

}  // namespace braxel
