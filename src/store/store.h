#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/log_scan.h"
#include "base/calendar.h"
#include "core/count_record.h"

namespace braxel {

// The store of history: the counts of every log line it was given, each line once, kept a date
// at a time as the count record holds them, and what it holds of each log, so that a log given
// again (renamed, rotated, gzipped, on standard input, grown) adds only its new lines.
//
// A store is one file. Errors are FatalError with the detail "FILE: reason" at kLocStore; a
// store that is busy with another writer is waited for (a few minutes at most, then an error).
inline constexpr int kLocStore = 520;

// What the store holds of one log: how it is known again (log_identity.h says the rules).
struct HeldLog {
  std::int64_t id = 0;  // 0 for a log not held yet
  std::string name;     // the name it was last given
  // The log is known by its first connection line (its hash, the line end excluded) and the
  // lines held from that line on, as a chained hash of them with a checkpoint every
  // kCheckpointLines lines (HeldLog::checkpoints, kept apart).
  std::uint64_t identity = 0;
  std::int64_t lines = 0;
  std::uint64_t chain = 0;
  // The lines before its first connection line (a banner), counted when the log was first held.
  std::int64_t bannerLines = 0;
  std::uint64_t bannerHash = 0;
  // The fast path: the plain file it was last read from, the byte read to (a line's start), a
  // hash of its first bytes and of the bytes just before the offset, whether the last byte read
  // was a CR (so that a LF next ends no line) and whether a Ctrl-Z ended it. device 0 for none.
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t offset = 0;
  std::uint64_t headSample = 0;
  std::uint64_t tailSample = 0;
  bool afterCr = false;
  bool ended = false;
  // For the list: the first and the last valid date of its lines (0 for none), and when it was
  // last added to (seconds since the epoch).
  int firstDate = 0;
  int lastDate = 0;
  std::int64_t changed = 0;

  friend bool operator==(const HeldLog&, const HeldLog&) = default;
};

inline constexpr std::int64_t kCheckpointLines = 256;

// A line of a held log where another log may begin: a connection line after a line of no
// connection (where the mailbox's banner at a start ends), so that a log that was first held
// inside another (`cat LOG.1 LOG.0 | braxel ingest -`) is known when it comes by itself.
struct Anchor {
  std::uint64_t hash = 0;  // the line's
  std::int64_t log = 0;
  std::int64_t line = 0;  // its place among the log's lines from the first connection line, 0-based
  std::uint64_t chain = 0;  // the chain of the lines before it
  friend bool operator==(const Anchor&, const Anchor&) = default;
};

// A connection line's date and time of day as one number that orders as they do: yyyymmdd
// shifted left 24 bits, and hhmmss in binary-coded decimal below; 0 for none.
std::int64_t latestStamp(int date, std::string_view timeOfDay);  // 0 for no hh:mm:ss
struct StoreLineTime {
  int date = 0;  // yyyymmdd
  TimeOfDay time;
};
StoreLineTime lineTimeOf(std::int64_t stamp);

// The totals of every line the store holds, for metrics.
struct StoreTotals {
  std::array<std::int64_t, kKinds> connections{};  // by kindOf(outgoing, gb7)
  std::int64_t linesRead = 0;
  std::int64_t noConnectionLines = 0;
  // The latest connection line by its date and time of day: yyyymmdd and "hh:mm:ss" as the
  // line writes it; 0 and empty for none.
  int latestDate = 0;
  std::string latestTime;

  friend bool operator==(const StoreTotals&, const StoreTotals&) = default;
};

// The store's rows, for the ingest, the report and the store command. Every change happens
// inside beginWrite() ... commit(): one transaction, which waits for another writer to finish
// and holds the store for itself until commit() or rollback(); what it reads inside it is what
// it changes. Reads outside a transaction each see a whole store (never half an ingest);
// beginRead() ... endRead() makes several reads see the same one.
class Store {
 public:
  virtual ~Store() = default;

  // The file (or the fake's name), for messages and for the reports that name it.
  virtual const std::string& path() const = 0;
  virtual bool readOnly() const = 0;

  virtual void beginWrite() = 0;
  virtual void commit() = 0;
  // Undoes everything since beginWrite(); does nothing outside a transaction. Never throws.
  virtual void rollback() = 0;
  virtual void beginRead() = 0;
  virtual void endRead() = 0;

  virtual std::vector<HeldLog> logs() = 0;
  // The chained hash after every kCheckpointLines-th line of a held log, in order.
  virtual std::vector<std::uint64_t> checkpoints(std::int64_t log) = 0;
  // Stores a log's row: a new one when log.id is 0 (its id returned), else over the old one.
  virtual std::int64_t putLog(const HeldLog& log) = 0;
  // Adds checkpoints number first, first + 1, ... (0-based) of a log, and drops those past them.
  virtual void putCheckpoints(std::int64_t log, std::int64_t first,
                              const std::vector<std::uint64_t>& hashes) = 0;
  // The chained hash after each line of a held log past its last checkpoint, in order, so that
  // a shorter log that ends there is checked to its end; empty for none.
  virtual std::vector<std::uint64_t> tail(std::int64_t log) = 0;
  virtual void putTail(std::int64_t log, const std::vector<std::uint64_t>& hashes) = 0;
  // Deletes a log's row, its checkpoints, its tail and its counts.
  virtual void forgetLog(std::int64_t log) = 0;

  // The counts of one log on one date as CountRecord::encodeDay gives them; nullopt for none.
  virtual std::optional<std::string> day(int date, std::int64_t log) = 0;
  virtual void putDay(int date, std::int64_t log, std::string_view bytes) = 0;
  // Calls f(date, log, bytes) for every row of a date in [from, to], in rising order of date
  // (date 0 holds the lines with no valid date).
  virtual void forEachDay(int from, int to,
                          const std::function<void(int, std::int64_t, std::string_view)>& f) = 0;
  // The same with the counts of each row alone (CountRecord::encodeDay of a record that keeps no
  // callsigns): what a question of no prefix and no busiest callsigns reads, a small part of
  // each row.
  virtual void forEachDayCounts(int from, int to,
                                const std::function<void(int, std::int64_t, std::string_view)>& f);
  // Deletes the rows of the dates in [1, date): keeps the lines with no valid date.
  virtual void forgetDaysBefore(int date) = 0;

  // The anchors of the held logs at a line of hash `hash`, and new ones; a store that keeps none
  // gives none (a log held inside another is then not known by itself).
  virtual std::vector<Anchor> anchors(std::uint64_t /*hash*/) { return {}; }
  virtual void putAnchors(const std::vector<Anchor>& /*anchors*/) {}

  // The latest connection line of each kind of one log on one date, as a stamp (latestStamp),
  // 0 for none; and those of every log on the dates in [from, to], in rising order of date. A
  // store that keeps none gives none.
  virtual std::array<std::int64_t, kKinds> latest(int /*date*/, std::int64_t /*log*/) { return {}; }
  virtual void putLatest(int /*date*/, std::int64_t /*log*/,
                         const std::array<std::int64_t, kKinds>& /*stamps*/) {}
  virtual void forEachLatest(
      int /*from*/, int /*to*/,
      const std::function<void(int, std::int64_t,
                               const std::array<std::int64_t, kKinds>&)>& /*f*/) {}

  // The latest connection line of each callsign field and direction of one log (the records of
  // encodeCallsignTotals, the stamp in place of the lines), and of every log; none kept, none
  // given (the latest line of a prefix is then not known).
  virtual std::optional<std::string> callsignLatest(std::int64_t /*log*/) { return std::nullopt; }
  virtual void putCallsignLatest(std::int64_t /*log*/, std::string_view /*bytes*/) {}
  virtual void forEachCallsignLatest(
      const std::function<void(std::int64_t, std::string_view)>& /*f*/) {}

  // The callsign totals of one log (encodeCallsignTotals), and of every log; a store that keeps
  // none gives none, and the questions that would read them read the dates instead.
  virtual std::optional<std::string> callsignTotals(std::int64_t /*log*/) { return std::nullopt; }
  virtual void putCallsignTotals(std::int64_t /*log*/, std::string_view /*bytes*/) {}
  virtual bool keepsCallsignTotals() const { return false; }
  virtual void forEachCallsignTotals(
      const std::function<void(std::int64_t, std::string_view)>& /*f*/) {}

  virtual StoreTotals totals() = 0;
  virtual void putTotals(const StoreTotals& totals) = 0;
  // When the store last changed, in seconds since the epoch (0 for never): for Last-Modified.
  virtual std::int64_t lastChange() = 0;

  // A consistent copy of the whole store into a new file `target`, while writers go on.
  virtual void backup(const std::string& target) = 0;
};

// The connection lines of each callsign field and direction of one log, all its dates together:
// what the busiest callsigns of a question of every date are told from, without the dates. By
// CallsignEntry key with hour slot 0 (the field and the direction).
using CallsignTotals = std::map<std::uint64_t, std::int64_t>;
std::string encodeCallsignTotals(const CallsignTotals& totals);
// Adds what `bytes` hold to `totals`; false for bytes that are no such totals.
bool decodeCallsignTotals(std::string_view bytes, CallsignTotals& totals);
// Calls f(entry) for each (field, direction) of `bytes`; false as decodeCallsignTotals.
bool forEachCallsignTotal(std::string_view bytes,
                          const std::function<void(const CallsignEntry&)>& f);
// The key of an entry's field and direction in the totals.
inline std::uint64_t totalKeyOf(const CallsignEntry& entry) {
  return entry.fieldPart() | (entry.outgoing() ? 1 : 0);
}

enum class StoreAccess {
  kReadWrite,  // made when missing (its directory too), brought up to this version
  kReadOnly,   // must exist; never written
};

// Opens the store at `path` (sqlite_store.cpp). Throws FatalError with "PATH: reason" for a
// file that is not a store, a store of a newer version, a damaged file, or one that cannot be
// opened as asked.
std::unique_ptr<Store> openStore(const std::string& path, StoreAccess access);

// The store used when none is named: $XDG_DATA_HOME/braxel/history.db, else
// $HOME/.local/share/braxel/history.db; empty when neither variable is set.
std::string defaultStorePath();

// Reads what the store holds of the dates in `window` (every date when it is not limited; the
// lines with no valid date only then): the counts of every date into the returned record
// (whose callsign part is then marked not kept), and the callsign entries of each date, one
// date at a time in rising order, to `callsigns` when given, so that memory holds one date's
// entries whatever the number of years. One consistent read.
CountRecord readRecord(Store& store, const DateWindow& window,
                       const std::function<void(const CountRecord::CallsignDay&)>& callsigns = {});

// The same as a scan's result for a question's classifier: the record, the records of the
// classifier's prefixes, and the callsign tally of the lines some of `selections` counts in
// the window when `tally`; what a report from the logs would have counted of the same lines.
ScanResult readScan(Store& store, const LineClassifier& classes,
                    const std::vector<Selection>& selections, const DateWindow& window, bool tally);

// The latest connection line that `selection` counts in `window`; none where it has none. For a
// prefix from each callsign's latest line: none also where one of them lies past the window's
// end (the store does not keep the latest line of a callsign before a date).
std::optional<StoreLineTime> latestOf(Store& store, const Selection& selection,
                                      const DateWindow& window);

// Inside a write: forgets a held log, its counts taken off the totals; and the counts of every
// date before `date` (yyyymmdd), the logs still held (so that they are not counted again).
void forgetHeldLog(Store& store, std::int64_t log);
void forgetDatesBefore(Store& store, int date);

}  // namespace braxel
