/*
 * Maps temporary files of known bytes and checks what `MappedRange` lends or copies from them,
 * also after the file is cut short or its pages are released. The last test checks that the SIGBUS
 * handler, installed by the first `MappedFile::map`, mends only faults inside a mapping. Each
 * range refers to its mapping and releases pages through it when destroyed, so the mapping is
 * declared first.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/temp_dir.h"

namespace braxel {
namespace {

// The machine's page, whatever its size.
const std::int64_t page = ::sysconf(_SC_PAGESIZE);

// A file of `size` bytes, each the low byte of its offset plus one (so none is 0), held open.
struct OpenFile {
  testing::TempDir dir;
  int fd = -1;
  std::string bytes;
  explicit OpenFile(std::size_t size) {
    // Values run from 1 to 251, so a zero can only come from a mended or cut page. The period does
    // not divide a page: offset 0 holds 1 and offset 4096 holds 81, so bytes taken from the wrong
    // page show up.
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(i % 251 + 1);
    dir.write("log", bytes);
    fd = ::open(dir.file("log").c_str(), O_RDWR | O_CLOEXEC);
  }
  ~OpenFile() { ::close(fd); }
};

std::string lendAll(MappedRange& range, std::size_t block) {
  std::string all;
  // A lent block may lie in a buffer that the next `lend` overwrites, so it is appended before
  // asking again.
  for (std::string_view lent = range.lend(block); !lent.empty(); lent = range.lend(block)) {
    all += lent;
    // The slack after each block may be read.
    volatile char last = lent.data()[lent.size() + InputFile::kLendSlack - 1];
    (void)last;
  }
  return all;
}

TEST(MappedFile, RangesLendAndReadTheFilesBytes) {
  // A page and a bit, and ranges ending at the file's end, inside it and at a page edge.
  OpenFile file(3 * page + 100);
  ASSERT_GE(file.fd, 0);
  const auto mapped = MappedFile::map(file.fd, static_cast<std::int64_t>(file.bytes.size()));
  ASSERT_NE(mapped, nullptr);
  const std::int64_t size = mapped->size();
  const struct {
    std::int64_t offset, size;
    std::size_t block;
  } cases[] = {{0, size, 1000},
               {5, size - 5, static_cast<std::size_t>(page)},
               {page, page, 64},
               {size - 7, 7, 3},
               {100, 2 * page, static_cast<std::size_t>(2 * page)}};
  for (const auto& c : cases) {
    MappedRange lent(*mapped, c.offset, c.size);
    EXPECT_EQ(lendAll(lent, c.block), file.bytes.substr(c.offset, c.size)) << c.offset;
    MappedRange read(*mapped, c.offset, c.size);
    // Asks for one byte more than the range has, to show that `read` stops at the range's end even
    // where the file goes on.
    std::string copied(c.size + 1, '\0');
    EXPECT_EQ(read.read(copied.data(), copied.size()), static_cast<std::size_t>(c.size));
    copied.pop_back();
    EXPECT_EQ(copied, file.bytes.substr(c.offset, c.size)) << c.offset;
  }
  EXPECT_FALSE(mapped->cutShort());
}

TEST(MappedFile, PagesPastTheEndOfAFileCutShortReadAsZeros) {
  OpenFile file(16 * page);
  const auto mapped = MappedFile::map(file.fd, 16 * page);
  ASSERT_NE(mapped, nullptr);
  OpenFile other(page);
  const auto untouched = MappedFile::map(other.fd, page);
  ASSERT_NE(untouched, nullptr);
  // With 4096-byte pages the file now ends at 4106. The rest of its second page reads as zeros
  // without a fault; the first SIGBUS comes at offset 8192.
  ASSERT_EQ(::ftruncate(file.fd, page + 10), 0);

  MappedRange range(*mapped, 0, 16 * page);
  const std::string all = lendAll(range, 64 * 1024);
  ASSERT_EQ(all.size(), 16u * page);
  EXPECT_EQ(all.substr(0, page + 10), file.bytes.substr(0, page + 10));
  EXPECT_EQ(all.substr(page + 10), std::string(all.size() - page - 10, '\0'));
  // The flag is set by the fault, not by the cut, so it is checked after the reading.
  EXPECT_TRUE(mapped->cutShort());
  EXPECT_FALSE(untouched->cutShort());
}

TEST(MappedFile, ReleasedPagesAreReadAgain) {
  OpenFile file(8 * page);
  const auto mapped = MappedFile::map(file.fd, 8 * page);
  ASSERT_NE(mapped, nullptr);
  MappedRange range(*mapped, 0, 8 * page);
  EXPECT_EQ(lendAll(range, 100), file.bytes);
  // Eight 4096-byte pages are far below `kKeptBehind`, so the range has released nothing yet and
  // this call does it.
  mapped->release(0, 8 * page);
  MappedRange again(*mapped, 0, 8 * page);
  EXPECT_EQ(lendAll(again, page), file.bytes);
}

TEST(MappedFileDeathTest, ABusErrorElsewhereStillEndsTheProgram) {
  OpenFile file(page);
  const auto mapped = MappedFile::map(file.fd, page);  // the handler is in place
  ASSERT_NE(mapped, nullptr);
  // Runs in a child process. The handler finds no mapping for this signal, restores the default
  // action and raises it again.
  EXPECT_EXIT(::raise(SIGBUS), ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace braxel
