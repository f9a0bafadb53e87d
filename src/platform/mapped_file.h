#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace braxel {

// A regular file mapped into memory for reading, so that a scan reads its pages where the page
// cache holds them instead of copying them out block by block; any thread may read it.
//
// A file cut short while it is mapped would end the program with SIGBUS at the first page past
// its new end. Here such a page reads as zeros instead, and cutShort() tells it happened, so the
// reader can say so rather than be killed.
class MappedFile {
 public:
  // Maps the first `size` bytes of `fd`; null when the file cannot be mapped (the caller reads
  // it instead). REQUIRES: size > 0.
  static std::unique_ptr<MappedFile> map(int fd, std::int64_t size);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const char* data() const { return data_; }
  std::int64_t size() const { return size_; }
  // Whether a page past the file's end was read (as zeros) since the mapping was made.
  bool cutShort() const;

  // Lets go the memory of the pages from the one that holds `from` to the one before that which
  // holds `to`; a later read maps them again.
  void release(std::int64_t from, std::int64_t to) const;

 private:
  MappedFile(char* data, std::int64_t size, std::size_t mappedSize, int slot);

  char* data_;
  std::int64_t size_;
  std::size_t mappedSize_;
  int slot_;
};

// Reads `size` bytes at `offset` of a mapped file, lending them where they lie or copying them.
// The pages behind the reader are let go as it goes, lent or copied, once they come to
// `keptBehind` bytes, and the rest when it is destroyed, so memory stays bounded whatever the
// file's size.
class MappedRange : public InputFile {
 public:
  MappedRange(const MappedFile& file, std::int64_t offset, std::int64_t size,
              std::int64_t keptBehind = kKeptBehind);
  ~MappedRange() override;
  MappedRange(const MappedRange&) = delete;
  MappedRange& operator=(const MappedRange&) = delete;
  std::size_t read(char* buffer, std::size_t size) override;
  bool lendsBytes() const override { return true; }
  std::string_view lend(std::size_t size) override;

  // How much a reader keeps mapped behind where it reads, unless it is told otherwise.
  static constexpr std::int64_t kKeptBehind = 512 * 1024;

 private:
  // Lets go the pages before `start` once they come to keptBehind_.
  void releaseBehind(std::int64_t start);

  const MappedFile& file_;
  std::int64_t pos_;
  std::int64_t end_;
  std::int64_t keptBehind_;
  std::int64_t released_;  // the pages before this are let go
  // The last bytes of the file, copied with room after them, for a lent block whose slack
  // would reach past the mapping.
  std::unique_ptr<char[]> tail_;
  std::size_t tailSize_ = 0;
};

}  // namespace braxel
