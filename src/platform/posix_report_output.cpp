// The report of PosixLogFiles written through ReportOutput, its errors in the report mode's
// model: to standard output, or to a file beside its place renamed over it at commit.
#include <memory>

#include "platform/errors.h"
#include "platform/posix_log_files.h"
#include "platform/stream_files.h"

namespace braxel {

namespace {

class OutputReport : public ReportFile {
 public:
  explicit OutputReport(const std::string& name) : output_(name) {}
  bool isTerminal() const override { return output_.isTerminal(); }
  void commit(std::string_view report) override {
    try {
      output_.write(report);
      output_.commit();
    } catch (const StreamError& error) {
      throw FatalError(kErrDeviceIo, kLocReportOutput + 1, error.what());
    } catch (const StreamInterrupted&) {
      throw ProgramEnd{};
    }
  }

 private:
  ReportOutput output_;
};

}  // namespace

std::unique_ptr<ReportFile> PosixLogFiles::openReport(const std::string& name,
                                                      const std::vector<FileIdentity>&) {
  try {
    return std::make_unique<OutputReport>(name);
  } catch (const StreamError& error) {
    throw FatalError(kErrDeviceIo, kLocReportOutput, error.what());
  } catch (const StreamInterrupted&) {
    throw ProgramEnd{};
  }
}

}  // namespace braxel
