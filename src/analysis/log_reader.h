#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace braxel {

// One line of the log as the scan sees it. Both views stay valid until the next read.
struct LogLine {
  std::string_view head;       // the first kMaxLine characters (the whole of a shorter line)
  std::string_view direction;  // the line's real last two characters (fewer on a shorter line)
};

// Reads a text file line by line in large blocks, with no allocation per line and bounded
// memory whatever the line length. A line ends at a CR, which is not part of it; LFs right
// after that CR are skipped. A CR right after a LF inside a line stays in the line. Ctrl-Z
// (code 26) or the physical end ends the file; the last line may lack its CR.
class LogReader {
 public:
  static constexpr std::size_t kBlockSize = 256 * 1024;
  static constexpr std::size_t kMaxLine = 255;

  explicit LogReader(InputFile& file, std::size_t blockSize = kBlockSize);

  // True when no line is left to read.
  bool atEnd();
  // REQUIRES: !atEnd().
  void readLine(LogLine& line);

 private:
  bool refill();
  void startCarry();
  void appendCarry(const char* bytes, std::size_t size);
  void finishCarry(LogLine& line);

  InputFile& file_;
  std::size_t blockSize_;
  std::unique_ptr<char[]> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool fileEnded_ = false;
  bool skipLineFeeds_ = false;

  // A line that runs past the end of a block: its head, its last two characters, its length.
  std::string carry_;
  char tail_[2] = {0, 0};
  std::size_t carryLength_ = 0;
};

}  // namespace braxel
