#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "analysis/log_scan.h"
#include "analysis/worker_set.h"
#include "platform/file_system.h"

namespace braxel {

// Counts one log and gives what scanLog gives over its bytes, on up to `threads` threads. A
// large regular file is cut into ranges that the threads share, read where the page cache
// holds them or with reads at offsets; anything else (standard input, a pipe, gzip data, a file
// the system says is empty) is read as one stream. A file cut short while it is counted is a
// FatalError (kCutShort), as are read errors; a break ends it with ProgramEnd.
// REQUIRES: as scanInRanges.
ScanResult countLog(LogSource& log, const LineClassifier& classes, const ScanOptions& options,
                    int threads, const ThreadStarter& start = startThread);

// The logs of one count, in order, each opened only when its turn comes: so any number of
// them is counted with one descriptor open at a time.
struct LogSequence {
  std::size_t size = 0;
  // Opens log `i`; throws as FileSystem::openLog does.
  std::function<std::unique_ptr<LogSource>(std::size_t i)> open;
  // Told the name of a log that holds lines but no connection line (none ends in CI or CO),
  // such as a file that is no log; may be empty.
  std::function<void(const std::string& name)> noConnectionLines;
};

// Counts the logs in order as one log; each is closed once it is counted.
ScanResult countLogs(const LogSequence& logs, const LineClassifier& classes,
                     const ScanOptions& options, int threads,
                     const ThreadStarter& start = startThread);

}  // namespace braxel
