// The store of history kept in memory, for the tests of what is built on a store: the same
// rows and the same transactions (a write sees what it wrote, a rollback undoes it), no file.
#ifndef BRAXEL_TESTS_SUPPORT_MEMORY_STORE_H_
#define BRAXEL_TESTS_SUPPORT_MEMORY_STORE_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/store.h"

namespace braxel::testing {

class MemoryStore : public Store {
 public:
  explicit MemoryStore(std::string name = "memory.db", bool readOnly = false)
      : name_(std::move(name)), readOnly_(readOnly) {}

  // What happened, for the tests to look at.
  int commits = 0;
  int rollbacks = 0;
  // The next commit fails (as a full disk would), and the write is rolled back.
  bool failNextCommit = false;

  const std::string& path() const override { return name_; }
  bool readOnly() const override { return readOnly_; }
  void beginWrite() override;
  void commit() override;
  void rollback() override;
  void beginRead() override {}
  void endRead() override {}

  std::vector<HeldLog> logs() override;
  std::vector<std::uint64_t> checkpoints(std::int64_t log) override;
  std::int64_t putLog(const HeldLog& log) override;
  void putCheckpoints(std::int64_t log, std::int64_t first,
                      const std::vector<std::uint64_t>& hashes) override;
  std::vector<std::uint64_t> tail(std::int64_t log) override;
  void putTail(std::int64_t log, const std::vector<std::uint64_t>& hashes) override;
  void forgetLog(std::int64_t log) override;
  std::optional<std::string> day(int date, std::int64_t log) override;
  void putDay(int date, std::int64_t log, std::string_view bytes) override;
  void forEachDay(int from, int to,
                  const std::function<void(int, std::int64_t, std::string_view)>& f) override;
  void forgetDaysBefore(int date) override;
  std::array<std::int64_t, kKinds> latest(int date, std::int64_t log) override;
  void putLatest(int date, std::int64_t log,
                 const std::array<std::int64_t, kKinds>& stamps) override;
  void forEachLatest(
      int from, int to,
      const std::function<void(int, std::int64_t, const std::array<std::int64_t, kKinds>&)>& f)
      override;
  std::optional<std::string> callsignLatest(std::int64_t log) override;
  void putCallsignLatest(std::int64_t log, std::string_view bytes) override;
  void forEachCallsignLatest(const std::function<void(std::int64_t, std::string_view)>& f) override;
  std::vector<Anchor> anchors(std::uint64_t hash) override;
  void putAnchors(const std::vector<Anchor>& anchors) override;
  std::optional<std::string> callsignTotals(std::int64_t log) override;
  void putCallsignTotals(std::int64_t log, std::string_view bytes) override;
  bool keepsCallsignTotals() const override { return true; }
  void forEachCallsignTotals(const std::function<void(std::int64_t, std::string_view)>& f) override;
  StoreTotals totals() override { return state_.totals; }
  void putTotals(const StoreTotals& totals) override;
  std::int64_t lastChange() override { return state_.changed; }
  void backup(const std::string& target) override;

  // The copies backup() made, by name: the logs each held.
  std::map<std::string, std::vector<HeldLog>> backups;

 private:
  struct State {
    std::map<std::int64_t, HeldLog> logs;
    std::map<std::int64_t, std::vector<std::uint64_t>> checkpoints;
    std::map<std::int64_t, std::vector<std::uint64_t>> tails;
    std::map<std::pair<int, std::int64_t>, std::string> days;
    std::map<std::int64_t, std::string> callsignTotals;
    std::map<std::int64_t, std::string> callsignLatest;
    std::vector<Anchor> anchors;
    std::map<std::pair<int, std::int64_t>, std::array<std::int64_t, kKinds>> latest;
    StoreTotals totals;
    std::int64_t nextId = 1;
    std::int64_t changed = 0;
  };
  void writing();

  std::string name_;
  bool readOnly_;
  State state_;
  State before_;
  bool inWrite_ = false;
  bool dirty_ = false;
};

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_MEMORY_STORE_H_
