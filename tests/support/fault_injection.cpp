/*
 * Decorates an inner file system and printer so that chosen calls fail with a platform error. An
 * open first passes through the plan, which counts it and may throw, and then goes to the inner
 * object, whose result is wrapped so that its later calls take the same path. The plan comes
 * before the inner call throughout, so an injected failure means that the inner call was not made.
 * The wrappers own their inner objects but hold only a reference to the plan, so the
 * FaultyFileSystem or FaultyPrinter that made them has to outlive them.
 */
#include "support/fault_injection.h"

#include "platform/errors.h"

namespace braxel::testing {

namespace {

// Counts a read and a lend alike as Call::kRead, including the one that finds the end of the file.
// The plan keeps the count by path, not by object, so two opens of one file share it.
class FaultyInputFile : public InputFile {
 public:
  FaultyInputFile(std::unique_ptr<InputFile> inner, FaultPlan& plan, std::string path, int location)
      : inner_(std::move(inner)), plan_(plan), path_(std::move(path)), location_(location) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // The stored location is the open's: a file opened at 40 fails its reads at 41.
    plan_.pass(Call::kRead, path_, location_ + 1);
    return inner_->read(buffer, size);
  }
  bool lendsBytes() const override { return inner_->lendsBytes(); }
  std::string_view lend(std::size_t size) override {
    plan_.pass(Call::kRead, path_, location_ + 1);
    return inner_->lend(size);
  }

 private:
  std::unique_ptr<InputFile> inner_;
  FaultPlan& plan_;
  std::string path_;
  int location_;
};

class FaultyOutputFile : public OutputFile {
 public:
  FaultyOutputFile(std::unique_ptr<OutputFile> inner, FaultPlan& plan, std::string path,
                   int location)
      : inner_(std::move(inner)), plan_(plan), path_(std::move(path)), location_(location) {}
  void write(std::string_view bytes) override {
    plan_.pass(Call::kWrite, path_, location_ + 1);
    inner_->write(bytes);
  }
  void close() override {
    // Thrown before the inner close, so the inner file is then left to its destructor.
    plan_.pass(Call::kClose, path_, location_ + 2);
    inner_->close();
  }

 private:
  std::unique_ptr<OutputFile> inner_;
  FaultPlan& plan_;
  std::string path_;
  int location_;
};

// Counts the opening of ranges and, through the files it hands out, the reads; the identity, size,
// prepareRanges and checkWhole go straight through uncounted.
class FaultyLogSource : public LogSource {
 public:
  FaultyLogSource(std::unique_ptr<LogSource> inner, FaultPlan& plan)
      : inner_(std::move(inner)), plan_(plan) {}
  const std::string& name() const override { return inner_->name(); }
  FileIdentity identity() const override { return inner_->identity(); }
  std::unique_ptr<InputFile> stream() override {
    // The stream and the ranges are counted under the log's name: after two reads of the stream,
    // the first read of a range is the third kRead of that name.
    return std::make_unique<FaultyInputFile>(inner_->stream(), plan_, name(), kLocLogStream);
  }
  std::int64_t size() const override { return inner_->size(); }
  bool prepareRanges(const RangeReading& how) override { return inner_->prepareRanges(how); }
  std::unique_ptr<InputFile> range(std::int64_t offset, std::int64_t size) override {
    plan_.pass(Call::kOpenRange, name(), kLocLogStream + 1);
    return std::make_unique<FaultyInputFile>(inner_->range(offset, size), plan_, name(),
                                             kLocLogStream);
  }
  void checkWhole() override { inner_->checkWhole(); }

 private:
  std::unique_ptr<LogSource> inner_;
  FaultPlan& plan_;
};

class FaultyReport : public ReportFile {
 public:
  FaultyReport(std::unique_ptr<ReportFile> inner, FaultPlan& plan, std::string name)
      : inner_(std::move(inner)), plan_(plan), name_(std::move(name)) {}
  bool isTerminal() const override { return inner_->isTerminal(); }
  void commit(const ReportMaker& make) override {
    // Fails before `make` is handed on, so no part of the report is produced.
    plan_.pass(Call::kCommit, name_, kLocReportOutput + 1);
    inner_->commit(make);
  }

 private:
  std::unique_ptr<ReportFile> inner_;
  FaultPlan& plan_;
  std::string name_;
};

// Printer calls concern no file, so they pass an empty path and are counted by kind alone, at
// fixed locations.
class FaultyPrintJob : public PrintJob {
 public:
  FaultyPrintJob(std::unique_ptr<PrintJob> inner, FaultPlan& plan)
      : inner_(std::move(inner)), plan_(plan) {}
  void write(std::string_view bytes) override {
    plan_.pass(Call::kJobWrite, {}, kLocPrinterWrite);
    inner_->write(bytes);
  }
  void finish() override {
    plan_.pass(Call::kJobFinish, {}, kLocPrinterEnd);
    inner_->finish();
  }

 private:
  std::unique_ptr<PrintJob> inner_;
  FaultPlan& plan_;
};

}  // namespace

void FaultPlan::add(Fault fault) {
  const std::lock_guard lock(mutex_);
  // The count of calls seen starts at zero here, so `nth` runs from the moment of adding: with
  // three reads already made, nth = 1 fails the fourth.
  faults_.emplace_back(std::move(fault), 0);
}

void FaultPlan::pass(Call call, const std::string& path, int location) {
  const std::lock_guard lock(mutex_);
  // Counted before the faults are looked at, so a call that is made to fail is in the totals too.
  ++calls_[static_cast<std::size_t>(call)];
  if (!path.empty()) ++callsOnFiles_[{call, path}];
  // Each fault has its own count of matching calls. A throw ends the loop, so faults later in the
  // list do not see that call: of two equal faults with nth = 1, the first fails call 1 and the
  // second call 2.
  for (auto& [fault, seen] : faults_) {
    if (fault.call != call || (!fault.path.empty() && fault.path != path)) continue;
    // Equality makes a fault fire once: with nth = 2, call 1 passes, call 2 throws and call 3
    // passes again.
    if (++seen == fault.nth) throwFileError(fault.err, path, location);
  }
}

int FaultPlan::calls(Call call, const std::string& path) const {
  const std::lock_guard lock(mutex_);
  if (path.empty()) return calls_[static_cast<std::size_t>(call)];
  const auto it = callsOnFiles_.find({call, path});
  return it == callsOnFiles_.end() ? 0 : it->second;
}

std::unique_ptr<InputFile> FaultyFileSystem::openRead(const std::string& path, int location) {
  plan.pass(Call::kOpenRead, path, location);
  return std::make_unique<FaultyInputFile>(inner_.openRead(path, location), plan, path, location);
}

std::unique_ptr<OutputFile> FaultyFileSystem::openWrite(const std::string& path, WriteMode mode,
                                                        int location) {
  // Checked before the inner open, so a mode that empties the file has not done so when the fault
  // is thrown.
  plan.pass(Call::kOpenWrite, path, location);
  return std::make_unique<FaultyOutputFile>(inner_.openWrite(path, mode, location), plan, path,
                                            location);
}

bool FaultyFileSystem::remove(const std::string& path, int location) {
  plan.pass(Call::kRemove, path, location);
  return inner_.remove(path, location);
}

std::unique_ptr<OutputFile> FaultyFileSystem::openLockedWrite(const std::string& path,
                                                              WriteMode mode, int location) {
  // Shares its kind with the plain and scratch write opens, so `nth` counts all three together.
  plan.pass(Call::kOpenWrite, path, location);
  return std::make_unique<FaultyOutputFile>(inner_.openLockedWrite(path, mode, location), plan,
                                            path, location);
}

std::unique_ptr<InputFile> FaultyFileSystem::openScratchRead(const std::string& path,
                                                             int location) {
  plan.pass(Call::kOpenRead, path, location);
  return std::make_unique<FaultyInputFile>(inner_.openScratchRead(path, location), plan, path,
                                           location);
}

std::unique_ptr<OutputFile> FaultyFileSystem::openScratchWrite(const std::string& path,
                                                               WriteMode mode, int location) {
  plan.pass(Call::kOpenWrite, path, location);
  return std::make_unique<FaultyOutputFile>(inner_.openScratchWrite(path, mode, location), plan,
                                            path, location);
}

bool FaultyFileSystem::removeScratch(const std::string& path, int location) {
  plan.pass(Call::kRemove, path, location);
  return inner_.removeScratch(path, location);
}

FileIdentity FaultyFileSystem::identifyLog(const std::string& name) {
  plan.pass(Call::kIdentifyLog, name, kLocLogStream);
  return inner_.identifyLog(name);
}

std::unique_ptr<LogSource> FaultyFileSystem::openLog(const std::string& name) {
  plan.pass(Call::kOpenLog, name, kLocLogStream);
  return std::make_unique<FaultyLogSource>(inner_.openLog(name), plan);
}

std::unique_ptr<ReportFile> FaultyFileSystem::openReport(const std::string& name,
                                                         const std::vector<FileIdentity>& inputs) {
  // The open and the commit are both counted under the name reportName gives, while the inner file
  // system still gets the caller's own.
  const std::string shown = reportName(name);
  plan.pass(Call::kOpenReport, shown, kLocReportOutput);
  return std::make_unique<FaultyReport>(inner_.openReport(name, inputs), plan, shown);
}

std::unique_ptr<PrintJob> FaultyPrinter::startJob(std::string_view title) {
  plan.pass(Call::kStartJob, {}, kLocPrinterStart);
  return std::make_unique<FaultyPrintJob>(inner_.startJob(title), plan);
}

}  // namespace braxel::testing
