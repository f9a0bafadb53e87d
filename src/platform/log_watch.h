#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace braxel {

// What a name stands for now, as a follower of logs sees it.
enum class FileKind {
  kNone,        // nothing has the name (yet)
  kRegular,     // a regular file the program may read
  kUnreadable,  // a regular file the program may not read
  kDirectory,
  kOther,  // a FIFO, socket or device: never opened, a read of it could wait for ever
};

struct FileLook {
  FileKind kind = FileKind::kNone;
  FileIdentity identity;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // the time of the last change to its bytes
  friend bool operator==(const FileLook&, const FileLook&) = default;
};

// The files that a follower of logs watches by name, and the wait for them to change.
class LogWatch {
 public:
  virtual ~LogWatch() = default;
  // Looks at `path` without opening it (a symbolic link is followed).
  virtual FileLook look(const std::string& path) = 0;
  // The names to watch; may be called again with the same names (a directory made since is
  // then watched too).
  virtual void watch(const std::vector<std::string>& paths) = 0;
  // Returns once one of the watched names may have changed (a change is gathered with those
  // that follow it for a moment, so a busy log wakes the follower a few times a second, not at
  // every write), wake() is called, or `most` has passed, whichever is first.
  virtual void waitForChange(std::chrono::milliseconds most) = 0;
  // Ends a waitForChange under way, or the next one, at once; from any thread or a signal
  // handler.
  virtual void wake() = 0;
};

}  // namespace braxel
