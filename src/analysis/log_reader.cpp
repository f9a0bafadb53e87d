#include "analysis/log_reader.h"

#include <algorithm>
#include <cstring>

namespace braxel {

namespace {
constexpr char kCtrlZ = 26;
}  // namespace

LogReader::LogReader(InputFile& file, std::size_t blockSize)
    : file_(file), blockSize_(blockSize), buffer_(new char[blockSize]) {
  carry_.reserve(kMaxLine);
}

bool LogReader::refill() {
  if (fileEnded_) return false;
  pos_ = 0;
  end_ = file_.read(buffer_.get(), blockSize_);
  if (end_ == 0) {
    fileEnded_ = true;
    return false;
  }
  if (const void* z = std::memchr(buffer_.get(), kCtrlZ, end_)) {
    end_ = static_cast<std::size_t>(static_cast<const char*>(z) - buffer_.get());
    fileEnded_ = true;
    if (end_ == 0) return false;
  }
  return true;
}

bool LogReader::atEnd() {
  for (;;) {
    if (skipLineFeeds_) {
      while (pos_ < end_ && buffer_[pos_] == '\n') ++pos_;
      if (pos_ < end_) skipLineFeeds_ = false;
    }
    if (pos_ < end_) return false;
    if (!refill()) return true;
  }
}

void LogReader::startCarry() {
  carry_.clear();
  carryLength_ = 0;
}

void LogReader::appendCarry(const char* bytes, std::size_t size) {
  if (size == 0) return;
  if (carry_.size() < kMaxLine) {
    carry_.append(bytes, std::min(size, kMaxLine - carry_.size()));
  }
  if (size >= 2) {
    tail_[0] = bytes[size - 2];
  } else {
    tail_[0] = tail_[1];
  }
  tail_[1] = bytes[size - 1];
  carryLength_ += size;
}

void LogReader::finishCarry(LogLine& line) {
  line.head = carry_;
  const std::size_t tailSize = carryLength_ < 2 ? carryLength_ : 2;
  line.direction = std::string_view(tail_ + 2 - tailSize, tailSize);
}

void LogReader::readLine(LogLine& line) {
  const char* base = buffer_.get();
  const std::size_t start = pos_;
  std::size_t search = pos_;
  // Most lines lie wholly inside the block.
  while (const void* found = std::memchr(base + search, '\r', end_ - search)) {
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - base);
    if (at > start && base[at - 1] == '\n') {
      search = at + 1;
      continue;
    }
    const std::size_t length = at - start;
    line.head = std::string_view(base + start, length < kMaxLine ? length : kMaxLine);
    const std::size_t tailSize = length < 2 ? length : 2;
    line.direction = std::string_view(base + at - tailSize, tailSize);
    pos_ = at + 1;
    skipLineFeeds_ = true;
    return;
  }
  // The line runs on into the next block, or to the end of the file.
  startCarry();
  appendCarry(base + start, end_ - start);
  pos_ = end_;
  while (refill()) {
    base = buffer_.get();
    search = 0;
    while (const void* found = std::memchr(base + search, '\r', end_ - search)) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - base);
      const char before = at > 0 ? base[at - 1] : tail_[1];
      if ((at > 0 || carryLength_ > 0) && before == '\n') {
        search = at + 1;
        continue;
      }
      appendCarry(base, at);
      pos_ = at + 1;
      skipLineFeeds_ = true;
      finishCarry(line);
      return;
    }
    appendCarry(base, end_);
    pos_ = end_;
  }
  finishCarry(line);
}

}  // namespace braxel
