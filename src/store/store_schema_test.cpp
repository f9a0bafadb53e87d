/*
 * Checks the store's two pure judgements on plain values, with no file or database opened. The
 * first test runs a table of marks through judgeFile(); the second builds header bytes, has
 * headerMarks() read them, and passes two of the results on to judgeFile(), as a caller with only
 * a file's first bytes would.
 */
#include "store/store_schema.h"

#include <gtest/gtest.h>

namespace braxel {
namespace {

using Kind = SchemaVerdict::Kind;

TEST(StoreSchemaTest, WhatAFileIsJudgedToBe) {
  struct Case {
    const char* what;
    FileMarks marks;
    bool readOnly;
    Kind kind;
    const char* why;  // a part of the reason, for a refusal
  };
  // Marks are listed as exists, size, application id, user version, tables; {} leaves exists
  // false, so its size is not what decides.
  const Case cases[] = {
      {"nothing there", {}, false, Kind::kNew, ""},
      {"nothing there, read only", {}, true, Kind::kRefused, "no store"},
      {"an empty file", {true, 0, 0, 0, 0}, false, Kind::kNew, ""},
      {"an empty file, read only", {true, 0, 0, 0, 0}, true, Kind::kRefused, "empty"},
      {"a database of no table and no marks", {true, 4096, 0, 0, 0}, false, Kind::kNew, ""},
      {"another program's database", {true, 8192, 0, 0, 3}, false, Kind::kRefused, "another"},
      {"another program's marked database",
       {true, 8192, 0x12345678, 1, 3},
       false,
       Kind::kRefused,
       "another"},
      {"a store", {true, 8192, kStoreApplicationId, kStoreVersion, 4}, false, Kind::kCurrent, ""},
      {"a store, read only",
       {true, 8192, kStoreApplicationId, kStoreVersion, 4},
       true,
       Kind::kCurrent,
       ""},
      {"a store of a newer version",
       {true, 8192, kStoreApplicationId, kStoreVersion + 1, 4},
       false,
       Kind::kRefused,
       "newer version"},
      {"a store of no version",
       {true, 8192, kStoreApplicationId, 0, 4},
       false,
       Kind::kRefused,
       "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SchemaVerdict verdict = judgeFile(c.marks, c.readOnly);
    EXPECT_EQ(verdict.kind, c.kind);
    // An empty part is found at position 0 of any reason, so rows that are not refusals test the
    // kind alone.
    EXPECT_NE(verdict.why.find(c.why), std::string::npos) << verdict.why;
  }
}

TEST(StoreSchemaTest, TheMarksInAFilesFirstBytes) {
  // A database header: the magic, then the user version at byte 60 and the application id at
  // byte 68, both big-endian.
  const auto header = [](std::uint32_t version, std::uint32_t id) {
    // The length is given because the magic's 16th byte is a null, which a plain C string would
    // drop.
    std::string bytes("SQLite format 3\0", 16);
    bytes.resize(kHeaderBytes, '\0');
    for (int i = 0; i < 4; ++i) {
      // The shifts run 24, 16, 8, 0: version 99 becomes the bytes 0, 0, 0, 99 at 60 to 63.
      bytes[60 + i] = static_cast<char>(version >> (24 - 8 * i));
      bytes[68 + i] = static_cast<char>(id >> (24 - 8 * i));
    }
    return bytes;
  };
  const std::optional<FileMarks> newer = headerMarks(header(99, 0x42525853), 8192);
  ASSERT_TRUE(newer.has_value());
  EXPECT_EQ(newer->userVersion, 99);
  EXPECT_EQ(newer->applicationId, kStoreApplicationId);
  EXPECT_EQ(newer->size, 8192);
  // The unknown table count (-1) does not matter here: with the store's own id, the version alone
  // decides.
  EXPECT_NE(judgeFile(*newer, false).why.find("newer version"), std::string::npos);
  const std::optional<FileMarks> other = headerMarks(header(1, 0x12345678), 8192);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->applicationId, 0x12345678);
  EXPECT_EQ(judgeFile(*other, true).kind, Kind::kRefused);
  // No database: a log, a header cut short, zeros.
  EXPECT_FALSE(headerMarks("930301 10:00:00  G4ABC   Connected CI\r\n", 40).has_value());
  // These 64 bytes hold the magic and the whole version but end before the id at 68.
  EXPECT_FALSE(headerMarks(header(1, 1).substr(0, 64), 64).has_value());
  // Long enough to pass the length check, so the magic is what fails.
  EXPECT_FALSE(headerMarks(std::string(kHeaderBytes, '\0'), 65536).has_value());
}

}  // namespace
}  // namespace braxel
