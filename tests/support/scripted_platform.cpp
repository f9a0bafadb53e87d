/*
 * These classes play the platform's terminal, files, printer, lock and clock from memory, so the
 * program can run with no real devices. A test first fills the script fields (input chunks, files,
 * times, failure switches); the program then uses them through the platform interfaces, and the
 * test reads back what was recorded. File and printer failures are thrown as FatalError or through
 * throwFileError, with the caller's location, sometimes moved by one. TestRig ties the pieces into
 * one started program.
 */
#include "support/scripted_platform.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/break_flag.h"
#include "platform/errors.h"

namespace braxel::testing {

int ScriptedTerminal::read(char* buffer, int size, int timeoutMs) {
  // An empty chunk is a pause. With a timeout of 0 or more it is used up as one kTimedOut; a read
  // that waits without limit (negative) drops it and goes on to the next chunk.
  while (!input.empty() && input.front().empty()) {
    input.pop_front();
    if (timeoutMs >= 0) return kTimedOut;
  }
  if (input.empty()) return kEndOfInput;
  // The mark is compared with the whole chunk, so it has to be queued as a chunk of its own.
  if (input.front() == kResumeMark) {
    input.pop_front();
    resumed = true;
    return kInterrupted;
  }
  std::string& chunk = input.front();
  // A chunk of 10 bytes read with size 4 leaves 6 for the next read; two chunks are never joined
  // in one read.
  const int n = std::min(size, static_cast<int>(chunk.size()));
  chunk.copy(buffer, static_cast<std::size_t>(n));
  chunk.erase(0, static_cast<std::size_t>(n));
  // A used-up chunk must go, or the next read would take it for a pause.
  if (chunk.empty()) input.pop_front();
  return n;
}

namespace {

class MemoryOutputFile : public OutputFile {
 public:
  MemoryOutputFile(MemoryFileSystem& fs, std::string path, int location)
      : fs_(fs), path_(std::move(path)), location_(location) {}
  void write(std::string_view bytes) override {
    // The limit covers the files together. With diskSpace 10 and 8 bytes used, writing 5 stores 2
    // and then fails, as a disk filling up midway does.
    if (fs_.used() + bytes.size() > fs_.diskSpace) {
      const std::size_t room = fs_.diskSpace - fs_.used();
      fs_.files[path_] += bytes.substr(0, room);
      throwFileError(ENOSPC, path_, location_ + 1);
    }
    fs_.files[path_] += bytes;
  }
  void close() override {}

 private:
  MemoryFileSystem& fs_;
  std::string path_;
  int location_;
};

class MemoryPrintJob : public PrintJob {
 public:
  explicit MemoryPrintJob(ScriptedPrinter& printer) : printer_(printer) {}
  void write(std::string_view bytes) override {
    // The hook runs before the bytes are added, so a hook that throws keeps them out of the job.
    if (printer_.onWrite) printer_.onWrite();
    text_ += bytes;
  }
  // The text reaches `jobs` here; a job dropped unfinished leaves just its title.
  void finish() override { printer_.jobs.push_back(text_); }

 private:
  ScriptedPrinter& printer_;
  std::string text_;
};

}  // namespace

std::size_t MemoryInputFile::read(char* buffer, std::size_t size) {
  const std::size_t n = content_.copy(buffer, std::min(size, mostPerRead_), pos_);
  pos_ += n;
  return n;
}

std::unique_ptr<InputFile> MemoryFileSystem::openRead(const std::string& path, int location) {
  // Recorded before the checks, so failed opens show up too.
  opened.push_back("r " + path);
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  if (directories.count(path)) throw FatalError(kErrAccessDenied, location + 1);
  auto it = files.find(path);
  if (it == files.end()) throw FatalError(kErrFileNotFound, location);
  // The reader gets its own copy; later writes to the path do not change what it reads.
  return std::make_unique<MemoryInputFile>(it->second);
}

std::unique_ptr<OutputFile> MemoryFileSystem::openWrite(const std::string& path, WriteMode mode,
                                                        int location) {
  // Counts the earlier "w" entries for this path: with failingWriteAfter 1 the first open succeeds
  // and the second fails. The refused open is not recorded.
  if (path == failingWrite && failingWriteAfter >= 0 &&
      std::count(opened.begin(), opened.end(), "w " + path) >= failingWriteAfter) {
    throw FatalError(kErrAccessDenied, location);
  }
  opened.push_back("w " + path);
  if (path.empty()) throw FatalError(kErrBadFileName, location);
  if (directories.count(path)) throw FatalError(kErrAccessDenied, location);
  if (mode != WriteMode::kAppend) files[path].clear();
  // Creates the entry, so an append to a new name leaves an empty file even if nothing is written.
  files[path];
  return std::make_unique<MemoryOutputFile>(*this, path, location);
}

bool MemoryFileSystem::remove(const std::string& path, int) {
  removed.push_back(path);
  return files.erase(path) > 0;
}

std::unique_ptr<OutputFile> MemoryFileSystem::openLockedWrite(const std::string& path,
                                                              WriteMode mode, int location) {
  auto file = openWrite(path, mode, location);
  // openWrite has just recorded "w name" as the last entry; it is relabelled as a locked open.
  opened.back() = "w! " + path;
  return file;
}

std::unique_ptr<InputFile> MemoryFileSystem::openScratchRead(const std::string& path,
                                                             int location) {
  // Directories are caught here because openRead would report them at location + 1.
  if (notRegular.count(path) || directories.count(path)) {
    opened.push_back("r " + path);
    throw FatalError(kErrAccessDenied, location);
  }
  return openRead(path, location);
}

std::unique_ptr<OutputFile> MemoryFileSystem::openScratchWrite(const std::string& path,
                                                               WriteMode mode, int location) {
  if (notRegular.count(path)) {
    opened.push_back("w " + path);
    throw FatalError(kErrAccessDenied, location);
  }
  return openWrite(path, mode, location);
}

bool MemoryFileSystem::removeScratch(const std::string& path, int location) {
  if (notRegular.count(path) || directories.count(path)) return false;
  return remove(path, location);
}

std::size_t MemoryFileSystem::used() const {
  std::size_t total = 0;
  for (const auto& [name, content] : files) total += content.size();
  return total;
}

int MemoryFileSystem::opensOf(const std::string& name) const {
  int n = 0;
  for (const std::string& entry : opened) {
    if (entry.substr(2) == name) ++n;
  }
  return n;
}

std::unique_ptr<PrintJob> ScriptedPrinter::startJob(std::string_view title) {
  // Checked first, so a job that cannot start leaves no title.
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
  // Gives up without really waiting, whatever the timeout.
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
  // The last time is kept, so front() stays valid; `times` must not start empty.
  if (times.size() > 1) times.pop_front();
  return now;
}

// The program starts in the body, once the members, built in declaration order from one another,
// exist.
TestRig::TestRig(bool smartTerminal) : terminal(smartTerminal, smartTerminal) { startUp(program); }

const std::string& TestRig::screen() {
  console.flush();
  return terminal.output;
}

}  // namespace braxel::testing
