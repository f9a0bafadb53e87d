#include "platform/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/errors.h"
#include "support/process_state.h"

namespace braxel {
namespace {

namespace fs = std::filesystem;

class PosixFileSystemTest : public ::testing::Test {
 protected:
  PosixFileSystemTest() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/braxel-fs-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  ~PosixFileSystemTest() override { fs::remove_all(dir_); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string contents(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    // A file that cannot be opened gives an empty string here, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Returns the number of the FatalError, or 0 when the open succeeds; the opened file is dropped
  // at once.
  int openError(const std::string& p) {
    try {
      files_.openRead(p, kLocLogFile);
    } catch (const FatalError& e) {
      return e.errorNumber();
    }
    return 0;
  }

  std::string dir_;
  PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, WriteModes) {
  auto write = [&](WriteMode mode, std::string_view text) {
    auto file = files_.openWrite(path("f"), mode, kLocReportFile);
    file->write(text);
    file->close();
  };
  write(WriteMode::kAppend, "one\r\n");
  write(WriteMode::kAppend, "two\r\n");
  EXPECT_EQ(contents("f"), "one\r\ntwo\r\n");
  write(WriteMode::kReplace, "3\r\n");
  EXPECT_EQ(contents("f"), "3\r\n");
  // A rewrite in place is cut to its length when shorter, and left when as long or longer.
  for (std::string_view text : {"25-12-99\r\n", "\r\n", "\r\n", "ab", "12-03-1991\r\n"}) {
    // The file holds 3 bytes at first, then 10, 2, 2, 2 and 12, so growing, shrinking and equal
    // lengths are all met. Without the cut, the second text would leave eight old bytes behind it.
    write(WriteMode::kReplace, text);
    EXPECT_EQ(contents("f"), text);
  }
  {
    // The file still holds the 12 bytes of the last text, so one written byte leaves 11 to be cut.
    auto file = files_.openWrite(path("f"), WriteMode::kReplace, kLocReportFile);
    file->write("x");
  }  // not closed: the destructor still cuts the rest
  EXPECT_EQ(contents("f"), "x");
  write(WriteMode::kTruncate, "four");
  EXPECT_EQ(contents("f"), "four");
}

TEST_F(PosixFileSystemTest, ReadsBackAndRemoves) {
  std::ofstream(path("log")) << "abc";
  auto file = files_.openRead(path("log"), kLocLogFile);
  char buffer[8];
  EXPECT_EQ(file->read(buffer, sizeof buffer), 3u);
  // A read of 0 bytes is the end of the file, not an error.
  EXPECT_EQ(file->read(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(files_.remove(path("log"), kLocTempDelete));
  // Removing a file that is already gone returns false and does not throw.
  EXPECT_FALSE(files_.remove(path("log"), kLocTempDelete));
}

TEST_F(PosixFileSystemTest, ErrorNumbers) {
  fs::create_directory(path("sub"));
  // The system gives ENOENT for a missing file, a missing directory and an empty path alike, so
  // errno alone cannot choose between these three numbers; the path has to be looked at too.
  EXPECT_EQ(openError(path("missing")), kErrFileNotFound);
  EXPECT_EQ(openError(path("nodir/missing")), kErrPathNotFound);
  EXPECT_EQ(openError(""), kErrBadFileName);
  // A name of 300 bytes is over the usual limit of 255 for one path component, which gives
  // ENAMETOOLONG.
  EXPECT_EQ(openError(path(std::string(300, 'n'))), kErrBadFileName);
  std::ofstream(path("plain")) << "x";
  EXPECT_EQ(openError(path("plain/inside")), kErrPathNotFound);
  try {
    files_.openWrite(path("sub"), WriteMode::kAppend, kLocReportFile);
    FAIL() << "a directory opened for writing";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.errorNumber(), kErrAccessDenied);
    EXPECT_EQ(e.location(), kLocReportFile);
  }
}

TEST_F(PosixFileSystemTest, DirectoryReadAsALogIsAccessDenied) {
  fs::create_directory(path("sub"));
  // Opening a directory for reading succeeds on POSIX and only the read fails, with EISDIR. That
  // is why the location expected below is the read's, one past the open's.
  auto file = files_.openRead(path("sub"), kLocLogFile);
  char buffer[8];
  try {
    file->read(buffer, sizeof buffer);
    FAIL() << "a directory read as a file";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.errorNumber(), kErrAccessDenied);
    EXPECT_EQ(e.location(), kLocLogFile + 1);
  }
}

TEST_F(PosixFileSystemTest, FullDiskIsError61) {
  // Each write to /dev/full fails with ENOSPC, which stands in for a full disk; a system without
  // that device skips the test.
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  auto file = files_.openWrite("/dev/full", WriteMode::kAppend, kLocReportFile);
  try {
    file->write("line\r\n");
    FAIL() << "a write to a full disk succeeded";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.errorNumber(), kErrDiskFull);
    EXPECT_EQ(e.location(), kLocReportFile + 1);
  }
}

TEST_F(PosixFileSystemTest, ScratchFilesAreRegularFilesOnly) {
  std::ofstream(path("target")) << "someone's file";
  fs::create_symlink("target", path("link"));
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  fs::create_directory(path("sub"));
  for (const char* name : {"link", "fifo", "sub"}) {
    SCOPED_TRACE(name);
    for (const bool reading : {true, false}) {
      try {
        if (reading) {
          files_.openScratchRead(path(name), kLocLookupOutput);
        } else {
          files_.openScratchWrite(path(name), WriteMode::kReplace, kLocLookupInput);
        }
        ADD_FAILURE() << "opened";
      } catch (const FatalError& e) {
        EXPECT_EQ(e.errorNumber(), kErrAccessDenied);
        EXPECT_EQ(e.location(), reading ? kLocLookupOutput : kLocLookupInput);
        // A directory opened for writing says so in the system's words.
        EXPECT_EQ(e.detail(),
                  path(name) + (!reading && std::string(name) == "sub" ? ": Is a directory"
                                                                       : ": not a regular file"));
      }
    }
    EXPECT_FALSE(files_.removeScratch(path(name), kLocTempDelete));
  }
  EXPECT_EQ(contents("target"), "someone's file");
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_TRUE(fs::is_fifo(path("fifo")));

  // A regular file, or none yet, is written and read as any file.
  auto out = files_.openScratchWrite(path("wqday.dat"), WriteMode::kReplace, kLocLookupInput);
  out->write("12-03-91\r\n");
  out->close();
  auto in = files_.openScratchRead(path("wqday.dat"), kLocLookupOutput);
  char buffer[16];
  EXPECT_EQ(in->read(buffer, sizeof buffer), 10u);
  in.reset();
  // Rewritten in place, it is cut to its length when shorter, and left when as long or longer.
  for (std::string_view text : {"1\r\n", "\r\n", "25-12-1999\r\n", "ab"}) {
    out = files_.openScratchWrite(path("wqday.dat"), WriteMode::kReplace, kLocLookupInput);
    out->write(text);
    out->close();
    EXPECT_EQ(contents("wqday.dat"), text);
  }
  EXPECT_TRUE(files_.removeScratch(path("wqday.dat"), kLocTempDelete));
  EXPECT_FALSE(fs::exists(path("wqday.dat")));
}

// Open descriptors of this process, for the check that a hold lets go of what it kept.
int openDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST_F(PosixFileSystemTest, HeldScratchFilesAreOpenedOnceAndReadAndRewrittenAsWithout) {
  const int before = openDescriptors();
  auto hold = files_.holdScratchFiles();
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(files_.holdScratchFiles(), nullptr);  // the living hold serves
  auto write = [&](const std::string& name, std::string_view text) {
    auto out = files_.openScratchWrite(path(name), WriteMode::kReplace, kLocLookupInput);
    out->write(text);
    out->close();
  };
  auto read = [&](const std::string& name) {
    auto in = files_.openScratchRead(path(name), kLocLookupOutput);
    std::string text;
    char buffer[4];  // smaller than the texts: reads go on where the last stopped
    while (const std::size_t n = in->read(buffer, sizeof buffer)) text.append(buffer, n);
    return text;
  };
  // Longer, shorter, as long, empty: each read sees the last rewrite whole, and only it.
  for (std::string_view text : {"12-03-91\r\n", "\r\n", "ab", "", "Current date is Tue\r\n"}) {
    SCOPED_TRACE(text);
    write("wqday.dat", text);
    EXPECT_EQ(read("wqday.dat"), text);
    EXPECT_EQ(contents("wqday.dat"), text);
  }
  // Opened once: the name is not looked up again while the hold lives.
  fs::rename(path("wqday.dat"), path("moved"));
  write("wqday.dat", "held\r\n");
  EXPECT_FALSE(fs::exists(path("wqday.dat")));
  EXPECT_EQ(contents("moved"), "held\r\n");
  // A removal lets go of the file: the next open makes a new one.
  EXPECT_FALSE(files_.removeScratch(path("wqday.dat"), kLocTempDelete));
  write("wqday.dat", "new\r\n");
  EXPECT_EQ(contents("wqday.dat"), "new\r\n");
  // So does an open of another kind, which then writes as it would without the hold.
  auto appended = files_.openScratchWrite(path("wqday.dat"), WriteMode::kAppend, kLocLookupInput);
  appended->write("more\r\n");
  appended->close();
  EXPECT_EQ(read("wqday.dat"), "new\r\nmore\r\n");
  // A read of a file first met in the hold, and what is in the way, as without it.
  std::ofstream(path("braxel.tmp")) << "output";
  EXPECT_EQ(read("braxel.tmp"), "output");
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
  try {
    files_.openScratchWrite(path("fifo"), WriteMode::kReplace, kLocLookupInput);
    ADD_FAILURE() << "opened";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.errorNumber(), kErrAccessDenied);
    EXPECT_EQ(e.detail(), path("fifo") + ": not a regular file");
  }
  EXPECT_GT(openDescriptors(), before);
  hold->end();
  EXPECT_EQ(openDescriptors(), before);
  hold.reset();
  EXPECT_NE(files_.holdScratchFiles(), nullptr);  // a new hold once the last is gone
}

TEST_F(PosixFileSystemTest, LockedWriteCutsANewFileOnlyOnceTheLockIsHad) {
  std::ofstream(path("BRAXEL.DAT")) << "another run's report\r\n";
  const int other = ::open(path("BRAXEL.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::atomic<bool> opened{false};
  std::atomic<pid_t> writerThread{0};
  std::thread writer([&] {
    writerThread = gettid();
    auto file = files_.openLockedWrite(path("BRAXEL.DAT"), WriteMode::kTruncate, kLocReportFile);
    opened = true;
    file->write("mine\r\n");
    file->close();
  });
  // The writer is inside the wait: between two tries for the lock.
  EXPECT_TRUE(testing::pollUntil([&] {
    return testing::isBlockedIn(getpid(), [&](const testing::BlockedCall& call) {
      return call.thread == writerThread && testing::isPause(call);
    });
  }));
  EXPECT_FALSE(opened);
  EXPECT_EQ(contents("BRAXEL.DAT"), "another run's report\r\n");
  ::close(other);
  writer.join();
  EXPECT_EQ(contents("BRAXEL.DAT"), "mine\r\n");
}

// The expected numbers are literals and not the kErr names, so the values themselves are pinned.
TEST(ErrorNumberFor, MapsErrno) {
  const struct {
    int err;
    int number;
  } cases[] = {{EACCES, 75},       {EPERM, 75},  {EISDIR, 75}, {EROFS, 75}, {EMFILE, 67},
               {ENFILE, 67},       {ENOSPC, 61}, {EDQUOT, 61}, {EIO, 57},   {ENOTDIR, 76},
               {ENAMETOOLONG, 64}, {ENOMEM, 7},  {EBUSY, 51}};
  for (const auto& c : cases) EXPECT_EQ(errorNumberFor(c.err, "x"), c.number) << c.err;
}

}  // namespace
}  // namespace braxel
