/*
 * Checks TempDir against the real file system: contents survive a round trip, a missing file
 * throws, TMPDIR is obeyed, and the directory is gone after destruction. Inner scopes end a
 * TempDir's life early so its removal can be seen.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace braxel::testing {
namespace {

TEST(TempDirTest, WritesReadsAndRemovesEverything) {
  std::string path;
  // The length is given because the bytes hold a NUL, where a plain C string would stop.
  const std::string binary("a\0b\r\n\xff", 6);
  {
    TempDir dir;
    path = dir.path();
    ASSERT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(dir.file("log.txt"), path + "/log.txt");

    EXPECT_FALSE(dir.exists("log.txt"));
    dir.write("log.txt", "first");
    dir.write("log.txt", "second");
    dir.write("sub/deeper/data.bin", binary);
    EXPECT_TRUE(dir.exists("log.txt"));
    EXPECT_TRUE(dir.exists("sub/deeper"));
    EXPECT_EQ(dir.read("log.txt"), "second");
    EXPECT_EQ(dir.read("sub/deeper/data.bin"), binary);
    dir.write("empty", "");
    EXPECT_EQ(dir.read("empty"), "");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempDirTest, ReadingAMissingFileThrows) {
  TempDir dir;
  EXPECT_THROW(dir.read("absent"), std::system_error);
}

TEST(TempDirTest, HonoursTmpdir) {
  TempDir outer;
  const char* saved = getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer getenv gave.
  std::string previous = saved != nullptr ? saved : "";
  setenv("TMPDIR", outer.path().c_str(), 1);
  std::string innerPath;
  {
    TempDir inner;
    innerPath = inner.path();
  }
  // An unset TMPDIR is unset again rather than left empty, so later tests see the same
  // environment.
  if (saved != nullptr) {
    setenv("TMPDIR", previous.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(std::filesystem::path(innerPath).parent_path(), outer.path());
  EXPECT_FALSE(std::filesystem::exists(innerPath));
}

}  // namespace
}  // namespace braxel::testing
