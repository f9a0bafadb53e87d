#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/printer.h"

namespace braxel::testing {

// The calls a fault can be injected into.
enum class Call {
  kOpenRead,
  kOpenWrite,
  kRead,  // of a file opened for reading, and of a log's stream or ranges (a read or a lend)
  kWrite,
  kClose,
  kRemove,
  kStartJob,
  kJobWrite,
  kJobFinish,
  kIdentifyLog,
  kOpenLog,
  kOpenRange,  // of a log
  kOpenReport,
  kCommit,  // of a report
};
inline constexpr std::size_t kCallKinds = 14;

// Which call fails and how: the `nth` call (from 1) of `call`, on the file `path` (any file
// when empty; ignored for the printer; a report's as reportName gives it), fails with the errno
// value `err`, which becomes the error number as the real platform maps it, at the location the
// real platform reports for that call (an open's own; a read or write one past it; a close two
// past it; for the report mode, a log's at kLocLogStream and a report's at kLocReportOutput,
// where a range is opened as a read and a commit writes), with the detail "NAME: reason".
struct Fault {
  Call call;
  int nth = 1;
  std::string path;
  int err = 0;
};

// Counts calls, and fails the one a fault names; shared by the file system and printer below.
// Safe to use from the scan's thread and the weekday lookups' at once.
class FaultPlan {
 public:
  void add(Fault fault);
  // Counts a call; throws the fault's FatalError at `location` when it is the one to fail.
  void pass(Call call, const std::string& path, int location);
  // The calls made so far of that kind, on `path` when given.
  int calls(Call call, const std::string& path = {}) const;

 private:
  mutable std::mutex mutex_;
  std::array<int, kCallKinds> calls_{};
  std::map<std::pair<Call, std::string>, int> callsOnFiles_;
  std::vector<std::pair<Fault, int>> faults_;  // each with the calls it has seen
};

// Forwards every call to another file system, failing those the plan names.
class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}
  FaultPlan plan;
  void fail(Fault fault) { plan.add(std::move(fault)); }

  std::unique_ptr<InputFile> openRead(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openWrite(const std::string& path, WriteMode mode,
                                        int location) override;
  bool remove(const std::string& path, int location) override;
  // Counted and failed as the opens and removals above.
  std::unique_ptr<OutputFile> openLockedWrite(const std::string& path, WriteMode mode,
                                              int location) override;
  std::unique_ptr<InputFile> openScratchRead(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openScratchWrite(const std::string& path, WriteMode mode,
                                               int location) override;
  bool removeScratch(const std::string& path, int location) override;
  // The inner file system's hold: the calls above are still counted and failed one by one.
  std::unique_ptr<ScratchHold> holdScratchFiles() override { return inner_.holdScratchFiles(); }
  // The logs' streams and ranges and the reports they give are wrapped too.
  FileIdentity identifyLog(const std::string& name) override;
  std::unique_ptr<LogSource> openLog(const std::string& name) override;
  std::unique_ptr<ReportFile> openReport(const std::string& name,
                                         const std::vector<FileIdentity>& inputs) override;

 private:
  FileSystem& inner_;
};

// Forwards every call to another printer, failing those the plan names.
class FaultyPrinter : public Printer {
 public:
  explicit FaultyPrinter(Printer& inner) : inner_(inner) {}
  FaultPlan plan;
  void fail(Fault fault) { plan.add(std::move(fault)); }

  std::unique_ptr<PrintJob> startJob(std::string_view title) override;

 private:
  Printer& inner_;
};

}  // namespace braxel::testing
