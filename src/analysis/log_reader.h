#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace braxel {

// One line of the log as the scan sees it. Both views stay valid until the next line.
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

  // Calls onLine(const LogLine&) for every line of the file, in order.
  template <typename OnLine>
  void forEachLine(OnLine&& onLine);

 private:
  static constexpr std::size_t kChunk = 64;

  // Reads the next block and lists its CRs in crPositions_. False at the end of the file.
  bool refill();
  void listCarriageReturns();
  void startCarry(const char* bytes, std::size_t size);
  void appendCarry(const char* bytes, std::size_t size);
  const LogLine& carriedLine();

  InputFile& file_;
  std::size_t blockSize_;
  std::unique_ptr<char[]> storage_;
  char* buffer_;  // 32-byte aligned, with room for a whole chunk past end_
  std::size_t end_ = 0;
  bool fileEnded_ = false;
  // Every CR of the block, found 64 bytes at a time, so a line costs no search of its own.
  std::unique_ptr<std::uint32_t[]> crPositions_;
  std::size_t crCount_ = 0;

  // A line that runs past the end of a block: its head, its last two characters, its length.
  std::string carry_;
  char tail_[2] = {0, 0};
  std::size_t carryLength_ = 0;
  LogLine carried_;
};

template <typename OnLine>
void LogReader::forEachLine(OnLine&& onLine) {
  bool carrying = false;      // a line runs on from the previous block
  bool skipLineFeeds = false;  // the previous block ended right after a CR
  LogLine line;
  while (refill()) {
    const char* const base = buffer_;
    const std::size_t end = end_;
    const std::uint32_t* const crs = crPositions_.get();
    const std::size_t crCount = crCount_;
    std::size_t next = 0;  // the next CR to look at
    std::size_t pos = 0;   // where the next line starts
    if (skipLineFeeds) {
      while (pos < end && base[pos] == '\n') ++pos;
      if (pos == end) continue;
      skipLineFeeds = false;
    }
    if (carrying) {
      std::size_t at = end;
      while (next < crCount) {
        const std::size_t cr = crs[next++];
        if ((cr > 0 ? base[cr - 1] : tail_[1]) != '\n') {
          at = cr;
          break;
        }
      }
      appendCarry(base, at);
      if (at == end) continue;
      carrying = false;
      onLine(carriedLine());
      pos = at + 1;
      while (pos < end && base[pos] == '\n') ++pos;
      if (pos == end) {
        skipLineFeeds = true;
        continue;
      }
    }
    while (next < crCount) {
      const std::size_t at = crs[next++];
      if (at > pos && base[at - 1] == '\n') continue;  // a CR after a LF inside the line
      const std::size_t length = at - pos;
      line.head = std::string_view(base + pos, length < kMaxLine ? length : kMaxLine);
      const std::size_t tailSize = length < 2 ? length : 2;
      line.direction = std::string_view(base + at - tailSize, tailSize);
      onLine(static_cast<const LogLine&>(line));
      pos = at + 1;
      while (pos < end && base[pos] == '\n') ++pos;
      if (pos == end) break;
    }
    if (pos == end) {
      skipLineFeeds = true;
      continue;
    }
    startCarry(base + pos, end - pos);
    carrying = true;
  }
  if (carrying) onLine(carriedLine());
}

}  // namespace braxel
