#pragma once

#include "platform/log_files.h"

namespace braxel {

// `braxel ingest [--store FILE] [--dry-run] LOG...` and `braxel store [--store FILE] COMMAND`:
// argv[0] is the command's word. Writes to stdout and stderr; returns the exit status: 0; 1
// after a changed log (the other logs ingested), a log or a store that could not be read or
// written; 2 for a usage error; 130 after a break.
int runIngestCommand(int argc, char** argv, LogFiles& files);
int runStoreCommand(int argc, char** argv, LogFiles& files);

}  // namespace braxel
