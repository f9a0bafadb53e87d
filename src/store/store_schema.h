#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace braxel {

// What the store's file says of itself, and the tables it holds. The file is marked as a store of
// this program by its application id, and its user version numbers its schema; a store of an
// older version is brought up to this one in place, by the statements of migrationFrom().
inline constexpr std::int64_t kStoreApplicationId = 0x42525853;  // "BRXS"
inline constexpr std::int64_t kStoreVersion = 2;

// What the file at a store's path is, from what it says of itself.
struct FileMarks {
  bool exists = false;
  std::int64_t size = 0;  // bytes
  std::int64_t applicationId = 0;
  std::int64_t userVersion = 0;
  std::int64_t tables = 0;  // the tables its schema holds
};

struct SchemaVerdict {
  enum class Kind {
    kNew,      // nothing there, or an empty file: the store is made
    kCurrent,  // a store of this version
    kOlder,    // a store of an older version: migrated
    kRefused,  // anything else, left as it is
  };
  Kind kind = Kind::kRefused;
  std::string why;  // kRefused: the reason, for "PATH: reason"
};

// What to do with the file; `readOnly` refuses what would need a write (a new store, a migration).
SchemaVerdict judgeFile(const FileMarks& marks, bool readOnly);

// The bytes of a database file's header that hold its marks: its application id and user version
// lie in the first kHeaderBytes.
inline constexpr std::size_t kHeaderBytes = 100;
// The marks that the first bytes of a file (`header`, kHeaderBytes of them or fewer) give, read
// without opening it as a database (which makes the files of its write-ahead log beside it):
// its application id and user version, `tables` left unknown (-1); nothing for a file that is
// no database. The database's own word on them may differ where its write-ahead log holds a
// newer first page.
std::optional<FileMarks> headerMarks(std::string_view header, std::int64_t size);

// The statements that make the tables of a new store (the marks set apart, by the opener).
const std::vector<std::string>& schemaStatements();
// The statements that bring a store of `version` to the next one. REQUIRES: 1 <= version <
// kStoreVersion.
const std::vector<std::string>& migrationFrom(std::int64_t version);

}  // namespace braxel
