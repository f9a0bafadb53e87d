/*
 * Answers questions from a store's rows and keeps its running totals in step when history is
 * forgotten, through the Store interface alone. readScan builds a report's result on readRecord,
 * which adds up the rows date by date and hands each date's callsign entries to a callback; where
 * the logs' callsign totals are enough, it reads those in place of the entries. The forget
 * functions change several kinds of rows, so they need a write already begun by the caller.
 */
#include "store/store.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "analysis/record_answers.h"
#include "platform/errors.h"

namespace braxel {

void Store::forEachDayCounts(int from, int to,
                             const std::function<void(int, std::int64_t, std::string_view)>& f) {
  // Whole rows hold the counts as well, so a reader of counts must also accept rows that carry
  // callsign entries.
  forEachDay(from, to, f);
}

std::string encodeCallsignTotals(const CallsignTotals& totals) {
  std::string out;
  out.reserve(totals.size() * 16);
  // A record is 16 bytes, the key and then the lines, each as it lies in memory. The map gives the
  // keys in rising order, so equal totals encode to equal bytes.
  for (const auto& [key, lines] : totals) {
    char bytes[16];
    std::memcpy(bytes, &key, 8);
    std::memcpy(bytes + 8, &lines, 8);
    out.append(bytes, 16);
  }
  return out;
}

bool forEachCallsignTotal(std::string_view bytes,
                          const std::function<void(const CallsignEntry&)>& f) {
  if (bytes.size() % 16 != 0) return false;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    CallsignEntry entry;
    std::memcpy(&entry.key, bytes.data() + at, 8);
    std::memcpy(&entry.lines, bytes.data() + at + 8, 8);
    // A bad record ends the walk after f has had the ones before it, so a caller that must not
    // keep half of them collects them aside first.
    if ((entry.key & CallsignEntry::kMark) == 0 || entry.lines < 0) return false;
    f(entry);
  }
  return true;
}

bool decodeCallsignTotals(std::string_view bytes, CallsignTotals& totals) {
  // Read aside, so that bad bytes leave the caller's totals as they were.
  CallsignTotals read;
  if (!forEachCallsignTotal(bytes, [&](const CallsignEntry& e) { read[e.key] += e.lines; })) {
    return false;
  }
  for (const auto& [key, lines] : read) totals[key] += lines;
  return true;
}

std::string defaultStorePath() {
  // The data directory of the base directory rules: an absolute XDG_DATA_HOME, else the default
  // under the home directory.
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/braxel/history.db";
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset; otherwise the path would start at the root directory.
  if (home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.local/share/braxel/history.db";
  }
  return {};
}

namespace {

// Ends a read of the store however the reader leaves.
class ReadHeld {
 public:
  explicit ReadHeld(Store& store) : store_(store) { store_.beginRead(); }
  ~ReadHeld() {
    // An exception that leaves a destructor ends the program.
    try {
      store_.endRead();
    } catch (...) {
      // A read that ends has changed nothing.
    }
  }
  ReadHeld(const ReadHeld&) = delete;
  ReadHeld& operator=(const ReadHeld&) = delete;

 private:
  Store& store_;
};

}  // namespace

CountRecord readRecord(Store& store, const DateWindow& window,
                       const std::function<void(const CountRecord::CallsignDay&)>& callsigns) {
  CountRecord record;
  record.markCallsignsNotKept();
  // Date 0 holds the lines with no valid date, so a limited window starts at 1 at the lowest.
  const int from = window.limited ? std::max(window.from, 1) : 0;
  const int to = window.limited ? window.to : 99991231;
  // The rows of one date (one a log) are added up in a record of that date alone, which goes
  // to the whole record and the callsigns once the next date comes.
  CountRecord date;
  // Date 0 is a real key, so -1 stands for no row yet.
  int current = -1;
  const auto finish = [&]() {
    if (current < 0) return;
    if (const DayCounts* counts = date.find(current)) record.countsOf(current).add(*counts);
    if (callsigns) {
      for (const CountRecord::CallsignDay& day : date.callsignDays()) callsigns(day);
    }
    date = CountRecord{};
  };
  ReadHeld held(store);
  const auto row = [&](int key, std::int64_t, std::string_view bytes) {
    // Relies on the rising order of dates: two logs' rows of 19900102 come together, and the first
    // row of a later date passes their sum on.
    if (key != current) {
      finish();
      current = key;
    }
    std::string why;
    if (!date.decodeDay(key, bytes, &why)) {
      throw FatalError(kErrDeviceIo, kLocStore,
                       store.path() + ": a damaged store (the counts of " + std::to_string(key) +
                           ": " + why + ")");
    }
  };
  if (callsigns) {
    store.forEachDay(from, to, row);
  } else {
    store.forEachDayCounts(from, to, row);
  }
  // No later row comes to close the last date; with no rows at all this does nothing.
  finish();
  return record;
}

ScanResult readScan(Store& store, const LineClassifier& classes,
                    const std::vector<Selection>& selections, const DateWindow& window,
                    bool tally) {
  ScanResult scan;
  const std::vector<std::string>& prefixes = classes.prefixes();
  scan.prefixes.resize(prefixes.size());
  for (CountRecord& prefix : scan.prefixes) prefix.markCallsignsNotKept();
  // Which callsign entries a selection takes: those of its kinds, and of a prefix its own.
  struct Taker {
    unsigned kinds;
    const std::string* prefix;
  };
  std::vector<Taker> takers;
  for (const Selection& s : selections) {
    takers.push_back({kindsOf(s), s.calls == CallsignSet::kPrefix ? &s.prefix : nullptr});
  }
  const auto onDate = [&](const CountRecord::CallsignDay& day) {
    for (const CallsignEntry& entry : day.entries) {
      // An entry counts for each prefix it begins with, so G4ABC goes to both G4 and G4A when both
      // are asked.
      for (std::size_t p = 0; p < prefixes.size(); ++p) {
        if (!entry.beginsWith(prefixes[p])) continue;
        DayCounts& counts = scan.prefixes[p].countsOf(day.date);
        counts.add(entry.hourSlot(), entry.kind(), entry.lines);
        counts.addLinesRead(entry.lines);
      }
    }
    if (tally && window.admits(day.date)) {
      for (const CallsignEntry& entry : day.entries) {
        for (const Taker& taker : takers) {
          // Bit k of kinds stands for kind k: with kinds 5 (binary 101), kinds 0 and 2 pass and
          // kind 1 does not.
          if (!(taker.kinds >> entry.kind() & 1)) continue;
          if (taker.prefix && !entry.beginsWith(*taker.prefix)) continue;
          scan.callsigns.add(entry.field(), entry.lines);
          // One taker is enough: a line that several selections count is tallied once.
          break;
        }
      }
    }
  };
  // The busiest callsigns of every date, with no prefix asked, from the logs' totals.
  const bool fromTotals =
      tally && prefixes.empty() && !window.limited && store.keepsCallsignTotals();
  if (fromTotals) {
    // Keeps the counts and the callsign totals to one state of the store. readRecord begins a read
    // of its own inside this one, so a store's beginRead() and endRead() must nest.
    ReadHeld held(store);
    scan.record = readRecord(store, window);
    store.forEachCallsignTotals([&](std::int64_t, std::string_view bytes) {
      const bool ok = forEachCallsignTotal(bytes, [&](const CallsignEntry& entry) {
        for (const Taker& taker : takers) {
          if (!(taker.kinds >> entry.kind() & 1)) continue;
          scan.callsigns.add(entry.field(), entry.lines);
          break;
        }
      });
      if (!ok)
        throw FatalError(kErrDeviceIo, kLocStore,
                         store.path() + ": a damaged store (callsign totals)");
    });
    return scan;
  }
  const bool needEntries = !prefixes.empty() || tally;
  scan.record = readRecord(
      store, window,
      needEntries ? std::function<void(const CountRecord::CallsignDay&)>(onDate) : nullptr);
  return scan;
}

namespace {

// Takes the counts of the rows that `which` picks off the store's totals.
void takeOffTotals(Store& store, int from, int to,
                   const std::function<bool(std::int64_t log)>& which) {
  StoreTotals totals = store.totals();
  store.forEachDay(from, to, [&](int date, std::int64_t log, std::string_view bytes) {
    if (!which(log)) return;
    CountRecord record;
    if (!record.decodeDay(date, bytes)) return;
    const DayCounts* day = record.find(date);
    if (!day) return;
    std::int64_t connections = 0;
    const std::array<std::int64_t, kKinds> kinds = day->kindTotals();
    for (int k = 0; k < kKinds; ++k) {
      totals.connections[k] -= kinds[k];
      connections += kinds[k];
    }
    totals.linesRead -= day->linesRead();
    // Lines that are no connection are the rest: a day of 5 lines read with 2 connections takes 5
    // off linesRead and 3 off here.
    totals.noConnectionLines -= day->linesRead() - connections;
  });
  store.putTotals(totals);
}

}  // namespace

void forgetHeldLog(Store& store, std::int64_t log) {
  // Must come before forgetLog, which deletes the rows that these counts are read from.
  takeOffTotals(store, 0, 99991231, [log](std::int64_t of) { return of == log; });
  store.forgetLog(log);
}

void forgetDatesBefore(Store& store, int date) {
  // The same dates as forgetDaysBefore deletes. The bound need not be a calendar date: for
  // 19900101 it is 19900100, still above 19891231.
  takeOffTotals(store, 1, date - 1, [](std::int64_t) { return true; });
  store.forgetDaysBefore(date);
  if (!store.keepsCallsignTotals()) return;
  // Each log's callsign totals made again from the dates it keeps.
  std::map<std::int64_t, CallsignTotals> totals;
  // Gives every held log an entry, so that one left with no rows has its old totals replaced by
  // empty ones.
  for (const HeldLog& log : store.logs()) totals[log.id];
  store.forEachDay(0, 99991231, [&](int day, std::int64_t log, std::string_view bytes) {
    CountRecord record;
    if (!record.decodeDay(day, bytes)) return;
    CallsignTotals& of = totals[log];
    for (const CountRecord::CallsignDay& d : record.callsignDays()) {
      // The key leaves out the hour: 2 lines in slot 3 and 4 in slot 7 of one callsign and
      // direction make 6.
      for (const CallsignEntry& entry : d.entries) of[totalKeyOf(entry)] += entry.lines;
    }
  });
  for (const auto& [log, of] : totals) store.putCallsignTotals(log, encodeCallsignTotals(of));
}

}  // namespace braxel
