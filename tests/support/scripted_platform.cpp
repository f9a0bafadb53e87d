/*
 * Plays the terminal, printer, lock, clock and host from what a test set up, and records what is
 * done to them. Pauses and held locks pass without real waiting: a pause is an empty chunk, and a
 * held lock ends by a break already pending. TestRig joins these parts to a console and a program.
 */
#include "support/scripted_platform.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/break_flag.h"
#include "platform/errors.h"

namespace braxel::testing {

int ScriptedTerminal::read(char* buffer, int size, int timeoutMs) {
  // A read with a timeout uses up one pause and times out; one without (negative) waits through
  // them all to the next keys.
  while (!input.empty() && input.front().empty()) {
    input.pop_front();
    if (timeoutMs >= 0) return kTimedOut;
  }
  if (input.empty()) return kEndOfInput;
  if (input.front() == kResumeMark) {
    input.pop_front();
    resumed = true;
    return kInterrupted;
  }
  std::string& chunk = input.front();
  const int n = std::min(size, static_cast<int>(chunk.size()));
  chunk.copy(buffer, static_cast<std::size_t>(n));
  // What did not fit stays for the next read: "abcde" read by twos gives "ab", "cd", "e".
  chunk.erase(0, static_cast<std::size_t>(n));
  if (chunk.empty()) input.pop_front();
  return n;
}

namespace {

class MemoryPrintJob : public PrintJob {
 public:
  explicit MemoryPrintJob(ScriptedPrinter& printer) : printer_(printer) {}
  void write(std::string_view bytes) override {
    if (printer_.onWrite) printer_.onWrite();
    text_ += bytes;
  }
  // Only here does the text reach `jobs`; a job dropped unfinished leaves just its title.
  void finish() override { printer_.jobs.push_back(text_); }

 private:
  ScriptedPrinter& printer_;
  std::string text_;
};

}  // namespace

std::unique_ptr<PrintJob> ScriptedPrinter::startJob(std::string_view title) {
  if (missing) throw FatalError(kErrDeviceIo, kLocPrinterStart);
  titles.emplace_back(title);
  return std::make_unique<MemoryPrintJob>(*this);
}

void ScriptedLock::lock() {
  if (heldElsewhere) {
    // The wait would last for ever; only a break ends it.
    if (!breakRequested())
      throw std::logic_error("lock held elsewhere and no break to end the wait");
    events.push_back("wait ended by a break");
    throw ProgramEnd{};
  }
  events.push_back("lock");
  held = true;
}

bool ScriptedLock::tryLockFor(int) {
  if (heldElsewhere) return false;
  events.push_back("lock");
  held = true;
  return true;
}

void ScriptedLock::unlock() {
  events.push_back("unlock");
  held = false;
}

TimeOfDay ScriptedClock::timeOfDay() {
  const TimeOfDay now = times.front();
  // The last time stays, so front() is valid at the next call.
  if (times.size() > 1) times.pop_front();
  return now;
}

bool ScriptedHost::breakRequested() {
  // The atomic increment gives each asking thread its own number.
  const int n = ++asks_;
  if (breakAtAsk > 0 && n >= breakAtAsk) breakComes = true;
  return breakComes.load();
}

TestRig::TestRig(bool smartTerminal) : terminal(smartTerminal, smartTerminal) { startUp(program); }

const std::string& TestRig::screen() {
  console.flush();
  return terminal.output;
}

}  // namespace braxel::testing
