#include "store/log_ingest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "analysis/log_scan.h"
#include "platform/break_flag.h"
#include "platform/errors.h"
#include "store/log_identity.h"

namespace braxel {

namespace {

// The bytes the fast path compares: the first ones of a log and those just before where it
// was read to.
constexpr std::int64_t kSampleBytes = 4096;
// The new lines are counted a stretch of bytes at a time, and the counts of what was counted
// go to the store's rows once they hold this many callsign entries, so that memory stays
// bounded whatever the log.
constexpr std::int64_t kCountBytes = 8 << 20;
constexpr std::size_t kFlushEntries = 256 * 1024;

// At most `size` bytes of another file, from where it stands.
class Limited : public InputFile {
 public:
  Limited(InputFile& file, std::int64_t size) : file_(file), left_(size) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (left_ <= 0) return 0;
    const std::size_t n =
        file_.read(buffer, std::min<std::size_t>(size, static_cast<std::size_t>(left_)));
    left_ -= static_cast<std::int64_t>(n);
    return n;
  }

 private:
  InputFile& file_;
  std::int64_t left_;
};

// The log's bytes in stretches at rising offsets: ranges of a regular file, or the one stream
// of anything else read on (and skipped) to each.
class Stretches {
 public:
  Stretches(LogSource& source, bool ranges) : source_(source), ranges_(ranges) {
    if (!ranges_) stream_ = source_.stream();
  }
  std::unique_ptr<InputFile> at(std::int64_t begin, std::int64_t size) {
    if (ranges_) return source_.range(begin, size);
    char scratch[1 << 14];
    while (position_ < begin) {
      const std::size_t n = stream_->read(scratch, static_cast<std::size_t>(std::min<std::int64_t>(
                                                       sizeof scratch, begin - position_)));
      if (n == 0)
        throw FatalError(kErrDeviceIo, kLocLogStream,
                         source_.name() + ": " + std::string(kCutShort));
      position_ += static_cast<std::int64_t>(n);
    }
    position_ = begin + size;
    return std::make_unique<Limited>(*stream_, size);
  }

 private:
  LogSource& source_;
  bool ranges_;
  std::unique_ptr<InputFile> stream_;
  std::int64_t position_ = 0;
};

// A copy of a stream that cannot be read twice (standard input, a pipe) in a file of its own,
// removed once the ingest is done.
class Spool {
 public:
  Spool(FileSystem& files, const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/braxel-ingest-XXXXXX";
    const int fd = ::mkstemp(path_.data());
    if (fd < 0) throwFileError(errno, path_, kLocLogStream);
    std::unique_ptr<LogSource> in = files.openLog(name);
    std::unique_ptr<InputFile> stream = in->stream();
    auto buffer = std::make_unique<char[]>(1 << 20);
    for (;;) {
      if (breakRequested()) {
        ::close(fd);
        ::unlink(path_.c_str());
        throw ProgramEnd{};
      }
      const std::size_t n = stream->read(buffer.get(), 1 << 20);
      if (n == 0) break;
      std::size_t done = 0;
      while (done < n) {
        const ssize_t w = ::write(fd, buffer.get() + done, n - done);
        if (w < 0) {
          const int err = errno;
          ::close(fd);
          ::unlink(path_.c_str());
          throwFileError(err, path_, kLocLogStream);
        }
        done += static_cast<std::size_t>(w);
      }
    }
    ::close(fd);
  }
  ~Spool() { ::unlink(path_.c_str()); }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::uint64_t sampleOf(LogSource& source, std::int64_t from, std::int64_t size) {
  if (size <= 0) return 0;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::unique_ptr<InputFile> in = source.range(from, size);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t n = in->read(bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytesHash(bytes);
}

// Adds the counts of `record` to the rows of log `log`, and to the totals.
void flushRecord(Store& store, std::int64_t log, const CountRecord& record, StoreTotals& totals,
                 HeldLog& row) {
  if (store.keepsCallsignTotals() && !record.callsignDays().empty()) {
    CallsignTotals callsigns;
    if (std::optional<std::string> held = store.callsignTotals(log)) {
      if (!decodeCallsignTotals(*held, callsigns)) {
        throw FatalError(kErrDeviceIo, kLocStore,
                         store.path() + ": a damaged store (callsign totals)");
      }
    }
    // Summed apart first: the entries are many, their callsigns few.
    std::unordered_map<std::uint64_t, std::int64_t> added;
    for (const CountRecord::CallsignDay& day : record.callsignDays()) {
      for (const CallsignEntry& entry : day.entries) added[totalKeyOf(entry)] += entry.lines;
    }
    for (const auto& [key, lines] : added) callsigns[key] += lines;
    store.putCallsignTotals(log, encodeCallsignTotals(callsigns));
  }
  for (const CountRecord::Day& day : record.days()) {
    std::string bytes = record.encodeDay(day.date);
    if (std::optional<std::string> held = store.day(day.date, log)) {
      CountRecord both;
      std::string why;
      if (!both.decodeDay(day.date, *held, &why)) {
        throw FatalError(kErrDeviceIo, kLocStore, store.path() + ": a damaged store (" + why + ")");
      }
      both.decodeDay(day.date, bytes);
      bytes = both.encodeDay(day.date);
    }
    store.putDay(day.date, log, bytes);
    const std::array<std::int64_t, kKinds> kinds = day.counts.kindTotals();
    std::int64_t connections = 0;
    for (int k = 0; k < kKinds; ++k) {
      totals.connections[k] += kinds[k];
      connections += kinds[k];
    }
    totals.linesRead += day.counts.linesRead();
    totals.noConnectionLines += day.counts.linesRead() - connections;
    if (day.date != 0 && day.counts.linesRead() > 0) {
      if (row.firstDate == 0 || day.date < row.firstDate) row.firstDate = day.date;
      row.lastDate = std::max(row.lastDate, day.date);
    }
  }
}

// What lets the next ingest of a held log's file read on from where this one stopped, given
// up: that file is then read from its start and matched line by line.
void forgetFastPath(HeldLog& row) {
  row.device = 0;
  row.inode = 0;
  row.offset = 0;
  row.headSample = 0;
  row.tailSample = 0;
  row.afterCr = false;
  row.ended = false;
}

// A file is read on by the one log it ends with: another held log read from it before (the
// file cut and written anew, as by copy and truncate, or deleted and its number given to a new
// file) has no fast path there any more, so that what the store holds of the file is that of
// the log in it now.
void letOthersGoOfFile(std::vector<LogMatcher::Log>& logs, std::size_t keeper,
                       const FileIdentity& identity) {
  for (std::size_t i = 0; i < logs.size(); ++i) {
    HeldLog& row = logs[i].row;
    if (i == keeper || row.device != identity.device || row.inode != identity.inode) continue;
    forgetFastPath(row);
    logs[i].touched = true;
  }
}

// Rolls the store's transaction back unless it was committed.
class Transaction {
 public:
  Transaction(Store& store, bool write) : store_(store), write_(write) {
    if (write_) {
      store_.beginWrite();
    } else {
      store_.beginRead();
    }
  }
  ~Transaction() {
    if (open_) {
      if (write_) {
        store_.rollback();
      } else {
        try {
          store_.endRead();
        } catch (...) {
        }
      }
    }
  }
  void commit() {
    if (write_) store_.commit();
    open_ = false;
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Store& store_;
  bool write_;
  bool open_ = true;
};

// The log's tail after the new lines: the held one and the new lines' chains, or theirs alone
// where the log is new or passed a checkpoint; none where the held one was not kept.
void putTail(Store& store, const LogMatcher::Log& log, const std::vector<HeldLog>& held) {
  if (log.tailFromStart) {
    store.putTail(log.row.id, log.newTail);
    return;
  }
  if (log.newTail.empty()) return;
  std::vector<std::uint64_t> tail = store.tail(log.row.id);
  const auto before = std::find_if(held.begin(), held.end(),
                                   [&](const HeldLog& row) { return row.id == log.row.id; });
  const std::int64_t kept = before == held.end() ? -1 : before->lines % kCheckpointLines;
  if (static_cast<std::int64_t>(tail.size()) != kept) {
    tail.clear();  // a tail not kept stays so until the next checkpoint
  } else {
    tail.insert(tail.end(), log.newTail.begin(), log.newTail.end());
  }
  store.putTail(log.row.id, tail);
}

// `open` gives the log from its start, each time anew.
using OpenLog = std::function<std::unique_ptr<LogSource>()>;

IngestResult ingestOnce(Store& store, const OpenLog& open, const std::string& name, bool spooled,
                        const IngestOptions& options) {
  std::unique_ptr<LogSource> source = open();
  const std::int64_t size = source->size();
  const bool regular = size >= 0;
  // A regular file may grow: its last line without an end waits for it. Anything else is
  // read to its end once.
  const bool finished = !regular || spooled;
  const FileIdentity identity = source->identity();
  if (regular && !source->prepareRanges(RangeReading{true, 4 << 20})) {
    source->prepareRanges(RangeReading{false, 0});
  }

  Transaction transaction(store, !options.dryRun);
  if (options.replacing != 0 && !options.dryRun) forgetHeldLog(store, options.replacing);
  std::vector<HeldLog> held = store.logs();
  if (options.replacing != 0 && options.dryRun) {
    std::erase_if(held, [&](const HeldLog& log) { return log.id == options.replacing; });
  }

  // The fast path: the same file, its sampled bytes as they were, read on from where it was.
  std::int64_t start = 0;
  bool afterCr = false;
  std::int64_t resumed = -1;
  if (regular && !spooled && identity.inode != 0) {
    for (std::size_t i = 0; i < held.size(); ++i) {
      const HeldLog& log = held[i];
      if (log.device != identity.device || log.inode != identity.inode) continue;
      if (log.offset > size) continue;
      const std::int64_t head = std::min(kSampleBytes, log.offset);
      if (sampleOf(*source, 0, head) != log.headSample) continue;
      if (sampleOf(*source, log.offset - head, head) != log.tailSample) continue;
      resumed = static_cast<std::int64_t>(i);
      start = log.offset;
      afterCr = log.afterCr;
      break;
    }
  }
  const std::int64_t heldBefore = resumed >= 0
                                      ? held[static_cast<std::size_t>(resumed)].bannerLines +
                                            held[static_cast<std::size_t>(resumed)].lines
                                      : 0;
  LogMatcher matcher(
      held, [&store](std::int64_t id) { return store.checkpoints(id); },
      [&store](std::uint64_t hash) { return store.anchors(hash); },
      [&store](std::int64_t id) { return store.tail(id); });
  // The anchors go to the store as they come (in a dry run, nowhere), the logs they are of
  // made in the store as soon as one of theirs comes.
  std::map<std::size_t, std::int64_t> ids;
  matcher.onAnchors([&](std::vector<Anchor>& anchors) {
    if (options.dryRun) return;
    for (Anchor& anchor : anchors) {
      const auto index = static_cast<std::size_t>(anchor.log);
      auto it = ids.find(index);
      if (it == ids.end()) {
        HeldLog row = matcher.logs()[index].row;
        if (row.id == 0) row.id = store.putLog(row);
        it = ids.emplace(index, row.id).first;
      }
      anchor.log = it->second;
    }
    std::sort(anchors.begin(), anchors.end(),
              [](const Anchor& a, const Anchor& b) { return a.hash < b.hash; });
    store.putAnchors(anchors);
  });
  SplitEnd split{start, afterCr, false};
  if (resumed >= 0) {
    matcher.resume(static_cast<std::size_t>(resumed));
    if (held[static_cast<std::size_t>(resumed)].ended) split.ctrlZ = true;
  }
  if (!split.ctrlZ && (!regular || start < size)) {
    std::unique_ptr<InputFile> in = regular ? source->range(start, size - start) : source->stream();
    split = splitLines(*in, start, afterCr, finished, matcher);
  }
  matcher.finish(finished);
  matcher.flushAnchors();
  if (breakRequested()) throw ProgramEnd{};

  IngestResult result;
  result.heldLines = heldBefore + matcher.heldLineCount();
  result.newLines = matcher.newLineCount();
  if (matcher.changed()) {
    result.outcome = IngestResult::Outcome::kChanged;
    result.heldAs = held[matcher.changedFrom()].name;
    result.heldId = held[matcher.changedFrom()].id;
    result.newLines = 0;
    return result;
  }
  if (options.dryRun) return result;

  // The new lines counted, a stretch at a time, into the rows of the log each goes to.
  std::vector<LogMatcher::Log> logs = matcher.logs();
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  for (std::size_t i = 0; i < logs.size(); ++i) {
    LogMatcher::Log& log = logs[i];
    if (!log.touched) continue;
    if (log.row.id == 0) {
      log.row.name = name;
      // Made already where an anchor of it came.
      if (const auto made = ids.find(i); made != ids.end()) log.row.id = made->second;
    }
    log.row.changed = now;
    log.row.id = store.putLog(log.row);
  }
  StoreTotals totals = store.totals();
  if (!matcher.newLines().empty()) {
    // A stream read a second time: opened again, and the same file.
    std::unique_ptr<LogSource> again;
    LogSource* reading = source.get();
    if (!regular) {
      again = open();
      if (again->identity() != identity) {
        throw FatalError(kErrDeviceIo, kLocLogStream,
                         name + ": replaced by another file while it was read");
      }
      reading = again.get();
    }
    Stretches stretches(*reading, regular);
    const LineClassifier classes({});
    ScanOptions scan;
    scan.lineEnds = LineEnds::kAny;
    scan.callsignEntries = true;
    CountRecord pending;
    std::size_t pendingLog = matcher.newLines().front().log;
    const auto flush = [&]() {
      LogMatcher::Log& log = logs[pendingLog];
      flushRecord(store, log.row.id, pending, totals, log.row);
      pending = CountRecord{};
    };
    for (const NewLines& lines : matcher.newLines()) {
      if (lines.log != pendingLog) {
        flush();
        pendingLog = lines.log;
      }
      ReadPosition position;
      for (std::int64_t at = lines.begin; at < lines.end; at += kCountBytes) {
        if (breakRequested()) throw ProgramEnd{};
        const std::int64_t part = std::min(kCountBytes, lines.end - at);
        std::unique_ptr<InputFile> in = stretches.at(at, part);
        ScanResult counted = scanOn(*in, classes, scan, position);
        if (at + part >= lines.end) addScan(counted, finishScan(classes, scan, position));
        if (counted.record.callsigns() != CountRecord::Callsigns::kComplete) {
          throw FatalError(kErrInternal, kLocLogStream,
                           name + ": more callsign entries in a stretch than the store keeps");
        }
        pending.add(counted.record);
        if (pending.callsignEntryCount() >= kFlushEntries) flush();
      }
    }
    flush();
  }
  if (regular) source->checkWhole();
  // The latest line of each callsign: merged into each log's, or where there were too many to
  // keep, none of the logs the stream took new lines to keeps them.
  const auto& latestOf = matcher.latestByCallsign();
  for (std::size_t i = 0; i < logs.size(); ++i) {
    if (!logs[i].touched || logs[i].row.id == 0) continue;
    const auto mine = latestOf.find(i);
    if (!matcher.callsignsLatestKept()) {
      store.putCallsignLatest(logs[i].row.id, "x");  // no such records: not kept
      continue;
    }
    CallsignTotals merged;
    if (std::optional<std::string> held = store.callsignLatest(logs[i].row.id)) {
      if (!forEachCallsignTotal(*held, [&](const CallsignEntry& e) { merged[e.key] = e.lines; })) {
        continue;  // not kept before: stays so
      }
    }
    if (mine != latestOf.end()) {
      for (const auto& [key, stamp] : mine->second) merged[key] = std::max(merged[key], stamp);
    }
    store.putCallsignLatest(logs[i].row.id, encodeCallsignTotals(merged));
  }
  // The latest line of each kind, date by date.
  for (const auto& [at, stamps] : matcher.latestByDate()) {
    const std::int64_t id = logs[at.first].row.id;
    std::array<std::int64_t, kKinds> merged = store.latest(at.second, id);
    for (int k = 0; k < kKinds; ++k) merged[k] = std::max(merged[k], stamps[k]);
    store.putLatest(at.second, id, merged);
  }
  if (matcher.latestDate() > totals.latestDate ||
      (matcher.latestDate() == totals.latestDate && matcher.latestTime() > totals.latestTime)) {
    totals.latestDate = matcher.latestDate();
    totals.latestTime = matcher.latestTime();
  }
  // The fast path of the file, when it is one log from its start.
  const std::int64_t whole = matcher.endLog();
  if (regular && !spooled && whole >= 0) {
    LogMatcher::Log& log = logs[static_cast<std::size_t>(whole)];
    HeldLog row = log.row;
    row.device = identity.device;
    row.inode = identity.inode;
    row.offset = split.offset;
    const std::int64_t head = std::min(kSampleBytes, split.offset);
    row.headSample = sampleOf(*source, 0, head);
    row.tailSample = sampleOf(*source, split.offset - head, head);
    row.afterCr = split.afterCr;
    row.ended = split.ctrlZ;
    row.name = name;
    // A read that found nothing new changes nothing, so the store's time of change stays.
    if (row != log.row) {
      if (!log.touched) row.changed = now;
      log.row = row;
      log.touched = true;
      if (log.row.id == 0) log.row.id = store.putLog(log.row);
    }
    letOthersGoOfFile(logs, static_cast<std::size_t>(whole), identity);
  }
  // A held log's offset and its lines move together: one that took lines from this stream but
  // was not read on to the offset of its last one (the stream went on to other logs) keeps no
  // offset, else the next ingest of its file would take the lines after the offset again.
  for (std::size_t i = 0; i < held.size() && i < logs.size(); ++i) {
    HeldLog& row = logs[i].row;
    if (static_cast<std::int64_t>(i) == whole || row.device == 0) continue;
    if (row.lines == held[i].lines && row.bannerLines == held[i].bannerLines) continue;
    forgetFastPath(row);
  }
  bool changedAny = false;
  for (LogMatcher::Log& log : logs) {
    if (!log.touched) continue;
    changedAny = true;
    store.putLog(log.row);
    if (!log.newCheckpoints.empty()) {
      store.putCheckpoints(log.row.id, log.firstNewCheckpoint, log.newCheckpoints);
    }
    for (Anchor& anchor : log.newAnchors) anchor.log = log.row.id;
    store.putAnchors(log.newAnchors);
    putTail(store, log, held);
  }
  if (changedAny) store.putTotals(totals);
  transaction.commit();
  return result;
}

IngestResult ingestRetried(Store& store, const OpenLog& open, const std::string& name, bool spooled,
                           const IngestOptions& options) {
  for (int attempt = 1;; ++attempt) {
    try {
      return ingestOnce(store, open, name, spooled, options);
    } catch (const FatalError& error) {
      // A log cut short while it was read is read again, from the store as it was.
      const bool cut = error.detail().find(kCutShort) != std::string::npos;
      if (!cut || attempt >= options.attempts) throw;
    }
  }
}

}  // namespace

std::string changedLogText(const IngestResult& result) {
  return "differs from the held log " + result.heldAs +
         " inside the lines already held: nothing of it counted (braxel store replace counts it"
         " in place of the held one)";
}

IngestResult ingestLog(Store& store, FileSystem& files, const std::string& name,
                       const IngestOptions& options) {
  // What can be opened again is read twice (once to match its lines, once to count the new
  // ones); anything else is kept in a scratch file first.
  std::optional<Spool> spool;
  struct stat info {};
  if (name == "-" ||
      (::stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))) {
    spool.emplace(files, name);
  }
  const std::string& openName = spool ? spool->path() : name;
  return ingestRetried(
      store, [&] { return files.openLog(openName); }, name, spool.has_value(), options);
}

IngestResult ingestHeldLog(Store& store, HeldFile& file, const IngestOptions& options) {
  return ingestRetried(
      store, [&] { return file.open(); }, file.name(), false, options);
}

}  // namespace braxel
