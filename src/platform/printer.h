#pragma once

#include <memory>
#include <string_view>

namespace braxel {

// One print job: the bytes of one report (or of the automatic mode's eighteen), in the order
// written.
class PrintJob {
 public:
  virtual ~PrintJob() = default;
  virtual void write(std::string_view bytes) = 0;  // throws FatalError (57) on failure
  // The job is handed over; failure throws. A break while the spooler takes it ends the wait
  // with ProgramEnd and leaves the job to print.
  virtual void finish() = 0;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // `title` names the job in the spooler's queue. The spooler may start only at the job's
  // first write, so a failure to reach it comes after what was shown on the screen before.
  virtual std::unique_ptr<PrintJob> startJob(std::string_view title) = 0;
};

}  // namespace braxel
