/*
 * Keeps each table of rows in one State value, so a write is undone by putting back a whole copy.
 * beginWrite takes that copy, the changing methods edit the live state at once, and commit or
 * rollback ends the write. Reads look at the live state, so they see changes that are not yet
 * committed. Each method that changes rows calls writing() first, which refuses a change outside a
 * write and marks the write as dirty.
 */
#include "support/memory_store.h"

#include "platform/errors.h"

namespace braxel::testing {

void MemoryStore::beginWrite() {
  if (readOnly_) throw FatalError(kErrAccessDenied, kLocStore, name_ + ": read-only");
  // The copy includes nextId and changed, so a rollback also gives back the ids handed out during
  // the write.
  before_ = state_;
  inWrite_ = true;
  dirty_ = false;
}

void MemoryStore::commit() {
  if (failNextCommit) {
    // The flag is cleared before the throw, so a retry can succeed. inWrite_ stays true, which
    // lets the caller's rollback still restore the copy.
    failNextCommit = false;
    throw FatalError(kErrDiskFull, kLocStore, name_ + ": the disk is full");
  }
  // The count goes up by one for a write with any change, however many rows it touched. A write
  // that changed nothing leaves it alone but still counts in commits.
  if (inWrite_ && dirty_) ++state_.changed;
  inWrite_ = false;
  ++commits;
}

void MemoryStore::rollback() {
  // With no write open this does nothing, so calling it after a successful commit neither undoes
  // that commit nor counts as a rollback.
  if (!inWrite_) return;
  state_ = before_;
  inWrite_ = false;
  ++rollbacks;
}

void MemoryStore::writing() {
  if (!inWrite_) throw FatalError(kErrInternal, kLocStore, name_ + ": a change outside a write");
  dirty_ = true;
}

std::vector<HeldLog> MemoryStore::logs() {
  std::vector<HeldLog> out;
  for (const auto& [id, log] : state_.logs) out.push_back(log);
  return out;
}

std::vector<std::uint64_t> MemoryStore::checkpoints(std::int64_t log) {
  const auto it = state_.checkpoints.find(log);
  return it == state_.checkpoints.end() ? std::vector<std::uint64_t>{} : it->second;
}

std::int64_t MemoryStore::putLog(const HeldLog& log) {
  writing();
  HeldLog row = log;
  // An id of 0 asks for a new row and takes the next id; any other id replaces the row held under
  // it.
  if (row.id == 0) row.id = state_.nextId++;
  state_.logs[row.id] = row;
  return row.id;
}

void MemoryStore::putCheckpoints(std::int64_t log, std::int64_t first,
                                 const std::vector<std::uint64_t>& hashes) {
  writing();
  std::vector<std::uint64_t>& points = state_.checkpoints[log];
  // Keeps the first `first` hashes and replaces all after them. With 5 held, first = 3 and 2 new
  // ones, hashes 0 to 2 stay and the total is 5 again. A `first` past the end fills the gap with
  // zeros.
  points.resize(static_cast<std::size_t>(first));
  points.insert(points.end(), hashes.begin(), hashes.end());
}

std::vector<std::uint64_t> MemoryStore::tail(std::int64_t log) {
  const auto it = state_.tails.find(log);
  return it == state_.tails.end() ? std::vector<std::uint64_t>{} : it->second;
}

void MemoryStore::putTail(std::int64_t log, const std::vector<std::uint64_t>& hashes) {
  writing();
  state_.tails[log] = hashes;
}

void MemoryStore::forgetLog(std::int64_t log) {
  writing();
  state_.logs.erase(log);
  state_.checkpoints.erase(log);
  state_.tails.erase(log);
  state_.callsignTotals.erase(log);
  state_.callsignLatest.erase(log);
  // Anchors are a plain list and the next two maps are keyed by (date, log), so none can be erased
  // by log id alone; each is scanned in full.
  std::erase_if(state_.anchors, [log](const Anchor& a) { return a.log == log; });
  std::erase_if(state_.latest, [log](const auto& row) { return row.first.second == log; });
  std::erase_if(state_.days, [log](const auto& row) { return row.first.second == log; });
}

std::optional<std::string> MemoryStore::day(int date, std::int64_t log) {
  const auto it = state_.days.find({date, log});
  if (it == state_.days.end()) return std::nullopt;
  return it->second;
}

void MemoryStore::putDay(int date, std::int64_t log, std::string_view bytes) {
  writing();
  state_.days[{date, log}] = std::string(bytes);
}

// Both ends are included, and rows come by date, then by log. f must not erase the row it is
// given, since the loop still stands on it.
void MemoryStore::forEachDay(int from, int to,
                             const std::function<void(int, std::int64_t, std::string_view)>& f) {
  for (const auto& [key, bytes] : state_.days) {
    if (key.first >= from && key.first <= to) f(key.first, key.second, bytes);
  }
}

void MemoryStore::forgetDaysBefore(int date) {
  writing();
  // Rows dated below 1 are kept whatever the limit: with date = 10, days 1 to 9 go, while 0 and 10
  // stay.
  std::erase_if(state_.days,
                [date](const auto& row) { return row.first.first >= 1 && row.first.first < date; });
  std::erase_if(state_.latest,
                [date](const auto& row) { return row.first.first >= 1 && row.first.first < date; });
}

std::array<std::int64_t, kKinds> MemoryStore::latest(int date, std::int64_t log) {
  const auto it = state_.latest.find({date, log});
  // A missing row reads as all zeros, the same as a stored row of zeros.
  return it == state_.latest.end() ? std::array<std::int64_t, kKinds>{} : it->second;
}

void MemoryStore::putLatest(int date, std::int64_t log,
                            const std::array<std::int64_t, kKinds>& stamps) {
  writing();
  state_.latest[{date, log}] = stamps;
}

void MemoryStore::forEachLatest(
    int from, int to,
    const std::function<void(int, std::int64_t, const std::array<std::int64_t, kKinds>&)>& f) {
  for (const auto& [key, stamps] : state_.latest) {
    if (key.first >= from && key.first <= to) f(key.first, key.second, stamps);
  }
}

std::optional<std::string> MemoryStore::callsignLatest(std::int64_t log) {
  const auto it = state_.callsignLatest.find(log);
  if (it == state_.callsignLatest.end()) return std::nullopt;
  return it->second;
}

void MemoryStore::putCallsignLatest(std::int64_t log, std::string_view bytes) {
  writing();
  state_.callsignLatest[log] = std::string(bytes);
}

void MemoryStore::forEachCallsignLatest(
    const std::function<void(std::int64_t, std::string_view)>& f) {
  for (const auto& [log, bytes] : state_.callsignLatest) f(log, bytes);
}

std::vector<Anchor> MemoryStore::anchors(std::uint64_t hash) {
  std::vector<Anchor> out;
  for (const Anchor& a : state_.anchors) {
    if (a.hash == hash) out.push_back(a);
  }
  return out;
}

void MemoryStore::putAnchors(const std::vector<Anchor>& anchors) {
  writing();
  // Appends without looking for duplicates, so anchors() can return several for one hash, in the
  // order they were put.
  state_.anchors.insert(state_.anchors.end(), anchors.begin(), anchors.end());
}

std::optional<std::string> MemoryStore::callsignTotals(std::int64_t log) {
  const auto it = state_.callsignTotals.find(log);
  if (it == state_.callsignTotals.end()) return std::nullopt;
  return it->second;
}

void MemoryStore::putCallsignTotals(std::int64_t log, std::string_view bytes) {
  writing();
  state_.callsignTotals[log] = std::string(bytes);
}

void MemoryStore::forEachCallsignTotals(
    const std::function<void(std::int64_t, std::string_view)>& f) {
  for (const auto& [log, bytes] : state_.callsignTotals) f(log, bytes);
}

void MemoryStore::putTotals(const StoreTotals& totals) {
  writing();
  state_.totals = totals;
}

void MemoryStore::backup(const std::string& target) {
  if (backups.count(target) != 0) {
    throw FatalError(kErrAccessDenied, kLocStore, target + ": already there");
  }
  // Only the logs are copied, including changes not yet committed. The copy lies outside State, so
  // a rollback does not remove it.
  backups[target] = logs();
}

}  // namespace braxel::testing
