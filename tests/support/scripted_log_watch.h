#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/log_watch.h"

namespace braxel::testing {

// Names and what they stand for, set by the test; a wait returns at once (the test makes the
// changes between looks) and is counted. A held file is known by its file number: it is as
// file() last made that number, whatever name it has now or none.
class ScriptedLogWatch : public LogWatch {
 public:
  std::map<std::string, FileLook> names;
  std::map<std::uint64_t, FileLook> files;  // by file number, as last made
  std::vector<std::string> watched;
  int waits = 0;
  int wakes = 0;
  int held = 0;  // the files held open now

  FileLook look(const std::string& path) override {
    const auto found = names.find(path);
    return found == names.end() ? FileLook{} : found->second;
  }
  std::unique_ptr<HeldFile> hold(const std::string& path) override {
    const FileLook seen = look(path);
    if (seen.kind != FileKind::kRegular) {
      throw FatalError(kErrAccessDenied, kLocLogStream, path + ": not a regular file");
    }
    return std::make_unique<Held>(*this, path, seen.identity.inode);
  }
  void watch(const std::vector<std::string>& paths) override { watched = paths; }
  void waitForChange(std::chrono::milliseconds) override { ++waits; }
  void wake() override { ++wakes; }

  // A regular file of `size` bytes, file number `inode`, last changed at `modified`.
  void file(const std::string& name, std::uint64_t inode, std::int64_t size,
            std::int64_t modified = 0, FileKind kind = FileKind::kRegular) {
    names[name] = FileLook{kind, {1, inode}, size, modified};
    files[inode] = names[name];
  }
  void rename(const std::string& from, const std::string& to) {
    names[to] = names.at(from);
    names.erase(from);
  }

 private:
  class Held : public HeldFile {
   public:
    Held(ScriptedLogWatch& watch, std::string name, std::uint64_t inode)
        : watch_(watch), name_(std::move(name)), inode_(inode) {
      ++watch_.held;
    }
    ~Held() override { --watch_.held; }
    const std::string& name() const override { return name_; }
    FileLook look() override { return watch_.files.at(inode_); }
    // The fake has names and sizes, no bytes.
    std::unique_ptr<LogSource> open() override {
      throw FatalError(kErrDeviceIo, kLocLogStream, name_ + ": a scripted file has no bytes");
    }

   private:
    ScriptedLogWatch& watch_;
    std::string name_;
    std::uint64_t inode_;
  };
};

}  // namespace braxel::testing
