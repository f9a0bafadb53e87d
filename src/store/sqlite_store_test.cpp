/*
 * Drives an SQLite store through openStore and the Store interface, on files in a temporary
 * directory that each test makes for itself, so the tests share no state. makeStore writes a small
 * valid store, and withNumber patches a mark in such a file's bytes to pass it off as another
 * version or another program's database. openError turns a refused opening into text to search,
 * and comparing file bytes afterwards shows whether an opening wrote anything.
 */
#include "store/sqlite_store.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/errors.h"
#include "store/store_schema.h"
#include "support/temp_dir.h"

namespace braxel {
namespace {

using testing::TempDir;

// The error that opening `path` as asked gives; empty when it opens.
std::string openError(const std::string& path, StoreAccess access) {
  try {
    // The returned store is dropped at once, so the file is closed again when the caller looks at
    // it.
    openStore(path, access);
    return {};
  } catch (const FatalError& error) {
    return error.detail();
  }
}

// Makes a store at `path` holding one log, and closes it.
void makeStore(const std::string& path) {
  const std::unique_ptr<Store> store = openStore(path, StoreAccess::kReadWrite);
  store->beginWrite();
  HeldLog log;
  log.name = "LOG.0";
  log.identity = 0xFEDCBA9876543210ULL;  // above 2^63: kept as the same 64 bits
  log.lines = 3;
  store->putLog(log);
  store->commit();
}

// A file's bytes with the 32-bit big-endian number at `offset` set to `value`: the marks of an
// SQLite file lie in its header, the user version at 60 and the application id at 68.
std::string withNumber(std::string bytes, std::size_t offset, std::uint32_t value) {
  // The highest byte goes first: 0x12345678 at offset 68 puts 12, 34, 56 and 78 in bytes 68 to 71.
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (24 - 8 * i));
  return bytes;
}

TEST(SqliteStoreTest, RowsAndTransactions) {
  TempDir dir;
  const std::string path = dir.file("new/dir/history.db");
  std::unique_ptr<Store> store = openStore(path, StoreAccess::kReadWrite);
  EXPECT_EQ(store->lastChange(), 0);
  store->beginWrite();
  HeldLog log;
  log.name = "LOG.0";
  log.identity = 0xFEDCBA9876543210ULL;
  log.chain = ~0ULL;
  log.lines = 300;
  log.afterCr = true;
  // The new id is kept in the log, since the comparison with logs() below covers the id too.
  log.id = store->putLog(log);
  store->putCheckpoints(log.id, 0, {1, 2, 3});
  // Number 1 is written over and number 2 goes, so 1, 2, 3 becomes 1, 5.
  store->putCheckpoints(log.id, 1, {5});  // drops those past it
  CountRecord record;
  record.countsOf(19900102).add(3, kindOf(true, false), 2);
  record.countsOf(19900102).addLinesRead(5);
  record.addCallsigns(19900102, {{CallsignEntry::keyOf("G4ABC", 3, true), 2}});
  record.countsOf(19900101).addLinesRead(1);
  const std::string second = record.encodeDay(19900102);
  // The later date goes in first, so the rising order checked below cannot come from the order of
  // writing.
  store->putDay(19900102, log.id, second);
  store->putDay(19900101, log.id, record.encodeDay(19900101));
  store->putDay(0, log.id, record.encodeDay(0));
  store->commit();
  EXPECT_GT(store->lastChange(), 0);

  EXPECT_EQ(store->logs(), std::vector<HeldLog>{log});
  EXPECT_EQ(store->checkpoints(log.id), (std::vector<std::uint64_t>{1, 5}));
  EXPECT_EQ(store->day(19900102, log.id), second);
  std::vector<int> dates;
  store->forEachDay(1, 99991231,
                    [&](int date, std::int64_t, std::string_view) { dates.push_back(date); });
  EXPECT_EQ(dates, (std::vector<int>{19900101, 19900102}));
  // The counts alone: the same counts, no callsign.
  CountRecord counts;
  store->forEachDayCounts(19900102, 19900102, [&](int date, std::int64_t, std::string_view bytes) {
    EXPECT_TRUE(counts.decodeDay(date, bytes));
  });
  ASSERT_NE(counts.find(19900102), nullptr);
  EXPECT_EQ(*counts.find(19900102), *record.find(19900102));
  // A row of counts may decode to no callsign day or to a day without entries; both pass.
  EXPECT_TRUE(counts.callsignDays().empty() || counts.callsignDays()[0].entries.empty());

  store->beginWrite();
  store->forgetLog(log.id);
  store->rollback();
  EXPECT_EQ(store->logs().size(), 1u);
  store->beginWrite();
  store->forgetLog(log.id);
  store->commit();
  EXPECT_TRUE(store->logs().empty());
  EXPECT_FALSE(store->day(19900101, log.id));

  // Another run sees what was committed; a reader may not write.
  store.reset();
  const std::unique_ptr<Store> reader = openStore(path, StoreAccess::kReadOnly);
  EXPECT_TRUE(reader->logs().empty());
  EXPECT_THROW(reader->beginWrite(), FatalError);
}

TEST(SqliteStoreTest, AnyOtherFileIsRefusedAndLeftAsItWas) {
  TempDir dir;
  makeStore(dir.file("store.db"));
  const std::string store = dir.read("store.db");
  struct Case {
    const char* what;
    std::string bytes;
    const char* why;
  };
  // Three of the cases start from a real store's bytes. The damaged one keeps the first 100 bytes,
  // the SQLite header, so its marks are still right and the damage lies past them.
  const Case cases[] = {
      {"a text file", "900101 00:00:01  G1ABC  Via node CI\r\n", "not a store"},
      {"another program's database", withNumber(store, 68, 0x12345678), "not a store"},
      {"a store of a newer version", withNumber(store, 60, kStoreVersion + 1), "newer version"},
      {"a damaged store", store.substr(0, 100) + std::string(store.size() - 100, 'x'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written once for both openings, so a change made by either shows in the comparison after
    // them.
    dir.write("other.db", c.bytes);
    for (StoreAccess access : {StoreAccess::kReadWrite, StoreAccess::kReadOnly}) {
      const std::string error = openError(dir.file("other.db"), access);
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
      // An empty error means that the file opened, which fails the case whatever text it looks
      // for.
      EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(dir.read("other.db"), c.bytes);
  }
}

TEST(SqliteStoreTest, AStoreOfTheFirstVersionIsBroughtUpToDateByAWriter) {
  TempDir dir;
  makeStore(dir.file("store.db"));
  // Only the version mark is set back to 1; the tables are those of a current store, so bringing
  // it up to date must cope with what is already there.
  dir.write("old.db", withNumber(dir.read("store.db"), 60, 1));
  EXPECT_NE(openError(dir.file("old.db"), StoreAccess::kReadOnly).find("older version"),
            std::string::npos);
  EXPECT_EQ(openError(dir.file("old.db"), StoreAccess::kReadWrite), "");
  const std::optional<FileMarks> marks = headerMarks(dir.read("old.db"), 1);
  ASSERT_TRUE(marks.has_value());
  EXPECT_EQ(marks->userVersion, kStoreVersion);
  const std::unique_ptr<Store> store = openStore(dir.file("old.db"), StoreAccess::kReadWrite);
  store->beginWrite();
  store->putTail(1, {1, 2, 0xFFFFFFFFFFFFFFFFULL});
  store->commit();
  EXPECT_EQ(store->tail(1), (std::vector<std::uint64_t>{1, 2, 0xFFFFFFFFFFFFFFFFULL}));
}

TEST(SqliteStoreTest, AnEmptyFileIsANewStoreAndNothingIsNoStoreToRead) {
  TempDir dir;
  dir.write("empty.db", "");
  EXPECT_EQ(openError(dir.file("empty.db"), StoreAccess::kReadWrite), "");
  // Goes second on purpose: it reads the file as the writer's opening left it.
  EXPECT_EQ(openError(dir.file("empty.db"), StoreAccess::kReadOnly), "");
  EXPECT_NE(openError(dir.file("none.db"), StoreAccess::kReadOnly), "");
  EXPECT_FALSE(dir.exists("none.db"));
}

TEST(SqliteStoreTest, ABackupIsAStoreOfItsOwnAndNeverOverwrites) {
  TempDir dir;
  makeStore(dir.file("store.db"));
  const std::unique_ptr<Store> store = openStore(dir.file("store.db"), StoreAccess::kReadOnly);
  store->backup(dir.file("copy.db"));
  const std::unique_ptr<Store> copy = openStore(dir.file("copy.db"), StoreAccess::kReadOnly);
  EXPECT_EQ(copy->logs(), store->logs());
  // The first backup made this file, so a second one to the same name must fail.
  EXPECT_THROW(store->backup(dir.file("copy.db")), FatalError);
}

}  // namespace
}  // namespace braxel
