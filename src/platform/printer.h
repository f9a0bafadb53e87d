#pragma once

#include <memory>
#include <string_view>

namespace braxel {

// One print job: the bytes of one report, in the order written.
class PrintJob {
 public:
  virtual ~PrintJob() = default;
  virtual void write(std::string_view bytes) = 0;  // throws FatalError (57) on failure
  virtual void finish() = 0;                       // the job is handed over; failure throws
};

class Printer {
 public:
  virtual ~Printer() = default;
  virtual std::unique_ptr<PrintJob> startJob() = 0;
};

}  // namespace braxel
