#include "platform/posix_log_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/posix_file_system.h"
#include "support/gzip_data.h"
#include "support/temp_dir.h"

namespace braxel {
namespace {

std::string readAll(InputFile& file) {
  std::string all;
  char buffer[1000];
  while (const std::size_t n = file.read(buffer, sizeof buffer)) all.append(buffer, n);
  return all;
}

// `size` bytes of text lines, none of them zero.
std::string lines(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "930301 10:00:00  G4ABC  Connected CI\r\n";
  text.resize(size);
  return text;
}

TEST(PosixLogSourceTest, ARegularFileIsReadInRangesAndAnythingElseAsAStream) {
  testing::TempDir dir;
  const std::string text = lines(5000);
  dir.write("LOG.0", text);
  dir.write("empty.log", "");
  dir.write("LOG.1.gz", testing::gzipped(text));
  PosixFileSystem files;

  const std::unique_ptr<LogSource> log = files.openLog(dir.file("LOG.0"));
  EXPECT_EQ(log->size(), 5000);
  for (const bool mapped : {true, false}) {
    ASSERT_TRUE(log->prepareRanges({.mapped = mapped, .keptBehind = 0}));
    EXPECT_EQ(readAll(*log->range(0, 5000)), text) << mapped;
    EXPECT_EQ(readAll(*log->range(4000, 777)), text.substr(4000, 777)) << mapped;
    log->checkWhole();
  }
  // A file the system says is empty may hold something all the same, as those of /proc do: it
  // is read to its end, as cat reads it.
  const struct {
    std::string name;
    std::string starts;
  } streams[] = {
      {dir.file("empty.log"), ""}, {dir.file("LOG.1.gz"), text}, {"/proc/self/status", "Name:"}};
  for (const auto& s : streams) {
    const std::unique_ptr<LogSource> stream = files.openLog(s.name);
    EXPECT_EQ(stream->size(), -1) << s.name;
    const std::string all = readAll(*stream->stream());
    EXPECT_TRUE(all.starts_with(s.starts)) << s.name << ": " << all.substr(0, 40);
    if (s.starts.empty()) {
      EXPECT_EQ(all, "");
    }
  }
  // Two names of one file are one identity.
  ASSERT_EQ(::link(dir.file("LOG.0").c_str(), dir.file("LOG.0.link").c_str()), 0);
  EXPECT_EQ(files.openLog(dir.file("LOG.0.link"))->identity(), log->identity());
  EXPECT_FALSE(files.openLog(dir.file("empty.log"))->identity() == log->identity());
  // The identity found without opening is the one found by opening.
  EXPECT_EQ(files.identifyLog(dir.file("LOG.0.link")), log->identity());
  struct stat input {};
  ASSERT_EQ(::fstat(0, &input), 0);
  EXPECT_EQ(files.identifyLog("-"), (FileIdentity{static_cast<std::uint64_t>(input.st_dev),
                                                  static_cast<std::uint64_t>(input.st_ino)}));
}

TEST(PosixLogSourceTest, WhatCannotBeOpenedSaysWhy) {
  testing::TempDir dir;
  dir.write("sub/LOG.0", "x");
  const struct {
    std::string name;
    int errorNumber;
    std::string reason;
  } cases[] = {{"LOG.9", kErrFileNotFound, "No such file or directory"},
               {"none/LOG.9", kErrPathNotFound, "No such file or directory"},
               {"sub", kErrAccessDenied, "Is a directory"},
               {"sub/LOG.0/x", kErrPathNotFound, "Not a directory"}};
  PosixFileSystem files;
  // Identified first, and opened when its turn comes: either fails alike.
  const std::function<void(const std::string&)> ways[] = {
      [&](const std::string& name) { files.identifyLog(name); },
      [&](const std::string& name) { files.openLog(name); }};
  for (const auto& c : cases) {
    for (const auto& way : ways) {
      const std::string name = dir.file(c.name);
      try {
        way(name);
        ADD_FAILURE() << c.name << " found";
      } catch (const FatalError& error) {
        EXPECT_EQ(error.errorNumber(), c.errorNumber) << c.name;
        EXPECT_EQ(error.location(), kLocLogStream) << c.name;
        EXPECT_EQ(error.detail(), name + ": " + c.reason);
      }
    }
  }
}

// A held log is the file itself: what is written to it after its name is gone is read, each
// reading from its start (the copies of the held descriptor share its file position); a name
// that is no regular file is refused at once, a FIFO without waiting for a writer.
TEST(PosixLogSourceTest, AHeldLogIsReadWholeAfterItsNameIsGone) {
  testing::TempDir dir;
  const std::string text = lines(5000);
  dir.write("LOG.0", text.substr(0, 3000));
  const std::unique_ptr<HeldFile> held = holdPosixLog(dir.file("LOG.0"));
  const FileLook first = held->look();
  EXPECT_EQ(first.kind, FileKind::kRegular);
  EXPECT_EQ(first.size, 3000);
  const int writer = ::open(dir.file("LOG.0").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::unlink(dir.file("LOG.0").c_str()), 0);
  ASSERT_EQ(::write(writer, text.data() + 3000, 2000), 2000);
  ::close(writer);
  EXPECT_EQ(held->look().identity, first.identity);
  EXPECT_EQ(held->look().size, 5000);
  EXPECT_EQ(held->name(), dir.file("LOG.0"));
  for (int reading = 0; reading < 2; ++reading) {
    const std::unique_ptr<LogSource> log = held->open();
    EXPECT_EQ(log->identity(), first.identity);
    EXPECT_EQ(log->size(), 5000);
    EXPECT_EQ(readAll(*log->stream()), text) << reading;
  }

  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string reason;
  } refused[] = {{"fifo", "not a regular file"}, {"LOG.0", "No such file or directory"}};
  for (const auto& r : refused) {
    try {
      holdPosixLog(dir.file(r.name));
      ADD_FAILURE() << r.name << " held";
    } catch (const FatalError& error) {
      EXPECT_EQ(error.detail(), dir.file(r.name) + ": " + r.reason);
    }
  }
}

// The fatal error of a log cut short, or none.
std::string cutError(const std::function<void()>& read) {
  try {
    read();
  } catch (const FatalError& error) {
    EXPECT_EQ(error.errorNumber(), kErrDeviceIo);
    return error.detail();
  }
  return "";
}

TEST(PosixLogSourceTest, ALogCutShortWhileItIsReadIsAnErrorWhereverTheCut) {
  const auto page = static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  const std::int64_t size = 3 * page + 100;
  // Cut to nothing, to the middle, inside the last page and by the last 2 bytes; and grown.
  const std::int64_t sizesAfter[] = {0, size / 2, 3 * page + 50, size - 2, size + 10};
  for (const bool mapped : {true, false}) {
    for (const std::int64_t after : sizesAfter) {
      SCOPED_TRACE((mapped ? "mapped, size after " : "at offsets, size after ") +
                   std::to_string(after));
      testing::TempDir dir;
      dir.write("LOG.0", lines(static_cast<std::size_t>(size)));
      const std::string name = dir.file("LOG.0");
      PosixFileSystem files;
      const std::unique_ptr<LogSource> log = files.openLog(name);
      ASSERT_TRUE(log->prepareRanges({.mapped = mapped, .keptBehind = 0}));
      ASSERT_EQ(::truncate(name.c_str(), after), 0);
      const std::string error = cutError([&] {
        const std::string read = readAll(*log->range(0, size));
        EXPECT_EQ(read.size(), static_cast<std::size_t>(size));
        log->checkWhole();
      });
      EXPECT_EQ(error, after < size ? name + ": " + std::string(kCutShort) : "");
    }
  }
}

}  // namespace
}  // namespace braxel
