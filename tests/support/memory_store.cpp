#include "support/memory_store.h"

#include "platform/errors.h"

namespace braxel::testing {

void MemoryStore::beginWrite() {
  if (readOnly_) throw FatalError(kErrAccessDenied, kLocStore, name_ + ": read-only");
  before_ = state_;
  inWrite_ = true;
  dirty_ = false;
}

void MemoryStore::commit() {
  if (failNextCommit) {
    failNextCommit = false;
    throw FatalError(kErrDiskFull, kLocStore, name_ + ": the disk is full");
  }
  if (inWrite_ && dirty_) ++state_.changed;
  inWrite_ = false;
  ++commits;
}

void MemoryStore::rollback() {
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
  if (row.id == 0) row.id = state_.nextId++;
  state_.logs[row.id] = row;
  return row.id;
}

void MemoryStore::putCheckpoints(std::int64_t log, std::int64_t first,
                                 const std::vector<std::uint64_t>& hashes) {
  writing();
  std::vector<std::uint64_t>& points = state_.checkpoints[log];
  points.resize(static_cast<std::size_t>(first));
  points.insert(points.end(), hashes.begin(), hashes.end());
}

void MemoryStore::forgetLog(std::int64_t log) {
  writing();
  state_.logs.erase(log);
  state_.checkpoints.erase(log);
  state_.callsignTotals.erase(log);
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

void MemoryStore::forEachDay(int from, int to,
                             const std::function<void(int, std::int64_t, std::string_view)>& f) {
  for (const auto& [key, bytes] : state_.days) {
    if (key.first >= from && key.first <= to) f(key.first, key.second, bytes);
  }
}

void MemoryStore::forgetDaysBefore(int date) {
  writing();
  std::erase_if(state_.days,
                [date](const auto& row) { return row.first.first >= 1 && row.first.first < date; });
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
  backups[target] = logs();
}

}  // namespace braxel::testing
