#pragma once

#include "platform/printer.h"

namespace braxel {

// The print spooler: each job is one run of `lp` found on PATH, fed on its standard input.
// Its standard output (the job number) goes to /dev/null so the screen stays as drawn.
class LpPrinter : public Printer {
 public:
  std::unique_ptr<PrintJob> startJob() override;
};

}  // namespace braxel
