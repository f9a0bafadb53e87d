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
    EXPECT_NE(verdict.why.find(c.why), std::string::npos) << verdict.why;
  }
}

}  // namespace
}  // namespace braxel
