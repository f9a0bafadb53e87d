// The report mode's files kept in memory: logs by name, with what goes wrong as they are read,
// and the reports it commits.
#ifndef BRAXEL_TESTS_SUPPORT_SCRIPTED_LOG_FILES_H_
#define BRAXEL_TESTS_SUPPORT_SCRIPTED_LOG_FILES_H_

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/log_files.h"

namespace braxel::testing {

// `text` as one gzip member, as a gzipped log holds it.
std::string gzipped(std::string_view text);

// One log, and how reading it goes wrong. Reads are counted from 1 over the log's stream and
// all its ranges together.
struct ScriptedLog {
  enum class Kind { kRegular, kPipe, kDirectory };

  std::string bytes;  // as the file holds them: text, or gzip data (read decompressed)
  Kind kind = Kind::kRegular;
  // The size the system gives for a regular file; -1: the bytes' own. 0 with bytes stands for a
  // file such as those of /proc, larger than the bytes for one that lies about its size.
  std::int64_t reportedSize = -1;
  // Which file it is: two names with the same identity are one file. {0, 0}: its own.
  FileIdentity identity{};
  // The identity found when it is opened, where another file has taken its name since it was
  // identified; {0, 0}: none has.
  FileIdentity replacedBy{};
  bool mappable = true;  // whether prepareRanges may map it
  int openErrno = 0;     // the open fails so
  // The read, or the range opened, of that number (of this log) fails with `failErrno`; 0: none.
  int failAtRead = 0;
  int failAtRange = 0;
  int failErrno = EIO;
  // After that many reads the file is cut to `cutTo` bytes; -1: never.
  int cutAfterReads = -1;
  std::int64_t cutTo = 0;
  // A break signal comes at the read of that number (requestBreak); 0: none.
  int breakAtRead = 0;
};

// Opens the logs of `logs`: "-" is standard input, a missing name is ENOENT, as is a directory
// EISDIR, when it is identified as when it is opened; the other errors of an open come only then.
// Errors are the real platform's (location, error number and "NAME: reason"). A regular log mapped
// for its ranges reads as zeros past a cut, and the cut shows at checkWhole; read at offsets, a
// read past it fails. May be read from several threads at once.
//
// Reports: standard output ("" or "-") is kept as "-"; a report is refused when its name is a
// log whose identity is among the inputs; it holds its bytes once committed.
class ScriptedLogFiles : public LogFiles {
 public:
  std::map<std::string, ScriptedLog> logs;
  bool terminal = false;                            // standard output is a terminal
  std::map<std::string, int> failingOpens;          // a report's name: the errno of its open
  std::map<std::string, int> failingCommits;        // a report's name: the errno of its commit
  std::string refusal = "is one of the logs read";  // the reason a report is refused

  // What happened, for the tests to look at. (Read them once the count is over.)
  std::vector<std::string> identified;  // every log's name identified, also those refused
  std::vector<std::string> opened;      // every log's name asked for, also those refused
  std::map<std::string, int> reads;     // by log
  std::vector<RangeReading> prepared;   // every prepareRanges, in order
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // every range: offset, size
  std::vector<std::string> reportsOpened;                     // every report's name asked for
  std::map<std::string, std::string> reports;                 // the committed bytes, by name

  FileIdentity identifyLog(const std::string& name) override;
  std::unique_ptr<LogSource> openLog(const std::string& name) override;
  std::unique_ptr<ReportFile> openReport(const std::string& name,
                                         const std::vector<FileIdentity>& inputs) override;

  // For the readers given here (thread-safe): a read of up to `size` bytes at `offset` of the
  // log `name`, counted and with what its log scripts for that read played, giving the bytes
  // there are now (none past the end); the size the system now gives; a range opened.
  std::string readAt(const std::string& name, std::int64_t offset, std::size_t size);
  std::int64_t sizeOf(const std::string& name);
  void noteRange(std::int64_t offset, std::int64_t size, const std::string& name);
  FileIdentity identityOf(const std::string& name) const;

 private:
  std::mutex mutex_;
  std::map<std::string, int> rangesOpened_;
};

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_SCRIPTED_LOG_FILES_H_
