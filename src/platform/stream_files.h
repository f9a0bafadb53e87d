#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

// Where the report goes: standard output, or a file that appears whole or not at all. The file
// is written beside its place under another name and renamed over it at commit; one that is
// no regular file (a FIFO, a device such as /dev/stdout) is written to as it stands.
class ReportOutput {
 public:
  // `path` empty or "-": standard output. Throws StreamError.
  explicit ReportOutput(const std::string& path);
  // Removes the unfinished file when there was no commit.
  ~ReportOutput();
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  bool isTerminal() const { return terminal_; }
  void write(std::string_view bytes);
  void commit();

 private:
  std::string name_;  // for messages
  std::string path_;
  std::string tempPath_;
  int fd_ = 1;
  bool ownFd_ = false;
  bool terminal_ = false;
  bool committed_ = false;
};

}  // namespace braxel
