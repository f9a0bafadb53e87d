#pragma once

#include "session/program.h"

namespace braxel {

// The graph command: reads the whole log at `logFilePath`, counts, writes the report, removes
// the weekday lookup's files after a days-of-the-week graph and, outside the automatic mode,
// waits at "Type <CR> to continue". REQUIRES: the counts cleared.
void drawGraph(Program& program);

// Just the reading and counting of drawGraph, with the reading line and the dots; the counts
// and the scan state take what the scan found.
void scanLog(Program& program);

}  // namespace braxel
