#pragma once

#include "platform/printer.h"

namespace braxel {

// The print spooler: each job is one run of `lp -t <title>` found on PATH, fed on its standard
// input and started at the job's first write. It runs in a process group of its own, so Ctrl-C
// at the keyboard stops the program but not the job. Its standard output (the job number) goes
// to /dev/null so the screen stays as drawn.
class LpPrinter : public Printer {
 public:
  std::unique_ptr<PrintJob> startJob(std::string_view title) override;
};

}  // namespace braxel
