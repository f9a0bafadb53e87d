#pragma once

#include "platform/file_system.h"

namespace braxel {

// The files of this machine. The report mode's logs are those of openPosixLog, its report that of
// openPosixReport.
class PosixFileSystem : public FileSystem {
 public:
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
  std::unique_ptr<ScratchHold> holdScratchFiles() override;
  FileIdentity identifyLog(const std::string& name) override;
  std::unique_ptr<LogSource> openLog(const std::string& name) override;
  std::unique_ptr<ReportFile> openReport(const std::string& name,
                                         const std::vector<FileIdentity>& inputs) override;

 private:
  class HeldScratchFiles;
  HeldScratchFiles* hold_ = nullptr;  // the hold that lives, if one does
};

}  // namespace braxel
