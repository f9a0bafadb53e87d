#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace braxel::testing {

// A file's bytes, read from memory.
class MemoryInputFile : public InputFile {
 public:
  // Each read gives `mostPerRead` bytes at most, as a pipe or a short read may.
  explicit MemoryInputFile(std::string content, std::size_t mostPerRead = ~std::size_t{0})
      : content_(std::move(content)), mostPerRead_(mostPerRead) {}
  std::size_t read(char* buffer, std::size_t size) override;

 private:
  std::string content_;
  std::size_t mostPerRead_;
  std::size_t pos_ = 0;
};

// Files kept in memory, for every mode. Names listed in `directories` are in the way as
// directories, those in `notRegular` as something else that is no regular file (a symlink, a
// FIFO); a write past `diskSpace` bytes in all fails as a full disk. Every open and removal is
// recorded; a locked open as "w! name".
//
// The report mode's logs are `files` too ("-" is `standardInput`), read as the real platform
// reads them: gzip data decompressed, a pipe or a file of no size as a stream, any other in
// ranges, mapped or at offsets. A missing name is ENOENT and a directory EISDIR, when it is
// identified as when it is opened. A mapped range lends its bytes and reads as zeros past a cut,
// which checkWhole tells; read at offsets, a read past a cut fails. The logs may be read from
// several threads at once. Its reports go to standard output (`standardOutput`) or become
// `files`, whole at commit; a report that is one of the logs is refused. Errors are the real
// platform's (location, error number and "NAME: reason"); other failures are injected with the
// fault wrapper.
class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  std::set<std::string> notRegular;
  std::size_t diskSpace = static_cast<std::size_t>(-1);
  std::vector<std::string> opened;  // "r name", "w name"
  std::vector<std::string> removed;
  // Opening `failingWrite` for writing fails as access denied once it has been opened for
  // writing `failingWriteAfter` times (never while that is negative).
  std::string failingWrite;
  int failingWriteAfter = -1;

  std::string standardInput;
  std::string standardOutput;  // every report committed to it, in turn
  bool standardOutputIsTerminal = false;
  std::set<std::string> pipes;  // logs that are FIFOs: read as a stream
  // The size the system gives for a log, where it is not its bytes': 0 stands for a file such as
  // those of /proc, larger than the bytes for one that lies about its size.
  std::map<std::string, std::int64_t> reportedSizes;
  // Which file a name is, where it is not one of its own: two names of one identity are one file.
  std::map<std::string, FileIdentity> identities;
  // The identity a log has when it is opened, where another file has taken its name since it
  // was identified.
  std::map<std::string, FileIdentity> replacedBy;
  std::set<std::string> unmappable;  // logs whose ranges cannot be mapped
  // A log cut to `to` bytes after `afterReads` reads of it, as by a program that truncates it.
  struct Cut {
    int afterReads = 0;
    std::int64_t to = 0;
  };
  std::map<std::string, Cut> cuts;

  // What the report mode did, for the tests to look at once it is over.
  std::vector<std::string> identified;     // every log's name identified, also those refused
  std::vector<std::string> logsOpened;     // every log's name asked for, also those refused
  std::vector<std::string> reportsOpened;  // every report's name asked for ("-": standard output)
  std::map<std::string, int> reads;        // of each log, its stream and ranges together
  std::vector<RangeReading> prepared;      // every prepareRanges, in order
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // every range: offset, size

  std::unique_ptr<InputFile> openRead(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openWrite(const std::string& path, WriteMode mode,
                                        int location) override;
  bool remove(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openLockedWrite(const std::string& path, WriteMode mode,
                                              int location) override;
  std::unique_ptr<InputFile> openScratchRead(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openScratchWrite(const std::string& path, WriteMode mode,
                                               int location) override;
  bool removeScratch(const std::string& path, int location) override;
  FileIdentity identifyLog(const std::string& name) override;
  std::unique_ptr<LogSource> openLog(const std::string& name) override;
  std::unique_ptr<ReportFile> openReport(const std::string& name,
                                         const std::vector<FileIdentity>& inputs) override;

  std::size_t used() const;
  int opensOf(const std::string& name) const;
  FileIdentity identityOf(const std::string& name) const;

  // For the logs' readers (thread-safe): a read of up to `size` bytes at `offset` of the log
  // `name`, counted and with its cut played, giving the bytes there are now (none past the end);
  // the size the system now gives; a range opened.
  std::string readLog(const std::string& name, std::int64_t offset, std::size_t size);
  std::int64_t sizeNow(const std::string& name);
  void noteRange(std::int64_t offset, std::int64_t size);

 private:
  std::mutex logMutex_;
};

}  // namespace braxel::testing
