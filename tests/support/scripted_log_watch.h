#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/log_watch.h"

namespace braxel::testing {

// Names and what they stand for, set by the test; a wait returns at once (the test makes the
// changes between looks) and is counted.
class ScriptedLogWatch : public LogWatch {
 public:
  std::map<std::string, FileLook> names;
  std::vector<std::string> watched;
  int waits = 0;
  int wakes = 0;

  FileLook look(const std::string& path) override {
    const auto found = names.find(path);
    return found == names.end() ? FileLook{} : found->second;
  }
  void watch(const std::vector<std::string>& paths) override { watched = paths; }
  void waitForChange(std::chrono::milliseconds) override { ++waits; }
  void wake() override { ++wakes; }

  // A regular file of `size` bytes, file number `inode`, last changed at `modified`.
  void file(const std::string& name, std::uint64_t inode, std::int64_t size,
            std::int64_t modified = 0, FileKind kind = FileKind::kRegular) {
    names[name] = FileLook{kind, {1, inode}, size, modified};
  }
  void rename(const std::string& from, const std::string& to) {
    names[to] = names.at(from);
    names.erase(from);
  }
};

}  // namespace braxel::testing
