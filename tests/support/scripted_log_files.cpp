/*
 * Plays logs and reports from memory, with failures, cuts and breaks at scripted moments. openLog
 * turns a map entry into a source, which hands out readers for the whole stream or for a range;
 * they keep only a position and fetch their bytes through readAt, so one counter per log numbers
 * the reads of them all. A mutex guards those counts and the bytes, since ranges may be read on
 * several threads. prepareRanges has to come before range, because it settles whether a cut reads
 * as zeros or throws.
 */
#include "support/scripted_log_files.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/gzip_input.h"

namespace braxel::testing {

std::string gzipped(std::string_view text) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own,
  // which is what isGzip looks for.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound is the most that one pass can need, so the single Z_FINISH call below has room to
  // reach Z_STREAM_END.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  // Trimmed and released before the status is tested, so that the throw does not leak zlib's
  // state.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

namespace {

// Errors of reading carry a location one past that of opening, which tells the two apart.
constexpr int kLogRead = kLocLogStream + 1;

[[noreturn]] void throwCutShort(const std::string& name) {
  throw FatalError(kErrDeviceIo, kLogRead, name + ": " + std::string(kCutShort));
}

// The first two bytes decide, whatever the name or kind; a log of fewer than two bytes is plain.
bool isGzip(std::string_view bytes) {
  return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b';
}

// The log read from its start.
class StreamReader : public InputFile {
 public:
  StreamReader(ScriptedLogFiles& files, std::string name) : files_(files), name_(std::move(name)) {}
  // A cut log simply ends early here: readAt gives nothing past the end, and the 0 returned means
  // end of input.
  std::size_t read(char* buffer, std::size_t size) override {
    const std::string bytes = files_.readAt(name_, pos_, size);
    std::memcpy(buffer, bytes.data(), bytes.size());
    pos_ += static_cast<std::int64_t>(bytes.size());
    return bytes.size();
  }

 private:
  ScriptedLogFiles& files_;
  std::string name_;
  std::int64_t pos_ = 0;
};

// A range, read at offsets or as a mapping reads: past a cut, zeros and a note of it.
class RangeReader : public InputFile {
 public:
  RangeReader(ScriptedLogFiles& files, std::string name, std::int64_t offset, std::int64_t size,
              std::atomic<bool>* cutSeen)
      : files_(files),
        name_(std::move(name)),
        pos_(offset),
        end_(offset + size),
        cutSeen_(cutSeen) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // Never reads past the range: for offset 100 and size 50, once 40 bytes are read, a call for
    // 64 wants min(64, 150 - 140) = 10. The next one wants 0 and returns without counting as a
    // read.
    const std::size_t wanted = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(size), end_ - pos_));
    if (wanted == 0) return 0;
    const std::string bytes = files_.readAt(name_, pos_, wanted);
    std::memcpy(buffer, bytes.data(), bytes.size());
    std::size_t n = bytes.size();
    // A mapping cannot report a short read, so the gap is zeroed. With the log cut to 60, reading
    // 40 at offset 50 gives 10 bytes and 30 zeros, returns 40 and leaves the flag for checkWhole.
    if (n < wanted && cutSeen_) {
      std::memset(buffer + n, 0, wanted - n);
      n = wanted;
      *cutSeen_ = true;
    }
    // At offsets, the bytes before the cut are handed over first; the read after them finds none
    // and throws.
    if (n == 0) throwCutShort(name_);
    pos_ += static_cast<std::int64_t>(n);
    return n;
  }

 private:
  ScriptedLogFiles& files_;
  std::string name_;
  std::int64_t pos_;
  std::int64_t end_;
  std::atomic<bool>* cutSeen_;  // null when read at offsets
};

// An opened log. Its size and identity are those found at the open and do not follow a later cut.
// Mapped ranges point at its cutSeen_, so they must not outlive it.
class ScriptedSource : public LogSource {
 public:
  ScriptedSource(ScriptedLogFiles& files, std::string name, FileIdentity identity,
                 std::int64_t size, bool gzip, bool mappable)
      : files_(files),
        name_(std::move(name)),
        identity_(identity),
        size_(size),
        gzip_(gzip),
        mappable_(mappable) {}

  const std::string& name() const override { return name_; }
  FileIdentity identity() const override { return identity_; }
  std::int64_t size() const override { return size_; }
  std::unique_ptr<InputFile> stream() override {
    auto raw = std::make_unique<StreamReader>(files_, name_);
    // The counted reader sits under the decompressor, so scripted read numbers count reads of
    // compressed bytes.
    if (gzip_) return gunzipped(std::move(raw), name_);
    return raw;
  }
  bool prepareRanges(const RangeReading& how) override {
    files_.prepared.push_back(how);
    mapped_ = how.mapped && mappable_;
    // False only when a mapping was asked for and the log is not mappable; ranges are then read at
    // offsets.
    return mapped_ || !how.mapped;
  }
  std::unique_ptr<InputFile> range(std::int64_t offset, std::int64_t size) override {
    files_.noteRange(offset, size, name_);
    return std::make_unique<RangeReader>(files_, name_, offset, size,
                                         mapped_ ? &cutSeen_ : nullptr);
  }
  void checkWhole() override {
    // Catches a cut that no range met: a log opened at 100 bytes and now 60 fails, as does one
    // that reports 200 but holds 100. A size of -1 leaves only the flag to decide.
    if (cutSeen_ || files_.sizeOf(name_) < size_) throwCutShort(name_);
  }

 private:
  ScriptedLogFiles& files_;
  std::string name_;
  FileIdentity identity_;
  std::int64_t size_;
  bool gzip_;
  bool mappable_;
  bool mapped_ = false;
  std::atomic<bool> cutSeen_{false};
};

class ScriptedReport : public ReportFile {
 public:
  ScriptedReport(ScriptedLogFiles& files, std::string key, std::string shownName, bool terminal)
      : files_(files),
        key_(std::move(key)),
        shownName_(std::move(shownName)),
        terminal_(terminal) {}
  bool isTerminal() const override { return terminal_; }
  void commit(const ReportMaker& make) override {
    // A scripted failure comes before the maker runs, so no report is stored.
    const auto failing = files_.failingCommits.find(key_);
    if (failing != files_.failingCommits.end()) {
      throwFileError(failing->second, shownName_, kLocReportOutput + 1);
    }
    // Gathered aside, so a maker that throws leaves `reports` as it was.
    std::string report;
    make([&report](std::string_view part) { report += part; });
    files_.reports[key_] = std::move(report);
  }

 private:
  ScriptedLogFiles& files_;
  std::string key_;
  std::string shownName_;
  bool terminal_;
};

}  // namespace

FileIdentity ScriptedLogFiles::identityOf(const std::string& name) const {
  const auto it = logs.find(name);
  if (it == logs.end()) return {};
  if (it->second.identity != FileIdentity{}) return it->second.identity;
  // The hash gives a name the same identity at each call, and `| 1` keeps the file number from
  // being zero.
  return {1, std::hash<std::string>{}(name) | 1};
}

FileIdentity ScriptedLogFiles::identifyLog(const std::string& name) {
  identified.push_back(name);
  const auto it = logs.find(name);
  if (it == logs.end()) throwFileError(ENOENT, name, kLocLogStream);
  if (it->second.kind == ScriptedLog::Kind::kDirectory) {
    throwFileError(EISDIR, name, kLocLogStream);
  }
  // replacedBy is left to openLog, so the identity given here can differ from the one found at the
  // open.
  return identityOf(name);
}

std::unique_ptr<LogSource> ScriptedLogFiles::openLog(const std::string& name) {
  opened.push_back(name);
  const auto it = logs.find(name);
  if (it == logs.end()) throwFileError(ENOENT, name, kLocLogStream);
  const ScriptedLog& log = it->second;
  // Tested before the kind, so a scripted errno wins over EISDIR.
  if (log.openErrno != 0) throwFileError(log.openErrno, name, kLocLogStream);
  if (log.kind == ScriptedLog::Kind::kDirectory) throwFileError(EISDIR, name, kLocLogStream);
  const bool gzip = isGzip(log.bytes);
  // -1 means no usable size. Pipes, standard input and gzip data keep it, and so does an empty
  // log.
  std::int64_t size = -1;
  if (log.kind == ScriptedLog::Kind::kRegular && name != "-" && !gzip) {
    size = log.reportedSize >= 0 ? log.reportedSize : static_cast<std::int64_t>(log.bytes.size());
    if (size == 0) size = -1;  // read as a stream, as the system gives no size to go by
  }
  const FileIdentity identity =
      log.replacedBy != FileIdentity{} ? log.replacedBy : identityOf(name);
  return std::make_unique<ScriptedSource>(*this, name, identity, size, gzip, log.mappable);
}

std::unique_ptr<ReportFile> ScriptedLogFiles::openReport(const std::string& name,
                                                         const std::vector<FileIdentity>& inputs) {
  const std::string key = name.empty() ? "-" : name;
  const std::string shown = key == "-" ? "standard output" : key;
  reportsOpened.push_back(key);
  const auto failing = failingOpens.find(key);
  if (failing != failingOpens.end()) throwFileError(failing->second, shown, kLocReportOutput);
  // "-" is exempt because in `logs` it is standard input, not the output. Identities are compared,
  // not names: with a.log as input, b.log is refused if both have the same one.
  if (key != "-" && logs.count(key) &&
      std::find(inputs.begin(), inputs.end(), identityOf(key)) != inputs.end()) {
    throw FatalError(kErrAccessDenied, kLocReportOutput, shown + ": " + refusal);
  }
  return std::make_unique<ScriptedReport>(*this, key, shown, key == "-" && terminal);
}

std::string ScriptedLogFiles::readAt(const std::string& name, std::int64_t offset,
                                     std::size_t size) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ScriptedLog& log = logs.at(name);
  // Counted before anything can fail, so failed reads and those past the end have numbers too.
  // Numbers start at 1, so a script value of 0 matches none.
  const int n = ++reads[name];
  // The break is only requested; this read still goes on to give its bytes.
  if (n == log.breakAtRead) requestBreak();
  if (n == log.failAtRead) throwFileError(log.failErrno, name, kLogRead);
  // With cutAfterReads 2, reads 1 and 2 see the whole log and read 3 is the first to find it cut.
  // The size test keeps a cut from lengthening the log.
  if (log.cutAfterReads >= 0 && n > log.cutAfterReads &&
      static_cast<std::int64_t>(log.bytes.size()) > log.cutTo) {
    log.bytes.resize(static_cast<std::size_t>(log.cutTo));
  }
  const auto have = static_cast<std::int64_t>(log.bytes.size());
  // Needed before substr, which throws for an offset beyond the end.
  if (offset >= have) return {};
  return log.bytes.substr(static_cast<std::size_t>(offset),
                          static_cast<std::size_t>(std::min<std::int64_t>(
                              have - offset, static_cast<std::int64_t>(size))));
}

std::int64_t ScriptedLogFiles::sizeOf(const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const ScriptedLog& log = logs.at(name);
  const auto have = static_cast<std::int64_t>(log.bytes.size());
  // The smaller one, so a cut shows even when the log reports a fixed size.
  return log.reportedSize >= 0 ? std::min(log.reportedSize, have) : have;
}

void ScriptedLogFiles::noteRange(std::int64_t offset, std::int64_t size, const std::string& name) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ranges.emplace_back(offset, size);
  ScriptedLog& log = logs.at(name);
  // Ranges have a count of their own, apart from reads. The range is already in `ranges` when it
  // fails.
  if (++rangesOpened_[name] == log.failAtRange) {
    throwFileError(log.failErrno, name, kLogRead);
  }
}

}  // namespace braxel::testing
