#include "store/store_schema.h"

namespace braxel {

SchemaVerdict judgeFile(const FileMarks& marks, bool readOnly) {
  using Kind = SchemaVerdict::Kind;
  if (!marks.exists || marks.size == 0) {
    if (readOnly) return {Kind::kRefused, marks.exists ? "an empty file, no store" : "no store"};
    return {Kind::kNew, ""};
  }
  if (marks.applicationId != kStoreApplicationId) {
    // An SQLite file whose marks were never set and that holds nothing is no one's data; but
    // one that holds tables is another program's database.
    if (marks.applicationId == 0 && marks.userVersion == 0 && marks.tables == 0 && !readOnly) {
      return {Kind::kNew, ""};
    }
    return {Kind::kRefused, "not a store of braxel (another database)"};
  }
  if (marks.userVersion > kStoreVersion) {
    return {Kind::kRefused, "a store of a newer version (" + std::to_string(marks.userVersion) +
                                ") than this braxel reads (" + std::to_string(kStoreVersion) +
                                "): use a newer braxel"};
  }
  if (marks.userVersion < 1) return {Kind::kRefused, "a damaged store (no version)"};
  if (marks.userVersion < kStoreVersion) {
    if (readOnly) {
      return {Kind::kRefused, "a store of an older version (" + std::to_string(marks.userVersion) +
                                  "): run braxel ingest on it once to bring it up to date"};
    }
    return {Kind::kOlder, ""};
  }
  return {Kind::kCurrent, ""};
}

std::optional<FileMarks> headerMarks(std::string_view header, std::int64_t size) {
  static constexpr std::string_view kMagic("SQLite format 3\0", 16);
  if (header.size() < kHeaderBytes || header.substr(0, kMagic.size()) != kMagic) {
    return std::nullopt;
  }
  const auto bigEndian = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value = value << 8 | static_cast<unsigned char>(header[at + i]);
    }
    return value;
  };
  FileMarks marks;
  marks.exists = true;
  marks.size = size;
  // Both are signed 32-bit numbers in the header, as the database reads them back.
  marks.userVersion = static_cast<std::int32_t>(bigEndian(60));
  marks.applicationId = static_cast<std::int32_t>(bigEndian(68));
  marks.tables = -1;
  return marks;
}

const std::vector<std::string>& schemaStatements() {
  // Counts are kept a date and a log a row (the date first, so that a window is a range of the
  // key): the count record's encoding of that date, whole (with its callsign entries, so that
  // any question is answered) and its counts alone (what most questions read); a log can be
  // forgotten or replaced by its own rows. A log's checkpoints apart from its row, so
  // that a growing log adds rows rather than rewriting a long value.
  static const std::vector<std::string> statements = {
      "CREATE TABLE logs(id INTEGER PRIMARY KEY, name TEXT NOT NULL, identity INTEGER NOT NULL,"
      " lines INTEGER NOT NULL, chain INTEGER NOT NULL, banner_lines INTEGER NOT NULL,"
      " banner_hash INTEGER NOT NULL, device INTEGER NOT NULL, inode INTEGER NOT NULL,"
      " offset INTEGER NOT NULL, head_sample INTEGER NOT NULL, tail_sample INTEGER NOT NULL,"
      " after_cr INTEGER NOT NULL, ended INTEGER NOT NULL, first_date INTEGER NOT NULL,"
      " last_date INTEGER NOT NULL, changed INTEGER NOT NULL)",
      "CREATE INDEX logs_by_identity ON logs(identity)",
      "CREATE TABLE checkpoints(log INTEGER NOT NULL, n INTEGER NOT NULL, hash INTEGER NOT NULL,"
      " PRIMARY KEY(log, n)) WITHOUT ROWID",
      "CREATE TABLE tails(log INTEGER PRIMARY KEY, hashes BLOB NOT NULL)",
      "CREATE TABLE days(date INTEGER NOT NULL, log INTEGER NOT NULL, counts BLOB NOT NULL,"
      " whole BLOB NOT NULL, PRIMARY KEY(date, log))",
      "CREATE TABLE anchors(hash INTEGER NOT NULL, log INTEGER NOT NULL, line INTEGER NOT NULL,"
      " chain INTEGER NOT NULL, PRIMARY KEY(hash, log, line)) WITHOUT ROWID",
      "CREATE TABLE day_latest(date INTEGER NOT NULL, log INTEGER NOT NULL, stamps BLOB NOT NULL,"
      " PRIMARY KEY(date, log)) WITHOUT ROWID",
      "CREATE TABLE callsign_latest(log INTEGER PRIMARY KEY, stamps BLOB NOT NULL)",
      "CREATE TABLE callsign_totals(log INTEGER PRIMARY KEY, totals BLOB NOT NULL)",
      "CREATE TABLE state(id INTEGER PRIMARY KEY CHECK (id = 0), in_other INTEGER NOT NULL,"
      " out_other INTEGER NOT NULL, in_gb7 INTEGER NOT NULL, out_gb7 INTEGER NOT NULL,"
      " lines_read INTEGER NOT NULL, no_connection INTEGER NOT NULL,"
      " latest_date INTEGER NOT NULL, latest_time TEXT NOT NULL, changed INTEGER NOT NULL)",
      "INSERT INTO state VALUES(0, 0, 0, 0, 0, 0, 0, 0, '', 0)",
  };
  return statements;
}

const std::vector<std::string>& migrationFrom(std::int64_t version) {
  // Version 2 keeps the chain after each line of a log's last stretch (its tail); a log held by
  // version 1 has none until it grows past its next checkpoint, and is checked at its
  // checkpoints alone until then.
  static const std::vector<std::string> toTwo = {
      "CREATE TABLE IF NOT EXISTS tails(log INTEGER PRIMARY KEY, hashes BLOB NOT NULL)"};
  static const std::vector<std::string> none;
  return version == 1 ? toTwo : none;
}

}  // namespace braxel
