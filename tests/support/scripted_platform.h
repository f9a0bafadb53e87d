#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/date_command_interpreter.h"
#include "platform/platform.h"
#include "session/program.h"
#include "support/fault_injection.h"

namespace braxel::testing {

// Keys come from a script of chunks; an empty chunk stands for a pause long enough for a lone
// Esc. After the script, the input has ended. Output is collected as written.
class ScriptedTerminal : public Terminal {
 public:
  explicit ScriptedTerminal(bool smartOutput = false, bool interactiveInput = false)
      : smart(smartOutput), interactive(interactiveInput) {}

  bool smart = false;
  bool interactive = false;
  bool echoing = false;  // a terminal without escape sequences
  std::deque<std::string> input;
  std::string output;
  std::vector<std::string> diagnostics;  // the lines for stderr
  bool resumed = false;

  void type(std::string keys) { input.push_back(std::move(keys)); }
  void pause() { input.emplace_back(); }
  // The program is stopped and continued here, between two reads.
  void stopAndContinue() { input.emplace_back(kResumeMark); }

  bool outputIsTerminal() const override { return smart || echoing; }
  bool smartOutput() const override { return smart; }
  bool interactiveInput() const override { return interactive; }
  void write(std::string_view bytes) override { output += bytes; }
  void writeDiagnostic(std::string_view line) override { diagnostics.emplace_back(line); }
  bool takeResumed() override {
    const bool was = resumed;
    resumed = false;
    return was;
  }
  int read(char* buffer, int size, int timeoutMs) override;

 private:
  static constexpr const char* kResumeMark = "\x01resume\x01";
};

// A file's bytes, read from memory.
class MemoryInputFile : public InputFile {
 public:
  // Each read gives `mostPerRead` bytes at most, as a pipe or a short read may.
  explicit MemoryInputFile(std::string content, std::size_t mostPerRead = ~std::size_t{0})
      : content_(std::move(content)), mostPerRead_(mostPerRead) {}
  std::size_t read(char* buffer, std::size_t size) override;

 private:
  std::string content_;
  std::size_t mostPerRead_;
  std::size_t pos_ = 0;
};

// Files kept in memory. Names listed in `directories` are in the way as directories, those in
// `notRegular` as something else that is no regular file (a symlink, a FIFO); a write past
// `diskSpace` bytes in all fails as a full disk. Every open and removal is recorded; a locked
// open as "w! name".
class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> directories;
  std::set<std::string> notRegular;
  std::size_t diskSpace = static_cast<std::size_t>(-1);
  std::vector<std::string> opened;  // "r name", "w name"
  std::vector<std::string> removed;
  // Opening `failingWrite` for writing fails as access denied once it has been opened for
  // writing `failingWriteAfter` times (never while that is negative).
  std::string failingWrite;
  int failingWriteAfter = -1;

  std::unique_ptr<InputFile> openRead(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openWrite(const std::string& path, WriteMode mode,
                                        int location) override;
  bool remove(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openLockedWrite(const std::string& path, WriteMode mode,
                                              int location) override;
  std::unique_ptr<InputFile> openScratchRead(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openScratchWrite(const std::string& path, WriteMode mode,
                                               int location) override;
  bool removeScratch(const std::string& path, int location) override;

  std::size_t used() const;
  int opensOf(const std::string& name) const;
};

class ScriptedPrinter : public Printer {
 public:
  std::vector<std::string> jobs;    // one per finished job
  std::vector<std::string> titles;  // one per job started
  bool missing = false;             // the spooler cannot be started
  std::function<void()> onWrite;    // called before each write to a job
  std::unique_ptr<PrintJob> startJob(std::string_view title) override;
};

// A directory lock that records what happened to it: "lock", "unlock". With `heldElsewhere`,
// another run holds it: lock() ends by the break that must be pending, tryLockFor() gives up.
class ScriptedLock : public RunLock {
 public:
  std::vector<std::string> events;
  bool heldElsewhere = false;
  bool held = false;
  void lock() override;
  bool tryLockFor(int timeoutMs) override;
  void unlock() override;
};

// The time of day advances through `times`, the last one repeating.
class ScriptedClock : public Clock {
 public:
  CalendarDate date{2026, 12, 22};
  std::deque<TimeOfDay> times{TimeOfDay{12, 0, 0}};
  TimeOfDay timeOfDay() override;
  CalendarDate today() override { return date; }
};

// A whole program on the scripted platform, already started up.
struct TestRig {
  // A smart terminal is an interactive one that takes escape sequences; otherwise keys and
  // screen are pipes.
  explicit TestRig(bool smartTerminal = false);

  ScriptedTerminal terminal;
  MemoryFileSystem files;
  ScriptedPrinter printer;
  // The program reaches the files and the printer through these, which fail the calls they
  // are told to fail.
  FaultyFileSystem faultyFiles{files};
  FaultyPrinter faultyPrinter{printer};
  ScriptedClock clock;
  DateCommandInterpreter interpreter{faultyFiles, clock};
  ScriptedLock directoryLock;
  Platform platform{terminal, faultyFiles, faultyPrinter, interpreter, clock, directoryLock};
  Console console{terminal};
  Program program{console, platform};

  // What the console wrote so far (flushed).
  const std::string& screen();
};

}  // namespace braxel::testing
