#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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

// A log that its follower keeps open between its readings: the file itself, whatever name it
// has now, or none once it is deleted, so that what was written to it before its name went to
// another file or to none can still be read.
class HeldFile {
 public:
  virtual ~HeldFile() = default;
  // The name it was opened by.
  virtual const std::string& name() const = 0;
  // The file as it is now (kRegular, its identity that of the file opened).
  virtual FileLook look() = 0;
  // The file read from its start, as FileSystem::openLog gives the log of that name. Errors
  // are FatalError with the detail "NAME: reason".
  virtual std::unique_ptr<LogSource> open() = 0;
};

// The files that a follower of logs watches by name, and the wait for them to change.
class LogWatch {
 public:
  virtual ~LogWatch() = default;
  // Looks at `path` without opening it (a symbolic link is followed).
  virtual FileLook look(const std::string& path) = 0;
  // Opens the regular file `path` and keeps it open until the HeldFile is destroyed. Throws
  // FatalError ("PATH: reason") when it cannot be opened or is no regular file; never waits.
  virtual std::unique_ptr<HeldFile> hold(const std::string& path) = 0;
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
