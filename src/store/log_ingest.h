#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "platform/log_watch.h"
#include "store/store.h"

namespace braxel {

// What an ingest of one log found.
struct IngestResult {
  enum class Outcome {
    kAdded,    // its new lines (maybe none) are in the store
    kChanged,  // it differs from a held log inside the lines already held: nothing counted
  };
  Outcome outcome = Outcome::kAdded;
  std::int64_t newLines = 0;   // lines added (or, with dryRun, that would be)
  std::int64_t heldLines = 0;  // lines of it the store already held
  std::string heldAs;          // kChanged: the name of the held log it differs from
  std::int64_t heldId = 0;     // kChanged: and its id
};

struct IngestOptions {
  bool dryRun = false;  // read and match, change nothing
  // How often a log that changes while it is read is read again before it is an error.
  int attempts = 4;
  // A held log (its id) forgotten, counts and all, in the same transaction before the log is
  // matched: the log replaces it. 0 for none.
  std::int64_t replacing = 0;
};

// Adds the lines of the log `name` ("-": standard input; it and any other stream that is no
// regular file are read once and kept in a scratch file while they are matched) that the store does
// not hold yet, in one transaction of `store`. A plain log's last line without its end waits for
// its end; in a gzipped log or on standard input after its end, it counts. Throws FatalError for a
// log that cannot be read or a store that cannot be written ("NAME: reason"), ProgramEnd after a
// break; the store is then as before.
IngestResult ingestLog(Store& store, FileSystem& files, const std::string& name,
                       const IngestOptions& options = {});

// As ingestLog, of the regular log that `file` holds open, whatever name it has now or none:
// the file known by its identity, so that the store reads on from where it read it to.
IngestResult ingestHeldLog(Store& store, HeldFile& file, const IngestOptions& options = {});

// What stderr says of a changed log after "NAME: ".
std::string changedLogText(const IngestResult& result);

}  // namespace braxel
