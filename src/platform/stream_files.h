#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/log_files.h"  // kCutShort

namespace braxel {

// A failure of a file named on the command line: "NAME: reason", as the error line shows it.
class StreamError : public std::runtime_error {
 public:
  // The reason is the system's text for `err`.
  StreamError(const std::string& name, int err);
  StreamError(const std::string& name, std::string_view reason);
};

// Thrown when a break signal (Ctrl-C, SIGTERM, SIGHUP) came during a read or write.
struct StreamInterrupted {};

// A log opened for reading, with what the counting may make of it.
struct LogInput {
  std::unique_ptr<InputFile> file;  // the bytes as the log holds them, decompressed
  // For an uncompressed regular file: its descriptor and size, for reads at any offset.
  int regularFd = -1;
  std::int64_t size = -1;
};

// Opens a log: "-" is standard input (not closed). Data that begins with the gzip magic is read
// decompressed, every member in turn. Throws StreamError.
LogInput openLogInput(const std::string& path);

// Reads `size` bytes at `offset` of a regular file in blocks, for one range of a log. A file
// that ends before them is a StreamError (kCutShort).
class RangeFile : public InputFile {
 public:
  RangeFile(int fd, std::string name, std::int64_t offset, std::int64_t size)
      : fd_(fd), name_(std::move(name)), pos_(offset), end_(offset + size) {}
  std::size_t read(char* buffer, std::size_t size) override;

 private:
  int fd_;
  std::string name_;
  std::int64_t pos_;
  std::int64_t end_;
};

}  // namespace braxel
