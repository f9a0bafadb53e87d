#pragma once

#include <atomic>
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
#include "support/memory_file_system.h"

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
  // Its time zone is UTC.
  std::optional<std::int64_t> unixTimeOf(const CalendarDate& day, const TimeOfDay& time) override {
    return std::int64_t{daysFromCivil(day)} * 86400 + time.hours * 3600 + time.minutes * 60 +
           time.seconds;
  }
};

// `processors` processors, and a break that comes when the test says: at once with
// `breakComes`, or at the `breakAtAsk`-th time it is asked (from 1; 0: never) and at every ask
// after it. May be asked from several threads at once.
class ScriptedHost : public Host {
 public:
  int processors = 4;
  std::atomic<bool> breakComes{false};
  int breakAtAsk = 0;
  int processorCount() override { return processors; }
  bool breakRequested() override;

 private:
  std::atomic<int> asks_{0};
};

// Every part of the platform scripted, for any mode; the modes reach the files and the printer
// through the fault wrappers, which fail the calls they are told to fail.
struct ScriptedPlatform {
  MemoryFileSystem files;
  ScriptedPrinter printer;
  FaultyFileSystem faultyFiles{files};
  FaultyPrinter faultyPrinter{printer};
  ScriptedClock clock;
  DateCommandInterpreter interpreter{faultyFiles, clock};
  ScriptedLock directoryLock;
  ScriptedHost host;
  Platform platform{faultyFiles, faultyPrinter, interpreter, clock, directoryLock, host};
};

// A whole menu program on the scripted platform, already started up.
struct TestRig : ScriptedPlatform {
  // A smart terminal is an interactive one that takes escape sequences; otherwise keys and
  // screen are pipes.
  explicit TestRig(bool smartTerminal = false);

  ScriptedTerminal terminal;
  Console console{terminal, host};
  Program program{console, platform};

  // What the console wrote so far (flushed).
  const std::string& screen();
};

}  // namespace braxel::testing
