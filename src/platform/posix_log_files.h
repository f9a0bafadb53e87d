#pragma once

#include "platform/log_files.h"

namespace braxel {

// The report mode's files on this machine: logs opened with open(2) ("-" standard input), read
// at offsets or mapped; the report written to standard output or to a file.
class PosixLogFiles : public LogFiles {
 public:
  FileIdentity identifyLog(const std::string& name) override;
  std::unique_ptr<LogSource> openLog(const std::string& name) override;
  std::unique_ptr<ReportFile> openReport(const std::string& name,
                                         const std::vector<FileIdentity>& inputs) override;
};

}  // namespace braxel
