/*
 * Keeps the counts, logs, anchors and totals of a store in one SQLite database, behind the Store
 * interface. openStore builds a SqliteStore and runs its open, which refuses unfit files,
 * connects, and creates or migrates the schema before any other method may run. The methods then
 * wrap SQL in Statement objects that bind, step and turn SQLite result codes into FatalError.
 * Writers call beginWrite, then put or forget methods, then commit or rollback; the put and forget
 * methods open no transaction themselves and only raise a shared dirty flag, from which commit
 * decides whether to stamp the time of change. Calls to SQLite go through a table of function
 * pointers filled once per process.
 */
#include "store/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>

#include "core/count_record.h"
#include "platform/errors.h"
#include "platform/shared_library.h"
#include "store/store_schema.h"

namespace braxel {

namespace {

// SQLite, loaded when a store is first opened rather than with the program: linked, its
// relocations cost every run of the menu and of a report from logs about 0.3 ms at its start
// (a short report's tenth). The package names it in its Depends.
struct SqliteLibrary {
  // Each pointer takes its type from the declaration in sqlite3.h. decltype does not evaluate its
  // operand, so naming the function here makes no link-time reference to the library. A function
  // newly needed wants both a field here and a find in loadSqlite.
  decltype(&::sqlite3_bind_blob64) bind_blob64 = nullptr;
  decltype(&::sqlite3_bind_int64) bind_int64 = nullptr;
  decltype(&::sqlite3_bind_text64) bind_text64 = nullptr;
  decltype(&::sqlite3_busy_timeout) busy_timeout = nullptr;
  decltype(&::sqlite3_clear_bindings) clear_bindings = nullptr;
  decltype(&::sqlite3_close_v2) close_v2 = nullptr;
  decltype(&::sqlite3_column_blob) column_blob = nullptr;
  decltype(&::sqlite3_column_bytes) column_bytes = nullptr;
  decltype(&::sqlite3_column_int64) column_int64 = nullptr;
  decltype(&::sqlite3_errmsg) errmsg = nullptr;
  decltype(&::sqlite3_errstr) errstr = nullptr;
  decltype(&::sqlite3_exec) exec = nullptr;
  decltype(&::sqlite3_extended_result_codes) extended_result_codes = nullptr;
  decltype(&::sqlite3_file_control) file_control = nullptr;
  decltype(&::sqlite3_finalize) finalize = nullptr;
  decltype(&::sqlite3_get_autocommit) get_autocommit = nullptr;
  decltype(&::sqlite3_last_insert_rowid) last_insert_rowid = nullptr;
  decltype(&::sqlite3_open_v2) open_v2 = nullptr;
  decltype(&::sqlite3_prepare_v2) prepare_v2 = nullptr;
  decltype(&::sqlite3_reset) reset = nullptr;
  decltype(&::sqlite3_step) step = nullptr;
  std::string failure;  // why it could not be loaded; empty when it was
};

// The static is filled on the first call, once even if threads race, and a failed load is kept:
// later calls return the same failure text rather than try again.
const SqliteLibrary& loadSqlite() {
  static const SqliteLibrary library = [] {
    SqliteLibrary loaded;
    SharedLibrary library(BRAXEL_SQLITE_LIBRARY);
    library.find("sqlite3_bind_blob64", loaded.bind_blob64);
    library.find("sqlite3_bind_int64", loaded.bind_int64);
    library.find("sqlite3_bind_text64", loaded.bind_text64);
    library.find("sqlite3_busy_timeout", loaded.busy_timeout);
    library.find("sqlite3_clear_bindings", loaded.clear_bindings);
    library.find("sqlite3_close_v2", loaded.close_v2);
    library.find("sqlite3_column_blob", loaded.column_blob);
    library.find("sqlite3_column_bytes", loaded.column_bytes);
    library.find("sqlite3_column_int64", loaded.column_int64);
    library.find("sqlite3_errmsg", loaded.errmsg);
    library.find("sqlite3_errstr", loaded.errstr);
    library.find("sqlite3_exec", loaded.exec);
    library.find("sqlite3_extended_result_codes", loaded.extended_result_codes);
    library.find("sqlite3_file_control", loaded.file_control);
    library.find("sqlite3_finalize", loaded.finalize);
    library.find("sqlite3_get_autocommit", loaded.get_autocommit);
    library.find("sqlite3_last_insert_rowid", loaded.last_insert_rowid);
    library.find("sqlite3_open_v2", loaded.open_v2);
    library.find("sqlite3_prepare_v2", loaded.prepare_v2);
    library.find("sqlite3_reset", loaded.reset);
    library.find("sqlite3_step", loaded.step);
    loaded.failure = library.failure();
    return loaded;
  }();
  return library;
}

// The library, once it is known to be there (a store's open checks that first).
const SqliteLibrary& sqlite() { return loadSqlite(); }

// SQLite's integers are signed 64-bit, so hashes and inode numbers are stored by bit pattern: 2^64
// - 1 is stored as -1 and unsignedOf brings it back unchanged. Equality in SQL still holds, but
// order does not, since values from 2^63 up sort as negative.
std::int64_t signedOf(std::uint64_t value) {
  std::int64_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}
// The inverse of signedOf, to be used on each column that was written through it.
std::uint64_t unsignedOf(std::int64_t value) {
  std::uint64_t out;
  std::memcpy(&out, &value, sizeof out);
  return out;
}

// The store's words for what SQLite says went wrong.
std::string reasonOf(int code, sqlite3* db) {
  // open turns on extended result codes, which keep the primary code in the low byte.
  // SQLITE_BUSY_SNAPSHOT, for one, is 517, and 517 & 0xFF is 5, SQLITE_BUSY; without the mask it
  // would fall to the default.
  switch (code & 0xFF) {
    case SQLITE_FULL:
      return "the disk is full";
    case SQLITE_READONLY:
      return "the store may not be written (read-only)";
    case SQLITE_CORRUPT:
      return "a damaged store";
    case SQLITE_NOTADB:
      return "not a store of braxel (not a database)";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "busy: another run held the store too long";
    case SQLITE_CANTOPEN:
      return "cannot be opened";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "permission denied";
    case SQLITE_NOMEM:
      return "out of memory";
    default:
      // The connection's message is the more exact one; the general text for the code serves where
      // no connection exists.
      return db != nullptr ? sqlite().errmsg(db) : sqlite().errstr(code);
  }
}

// Masks the code as reasonOf does. Codes not listed, among them a damaged file and a busy store,
// become the device error, so only the text of reasonOf tells those apart.
int errorNumberOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_FULL:
      return kErrDiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return kErrAccessDenied;
    case SQLITE_NOMEM:
      return kErrNoMemory;
    default:
      return kErrDeviceIo;
  }
}

// One prepared statement, reset for each use.
class Statement {
 public:
  // A prepare that fails leaves stmt_ null, and the throw means the destructor will not run;
  // nothing is left to finalize.
  Statement(sqlite3* db, const std::string& path, const char* sql) : db_(db), path_(path) {
    const int rc = sqlite().prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) fail(rc);
  }
  ~Statement() { sqlite().finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1 here, while the columns in integer and bytes count from 0. Returning
  // the statement lets binds be chained.
  Statement& bind(int i, std::int64_t v) {
    check(sqlite().bind_int64(stmt_, i, v));
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary may be bound and
  // be gone by the time the statement steps. A view whose data pointer is null binds SQL NULL, not
  // an empty value.
  Statement& bind(int i, std::string_view text, bool blob = false) {
    const int rc = blob ? sqlite().bind_blob64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT)
                        : sqlite().bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT,
                                               SQLITE_UTF8);
    check(rc);
    return *this;
  }
  // True while there is a row.
  bool step() {
    const int rc = sqlite().step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // Reached at the end of the rows and on an error alike: the statement is ready for new binds,
    // and no old value can slip into its next use. A caller that stops while a row is still there
    // has to call reset itself.
    sqlite().reset(stmt_);
    sqlite().clear_bindings(stmt_);
    if (rc != SQLITE_DONE) fail(rc);
    return false;
  }
  void run() {
    while (step()) {
    }
  }
  void reset() {
    if (stmt_ == nullptr) return;  // a statement that failed to be made
    sqlite().reset(stmt_);
    sqlite().clear_bindings(stmt_);
  }
  std::int64_t integer(int i) { return sqlite().column_int64(stmt_, i); }
  // The view points into SQLite's own memory and lasts only until the next step, reset or
  // finalize, so callers copy it before they reset. The blob is asked for before its size, the
  // order in which SQLite keeps the pointer valid. An empty blob gives a null pointer with size 0,
  // which makes an empty view.
  std::string_view bytes(int i) {
    const void* data = sqlite().column_blob(stmt_, i);
    const int size = sqlite().column_bytes(stmt_, i);
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(rc);
  }
  // Resets first, so that a cached statement that failed does not stay half run and keep its
  // locks.
  [[noreturn]] void fail(int rc) {
    reset();
    throw FatalError(errorNumberOf(rc), kLocStore, path_ + ": " + reasonOf(rc, db_));
  }
  sqlite3* db_;
  // A reference to the store's own path, not a copy: a statement must not outlive its store. The
  // cached statements are declared after path_ in SqliteStore and so are destroyed before it.
  const std::string& path_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace

// One connection and its transaction state. The object is unusable until open has returned; if
// open throws, the destructor still cleans up whatever part of it was reached.
class SqliteStore : public Store {
 public:
  SqliteStore(std::string path, StoreAccess access) : path_(std::move(path)), access_(access) {}
  ~SqliteStore() override {
    // Ends a transaction that was left open, so changes without a commit are dropped here.
    rollback();
    if (db_ != nullptr && committed_) {
      // The write-ahead log emptied into the store and cut to nothing, where no reader holds
      // it: a log that stays long is read whole by every run that opens the store after.
      dayGet_.reset();
      dayPut_.reset();
      // With no wait, a checkpoint that meets a reader gives up at once instead of delaying the
      // end of the run. Its result is ignored: the committed changes are in the log either way.
      sqlite().busy_timeout(db_, 0);
      sqlite().exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    }
    // Also closes the handle SQLite may hand out when opening fails. Cached statements not dropped
    // above are finalized after this body, as members are destroyed; close_v2 allows that and puts
    // off the real close until the last one is gone.
    if (db_ != nullptr) sqlite().close_v2(db_);
  }

  void open();

  const std::string& path() const override { return path_; }
  bool readOnly() const override { return access_ == StoreAccess::kReadOnly; }

  void beginWrite() override {
    if (readOnly()) fail(SQLITE_READONLY);
    // IMMEDIATE takes the write lock now, waiting up to the busy timeout, so a competing writer
    // shows here and not halfway through the changes. SQLite does not nest transactions, so this
    // fails while a beginRead is still open.
    exec("BEGIN IMMEDIATE");
    inWrite_ = true;
    dirty_ = false;
  }
  void commit() override {
    if (inWrite_ && dirty_) {
      // Stamped before COMMIT, in the same transaction, so the time and the changes it speaks of
      // become visible together. A write that changed nothing leaves the old time.
      Statement(db_, path_, "UPDATE state SET changed = ?1 WHERE id = 0")
          .bind(1, static_cast<std::int64_t>(std::time(nullptr)))
          .run();
    }
    exec("COMMIT");
    // Set only once COMMIT has succeeded, since exec throws otherwise. In that case the flags stay
    // as they were and rollback clears them.
    if (dirty_) committed_ = true;
    inWrite_ = false;
    dirty_ = false;
  }
  void rollback() override {
    // Asks SQLite rather than inWrite_, because SQLite ends a transaction by itself after some
    // errors, such as a full disk, and a ROLLBACK would then fail. The result is not checked
    // because the destructor calls this, where a throw would end the program.
    if (db_ != nullptr && !sqlite().get_autocommit(db_))
      sqlite().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    inWrite_ = false;
    dirty_ = false;
  }
  // Reads nest: the outermost holds the one snapshot.
  void beginRead() override {
    // Inside a write, autocommit is already off: no BEGIN is sent, readOpened_ stays false, and
    // endRead will leave the writer's transaction alone. DEFERRED takes the snapshot at the first
    // SELECT, not at this line.
    if (reads_++ == 0 && sqlite().get_autocommit(db_)) {
      exec("BEGIN DEFERRED");
      readOpened_ = true;
    }
  }
  void endRead() override {
    // Two beginRead calls take the count to 2; the first endRead brings it to 1 and does nothing,
    // the second to 0 and commits. A surplus endRead is ignored. Autocommit is asked again because
    // a rollback may have ended the transaction in between.
    if (reads_ > 0 && --reads_ == 0 && readOpened_) {
      readOpened_ = false;
      if (!sqlite().get_autocommit(db_)) exec("COMMIT");
    }
  }

  std::array<std::int64_t, kKinds> latest(int date, std::int64_t log) override {
    Statement s(db_, path_, "SELECT stamps FROM day_latest WHERE date = ?1 AND log = ?2");
    s.bind(1, date).bind(2, log);
    std::array<std::int64_t, kKinds> out{};
    if (s.step()) {
      const std::string_view bytes = s.bytes(0);
      // A missing row and a blob of another length both give all zeros. The array is stored as raw
      // memory, so its bytes follow the machine's byte order and its length changes with kKinds.
      if (bytes.size() == sizeof out) std::memcpy(out.data(), bytes.data(), sizeof out);
      s.reset();
    }
    return out;
  }
  void putLatest(int date, std::int64_t log,
                 const std::array<std::int64_t, kKinds>& stamps) override {
    // Raised before the statement runs, here and in the other put and forget methods, so that
    // commit stamps the change. A new method that writes has to do the same.
    dirty_ = true;
    Statement(db_, path_, "INSERT OR REPLACE INTO day_latest(date, log, stamps) VALUES(?1, ?2, ?3)")
        .bind(1, date)
        .bind(2, log)
        .bind(3, std::string_view(reinterpret_cast<const char*>(stamps.data()), sizeof stamps),
              true)
        .run();
  }
  void forEachLatest(
      int from, int to,
      const std::function<void(int, std::int64_t, const std::array<std::int64_t, kKinds>&)>& f)
      override {
    // Both ends of the range are included. Rows come in date order, but the order of logs within
    // one date is not fixed.
    Statement s(
        db_, path_,
        "SELECT date, log, stamps FROM day_latest WHERE date BETWEEN ?1 AND ?2 ORDER BY date");
    s.bind(1, from).bind(2, to);
    while (s.step()) {
      std::array<std::int64_t, kKinds> stamps{};
      // Cleared and filled anew for each row, so a blob of the wrong length gives zeros and not
      // the stamps of the row before.
      const std::string_view bytes = s.bytes(2);
      if (bytes.size() == sizeof stamps) std::memcpy(stamps.data(), bytes.data(), sizeof stamps);
      f(static_cast<int>(s.integer(0)), s.integer(1), stamps);
    }
  }

  std::vector<Anchor> anchors(std::uint64_t hash) override {
    // Several places can share one hash, so this returns each of them, by log and then line; an
    // unknown hash gives an empty list.
    Statement s(db_, path_,
                "SELECT log, line, chain FROM anchors WHERE hash = ?1 ORDER BY log, line");
    s.bind(1, signedOf(hash));
    std::vector<Anchor> out;
    while (s.step()) out.push_back({hash, s.integer(0), s.integer(1), unsignedOf(s.integer(2))});
    return out;
  }
  void putAnchors(const std::vector<Anchor>& anchors) override {
    // Leaves dirty_ alone, so an empty list does not count as a change.
    if (anchors.empty()) return;
    dirty_ = true;
    Statement s(db_, path_,
                "INSERT OR REPLACE INTO anchors(hash, log, line, chain) VALUES(?1, ?2, ?3, ?4)");
    for (const Anchor& a : anchors) {
      s.bind(1, signedOf(a.hash)).bind(2, a.log).bind(3, a.line).bind(4, signedOf(a.chain));
      // run steps to the end, which resets the statement and clears its values, so the one
      // prepared statement serves every anchor.
      s.run();
    }
  }

  std::optional<std::string> callsignLatest(std::int64_t log) override {
    Statement s(db_, path_, "SELECT stamps FROM callsign_latest WHERE log = ?1");
    s.bind(1, log);
    // nullopt means no row; a row with an empty blob gives an empty string instead.
    if (!s.step()) return std::nullopt;
    std::string out(s.bytes(0));
    s.reset();
    return out;
  }
  void putCallsignLatest(std::int64_t log, std::string_view bytes) override {
    dirty_ = true;
    Statement(db_, path_, "INSERT OR REPLACE INTO callsign_latest(log, stamps) VALUES(?1, ?2)")
        .bind(1, log)
        .bind(2, bytes, true)
        .run();
  }
  void forEachCallsignLatest(
      const std::function<void(std::int64_t, std::string_view)>& f) override {
    // The view handed to f dies with the next step, so f must copy what it wants to keep.
    Statement s(db_, path_, "SELECT log, stamps FROM callsign_latest ORDER BY log");
    while (s.step()) f(s.integer(0), s.bytes(1));
  }

  std::optional<std::string> callsignTotals(std::int64_t log) override {
    Statement s(db_, path_, "SELECT totals FROM callsign_totals WHERE log = ?1");
    s.bind(1, log);
    if (!s.step()) return std::nullopt;
    std::string out(s.bytes(0));
    s.reset();
    return out;
  }
  void putCallsignTotals(std::int64_t log, std::string_view bytes) override {
    dirty_ = true;
    Statement(db_, path_, "INSERT OR REPLACE INTO callsign_totals(log, totals) VALUES(?1, ?2)")
        .bind(1, log)
        .bind(2, bytes, true)
        .run();
  }
  bool keepsCallsignTotals() const override { return true; }
  void forEachCallsignTotals(
      const std::function<void(std::int64_t, std::string_view)>& f) override {
    Statement s(db_, path_, "SELECT log, totals FROM callsign_totals ORDER BY log");
    while (s.step()) f(s.integer(0), s.bytes(1));
  }

  std::vector<HeldLog> logs() override {
    // The numbers passed to integer and bytes below are positions in this column list, from 0. A
    // column added in the middle shifts those after it.
    Statement s(db_, path_,
                "SELECT id, name, identity, lines, chain, banner_lines, banner_hash, device,"
                " inode, offset, head_sample, tail_sample, after_cr, ended, first_date,"
                " last_date, changed FROM logs ORDER BY id");
    std::vector<HeldLog> out;
    while (s.step()) {
      HeldLog log;
      log.id = s.integer(0);
      log.name = std::string(s.bytes(1));
      log.identity = unsignedOf(s.integer(2));
      log.lines = s.integer(3);
      log.chain = unsignedOf(s.integer(4));
      log.bannerLines = s.integer(5);
      log.bannerHash = unsignedOf(s.integer(6));
      log.device = unsignedOf(s.integer(7));
      log.inode = unsignedOf(s.integer(8));
      log.offset = s.integer(9);
      log.headSample = unsignedOf(s.integer(10));
      log.tailSample = unsignedOf(s.integer(11));
      log.afterCr = s.integer(12) != 0;
      log.ended = s.integer(13) != 0;
      log.firstDate = static_cast<int>(s.integer(14));
      log.lastDate = static_cast<int>(s.integer(15));
      log.changed = s.integer(16);
      out.push_back(std::move(log));
    }
    return out;
  }
  std::vector<std::uint64_t> checkpoints(std::int64_t log) override {
    Statement s(db_, path_, "SELECT hash FROM checkpoints WHERE log = ?1 ORDER BY n");
    s.bind(1, log);
    std::vector<std::uint64_t> out;
    while (s.step()) out.push_back(unsignedOf(s.integer(0)));
    return out;
  }
  // An id of 0 means a log not yet stored: it is inserted and the new id returned. Any other id
  // updates that row and comes back as it was.
  std::int64_t putLog(const HeldLog& log) override {
    dirty_ = true;
    Statement s(db_, path_,
                log.id == 0
                    ? "INSERT INTO logs(name, identity, lines, chain, banner_lines, banner_hash,"
                      " device, inode, offset, head_sample, tail_sample, after_cr, ended,"
                      " first_date, last_date, changed)"
                      " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,"
                      " ?16)"
                    : "UPDATE logs SET name = ?1, identity = ?2, lines = ?3, chain = ?4,"
                      " banner_lines = ?5, banner_hash = ?6, device = ?7, inode = ?8,"
                      " offset = ?9, head_sample = ?10, tail_sample = ?11, after_cr = ?12,"
                      " ended = ?13, first_date = ?14, last_date = ?15, changed = ?16"
                      " WHERE id = ?17");
    // The INSERT and the UPDATE number their first 16 parameters alike, so one chain of binds
    // serves both.
    s.bind(1, log.name)
        .bind(2, signedOf(log.identity))
        .bind(3, log.lines)
        .bind(4, signedOf(log.chain))
        .bind(5, log.bannerLines)
        .bind(6, signedOf(log.bannerHash))
        .bind(7, signedOf(log.device))
        .bind(8, signedOf(log.inode))
        .bind(9, log.offset)
        .bind(10, signedOf(log.headSample))
        .bind(11, signedOf(log.tailSample))
        .bind(12, log.afterCr ? 1 : 0)
        .bind(13, log.ended ? 1 : 0)
        .bind(14, log.firstDate)
        .bind(15, log.lastDate)
        .bind(16, log.changed);
    // Only the UPDATE has a ?17; binding it on the INSERT would be a range error and throw.
    if (log.id != 0) s.bind(17, log.id);
    s.run();
    // last_insert_rowid speaks of the connection's latest INSERT, so it is read straight after the
    // run and never for an update.
    return log.id != 0 ? log.id : sqlite().last_insert_rowid(db_);
  }
  // Replaces the checkpoints from number first onward. With first 3 and two hashes, rows 3 and up
  // are deleted, then 3 and 4 written; rows 0 to 2 stay. An empty list only cuts off the end.
  void putCheckpoints(std::int64_t log, std::int64_t first,
                      const std::vector<std::uint64_t>& hashes) override {
    dirty_ = true;
    Statement(db_, path_, "DELETE FROM checkpoints WHERE log = ?1 AND n >= ?2")
        .bind(1, log)
        .bind(2, first)
        .run();
    // A plain INSERT is enough, as the DELETE above has cleared the numbers it uses.
    Statement s(db_, path_, "INSERT INTO checkpoints(log, n, hash) VALUES(?1, ?2, ?3)");
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      s.bind(1, log).bind(2, first + static_cast<std::int64_t>(i)).bind(3, signedOf(hashes[i]));
      s.run();
    }
  }
  std::vector<std::uint64_t> tail(std::int64_t log) override {
    Statement s(db_, path_, "SELECT hashes FROM tails WHERE log = ?1");
    s.bind(1, log);
    std::vector<std::uint64_t> out;
    if (s.step()) {
      const std::string_view bytes = s.bytes(0);
      // Takes whole groups of 8 bytes and ignores a shorter rest: 20 bytes give two values and
      // leave 4 unread.
      for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 8; ++i) {
          // Lowest byte first, whatever the machine. The cast to unsigned char matters: a byte
          // such as 0x80 in a signed char would widen to a negative number and set all the bits
          // above it.
          value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        }
        out.push_back(value);
      }
      s.reset();
    }
    return out;
  }
  // Replaces the whole tail with 8 bytes per hash, lowest byte first, as tail reads them: 0x0102
  // becomes 02 01 and six zero bytes.
  void putTail(std::int64_t log, const std::vector<std::uint64_t>& hashes) override {
    dirty_ = true;
    std::string bytes;
    bytes.reserve(hashes.size() * 8);
    for (const std::uint64_t value : hashes) {
      for (std::size_t i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    Statement(db_, path_, "INSERT OR REPLACE INTO tails(log, hashes) VALUES(?1, ?2)")
        .bind(1, log)
        .bind(2, bytes, true)
        .run();
  }
  void forgetLog(std::int64_t log) override {
    dirty_ = true;
    // open turns foreign keys off, so deleting the logs row cascades to nothing and the tables to
    // clear are named one by one. The five deletes are one change only inside a beginWrite.
    for (const char* sql :
         {"DELETE FROM days WHERE log = ?1", "DELETE FROM checkpoints WHERE log = ?1",
          "DELETE FROM tails WHERE log = ?1", "DELETE FROM callsign_totals WHERE log = ?1",
          "DELETE FROM logs WHERE id = ?1"}) {
      Statement(db_, path_, sql).bind(1, log).run();
    }
  }

  std::optional<std::string> day(int date, std::int64_t log) override {
    // Prepared once and kept, so repeated lookups pay for the SQL parsing once.
    Statement& s = cached(dayGet_, "SELECT whole FROM days WHERE date = ?1 AND log = ?2");
    s.bind(1, date).bind(2, log);
    if (!s.step()) return std::nullopt;
    std::string out(s.bytes(0));
    // The statement outlives this call: left on its row, it would refuse the next bind and hold
    // its read open. Where no row was found, step has already reset it.
    s.reset();
    return out;
  }
  void putDay(int date, std::int64_t log, std::string_view bytes) override {
    dirty_ = true;
    // The counts alone beside the whole date, for the questions that read no callsign.
    CountRecord whole;
    std::string why;
    // The bytes must decode as this very date before anything is bound. Both columns of the row
    // then come from the same bytes, and bad input leaves an existing row untouched.
    if (!whole.decodeDay(date, bytes, &why)) {
      throw FatalError(
          kErrInternal, kLocStore,
          path_ + ": counts of " + std::to_string(date) + " that are no date's: " + why);
    }
    CountRecord counts;
    counts.markCallsignsNotKept();
    // Where the decoded record holds nothing for the date, the counts stay empty and the row is
    // written all the same.
    if (const DayCounts* day = whole.find(date)) counts.countsOf(date) = *day;
    Statement& s = cached(
        dayPut_, "INSERT OR REPLACE INTO days(date, log, counts, whole) VALUES(?1, ?2, ?3, ?4)");
    s.bind(1, date).bind(2, log).bind(3, counts.encodeDay(date), true).bind(4, bytes, true);
    s.run();
  }
  // Gives the whole records, both end dates included. Rows are ordered by date and then log, so
  // the logs of one date arrive together; the bytes last only for the call of f.
  void forEachDay(int from, int to,
                  const std::function<void(int, std::int64_t, std::string_view)>& f) override {
    Statement s(
        db_, path_,
        "SELECT date, log, whole FROM days WHERE date BETWEEN ?1 AND ?2 ORDER BY date, log");
    s.bind(1, from).bind(2, to);
    while (s.step()) f(static_cast<int>(s.integer(0)), s.integer(1), s.bytes(2));
  }
  // The same walk as forEachDay over the smaller counts column that putDay derives, sparing the
  // caller the callsigns.
  void forEachDayCounts(
      int from, int to,
      const std::function<void(int, std::int64_t, std::string_view)>& f) override {
    Statement s(
        db_, path_,
        "SELECT date, log, counts FROM days WHERE date BETWEEN ?1 AND ?2 ORDER BY date, log");
    s.bind(1, from).bind(2, to);
    while (s.step()) f(static_cast<int>(s.integer(0)), s.integer(1), s.bytes(2));
  }
  void forgetDaysBefore(int date) override {
    dirty_ = true;
    // The date itself is kept, and so are rows dated 0 or below: a date of 5 removes 1 to 4 only.
    Statement(db_, path_, "DELETE FROM days WHERE date >= 1 AND date < ?1").bind(1, date).run();
    Statement(db_, path_, "DELETE FROM day_latest WHERE date >= 1 AND date < ?1")
        .bind(1, date)
        .run();
  }

  StoreTotals totals() override {
    Statement s(db_, path_,
                "SELECT in_other, out_other, in_gb7, out_gb7, lines_read, no_connection,"
                " latest_date, latest_time FROM state WHERE id = 0");
    StoreTotals t;
    if (s.step()) {
      // Columns 0 to 3 are the connection kinds, so their order in the SELECT has to match the
      // index order of connections. The fixed positions from 4 on rely on kKinds being 4.
      for (int k = 0; k < kKinds; ++k) t.connections[k] = s.integer(k);
      t.linesRead = s.integer(4);
      t.noConnectionLines = s.integer(5);
      t.latestDate = static_cast<int>(s.integer(6));
      t.latestTime = std::string(s.bytes(7));
      s.reset();
    }
    return t;
  }
  // Updates the single row with id 0 and inserts nothing, so that row has to be there already. The
  // kinds take parameters 1 to 4, one above their index.
  void putTotals(const StoreTotals& t) override {
    dirty_ = true;
    Statement s(db_, path_,
                "UPDATE state SET in_other = ?1, out_other = ?2, in_gb7 = ?3, out_gb7 = ?4,"
                " lines_read = ?5, no_connection = ?6, latest_date = ?7, latest_time = ?8"
                " WHERE id = 0");
    for (int k = 0; k < kKinds; ++k) s.bind(k + 1, t.connections[k]);
    s.bind(5, t.linesRead).bind(6, t.noConnectionLines).bind(7, t.latestDate).bind(8, t.latestTime);
    s.run();
  }
  std::int64_t lastChange() override {
    Statement s(db_, path_, "SELECT changed FROM state WHERE id = 0");
    // Remains 0 when the state row is missing; otherwise it is the time commit stamped last.
    std::int64_t changed = 0;
    if (s.step()) {
      changed = s.integer(0);
      s.reset();
    }
    return changed;
  }

  void backup(const std::string& target) override {
    std::error_code ignored;
    // VACUUM INTO would accept an existing file if it were empty; this refuses it too. Where the
    // look itself fails, the target counts as absent and VACUUM reports its own error.
    if (std::filesystem::exists(target, ignored)) {
      throw FatalError(kErrAccessDenied, kLocStore,
                       target + ": already there: a backup makes a new file");
    }
    // Writes a compacted copy of the database. SQLite refuses VACUUM inside a transaction, so no
    // beginRead or beginWrite may be open.
    Statement s(db_, path_, "VACUUM INTO ?1");
    s.bind(1, target);
    s.run();
  }

 private:
  [[noreturn]] void fail(int rc) {
    throw FatalError(errorNumberOf(rc), kLocStore, path_ + ": " + reasonOf(rc, db_));
  }
  void exec(const char* sql) {
    const int rc = sqlite().exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc);
  }
  // Returns the first column of the first row, or 0 when there is none; marks uses it for a plain
  // SELECT as well.
  std::int64_t pragma(const char* sql) {
    Statement s(db_, path_, sql);
    std::int64_t v = 0;
    if (s.step()) {
      v = s.integer(0);
      s.reset();
    }
    return v;
  }
  // The SQL is read only while the slot is empty, so a slot has to be given the same text each
  // time.
  Statement& cached(std::unique_ptr<Statement>& slot, const char* sql) {
    if (!slot) slot = std::make_unique<Statement>(db_, path_, sql);
    return *slot;
  }
  FileMarks marks(bool exists, std::int64_t size);
  void refuseByHeader(std::int64_t size);

  std::string path_;
  StoreAccess access_;
  // Null until open reaches open_v2, which is why rollback and the destructor test it.
  sqlite3* db_ = nullptr;
  bool inWrite_ = false;
  bool dirty_ = false;
  bool committed_ = false;  // a change was committed
  // Depth of nested beginRead calls.
  int reads_ = 0;
  // Whether beginRead itself sent the BEGIN, and so whether endRead may commit.
  bool readOpened_ = false;
  std::unique_ptr<Statement> dayGet_;
  std::unique_ptr<Statement> dayPut_;
};

// Collects what judgeFile decides on, asking through the connection so that pages still in the
// write-ahead log count. For size 0 the other marks keep their defaults, there being no header to
// read.
FileMarks SqliteStore::marks(bool exists, std::int64_t size) {
  FileMarks m;
  m.exists = exists;
  m.size = size;
  if (size > 0) {
    m.applicationId = pragma("PRAGMA application_id");
    m.userVersion = pragma("PRAGMA user_version");
    m.tables = pragma("SELECT count(*) FROM sqlite_schema");
  }
  return m;
}

void SqliteStore::refuseByHeader(std::int64_t size) {
  // Where a write-ahead log with pages in it lies beside the file, the file's first page may be
  // older than the database's: the database's own word is taken (and its log's files are there
  // already).
  struct stat wal {};
  if (::stat((path_ + "-wal").c_str(), &wal) == 0 && wal.st_size > 0) return;
  // Opened and closed again before SQLite opens the file. On POSIX, closing any descriptor of a
  // file drops the process's record locks on it, SQLite's included, so this must not move after
  // open_v2.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;  // said as the database's open says it
  char header[kHeaderBytes];
  std::size_t got = 0;
  // read may return fewer bytes than asked for, so it is repeated until the header is full, the
  // file ends or an error stops it; headerMarks gets only the bytes that arrived.
  while (got < sizeof header) {
    const ssize_t n = ::read(fd, header + got, sizeof header - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::optional<FileMarks> marks = headerMarks(std::string_view(header, got), size);
  // A database of no application id may be a new store's first page: its tables decide.
  if (!marks || marks->applicationId == 0) return;
  const SchemaVerdict verdict = judgeFile(*marks, readOnly());
  if (verdict.kind == SchemaVerdict::Kind::kRefused) {
    throw FatalError(kErrAccessDenied, kLocStore, path_ + ": " + verdict.why);
  }
}

// Works in order: checks on the path, a look at the header, making a missing file, connecting,
// judging the database, and only then changing it. Most of the failures throw with a reason naming
// the path; nothing is retried here except SQLite's own wait for locks.
void SqliteStore::open() {
  struct stat st {};
  const bool exists = ::stat(path_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    throw FatalError(kErrAccessDenied, kLocStore, path_ + ": not a regular file");
  }
  if (!exists && readOnly()) {
    throw FatalError(kErrFileNotFound, kLocStore, path_ + ": no store there");
  }
  // Refused from its first bytes where they say so, before the database's open makes the files
  // of its write-ahead log beside it: a refused file is left as it was, and nothing made.
  if (exists && st.st_size > 0) refuseByHeader(st.st_size);
  // An in-memory database has no file, so neither directory nor file is made for it.
  if (!exists && path_ != ":memory:") {
    const std::filesystem::path dir = std::filesystem::path(path_).parent_path();
    std::error_code error;
    if (!dir.empty()) std::filesystem::create_directories(dir, error);
    if (error) {
      throw FatalError(errorNumberFor(error.value(), path_), kLocStore,
                       dir.string() + ": " + systemReason(error.value()));
    }
    // The file made here, empty (a new store), so that a directory that takes no file is told
    // in the system's own words.
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // EEXIST means another run made the file since the stat above; that is no failure, and the
    // judging below sorts out who creates the schema.
    if (fd < 0 && errno != EEXIST) {
      // Saved before the message is built, as later calls may change errno.
      const int err = errno;
      throw FatalError(errorNumberFor(err, path_), kLocStore, path_ + ": " + systemReason(err));
    }
    if (fd >= 0) ::close(fd);
  }
  // NOMUTEX leaves out SQLite's own locking of the connection, so a store must not be used by two
  // threads at once.
  const int flags =
      (readOnly() ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
      SQLITE_OPEN_NOMUTEX;
  // Has to come before the first use of sqlite() below, whose pointers are null after a failed
  // load.
  if (!loadSqlite().failure.empty()) {
    throw FatalError(kErrInternal, kLocStore,
                     path_ + ": the store's library cannot be loaded: " + loadSqlite().failure);
  }
  int rc = sqlite().open_v2(path_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const int err = errno;
    if (!exists && err != 0) {
      throw FatalError(errorNumberFor(err, path_), kLocStore, path_ + ": " + systemReason(err));
    }
    fail(rc);
  }
  sqlite().extended_result_codes(db_, 1);
  // Set before the first statement, so the reads of the judging and the BEGIN IMMEDIATE below
  // already wait for other runs.
  sqlite().busy_timeout(db_, kStoreBusyMilliseconds);
  // The write-ahead log and its index stay when the last connection closes: a reader who may
  // not make files in the store's directory needs them there.
  int persist = 1;
  sqlite().file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  exec("PRAGMA foreign_keys = OFF");

  // For a path that did not exist, size 0 is passed, though the file may just have been made above
  // or by another run.
  SchemaVerdict verdict = judgeFile(marks(exists, exists ? st.st_size : 0), readOnly());
  if (verdict.kind == SchemaVerdict::Kind::kRefused) {
    throw FatalError(kErrAccessDenied, kLocStore, path_ + ": " + verdict.why);
  }
  if (verdict.kind == SchemaVerdict::Kind::kCurrent) {
    // Set per connection, not stored in the file, so each writer sets it on opening. A reader does
    // not need it.
    if (!readOnly()) exec("PRAGMA synchronous = NORMAL");
    return;
  }
  // A new store, or one to bring up to date: judged again inside the write, which another run
  // making the same store at the same moment waits for.
  exec("BEGIN IMMEDIATE");
  try {
    struct stat now {};
    const bool there = ::stat(path_.c_str(), &now) == 0;
    // If another run made the store while BEGIN waited, the file now has a size and its marks read
    // as current; neither branch below runs and COMMIT ends an empty write.
    verdict = judgeFile(marks(there, there ? now.st_size : 0), false);
    if (verdict.kind == SchemaVerdict::Kind::kRefused) {
      throw FatalError(kErrAccessDenied, kLocStore, path_ + ": " + verdict.why);
    }
    if (verdict.kind == SchemaVerdict::Kind::kNew) {
      for (const std::string& sql : schemaStatements()) exec(sql.c_str());
      exec(("PRAGMA application_id = " + std::to_string(kStoreApplicationId)).c_str());
      exec(("PRAGMA user_version = " + std::to_string(kStoreVersion)).c_str());
    } else if (verdict.kind == SchemaVerdict::Kind::kOlder) {
      // Goes up one version at a time: from 1 to a kStoreVersion of 3, it runs migrationFrom(1)
      // and then migrationFrom(2). The new number is written in the same transaction, so a failed
      // step leaves the old schema with its old number.
      for (std::int64_t v = pragma("PRAGMA user_version"); v < kStoreVersion; ++v) {
        for (const std::string& sql : migrationFrom(v)) exec(sql.c_str());
      }
      exec(("PRAGMA user_version = " + std::to_string(kStoreVersion)).c_str());
    }
    exec("COMMIT");
  } catch (...) {
    // Calls the library directly and ignores the result, so that a failing ROLLBACK cannot replace
    // the error being rethrown.
    sqlite().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  // After the COMMIT because SQLite cannot switch to WAL inside a transaction. The mode is
  // recorded in the file, so stores found current skip this step.
  Statement(db_, path_, "PRAGMA journal_mode = WAL").run();
  exec("PRAGMA synchronous = NORMAL");
}

std::unique_ptr<Store> openSqliteStore(const std::string& path, StoreAccess access) {
  // Opening is a step apart from construction so that a throw from open still runs the destructor,
  // which closes the connection; a throw from the constructor would not.
  auto store = std::make_unique<SqliteStore>(path, access);
  store->open();
  return store;
}

std::unique_ptr<Store> openStore(const std::string& path, StoreAccess access) {
  return openSqliteStore(path, access);
}

}  // namespace braxel
