// Faults from outside, end to end with the real binary: a full disk, signals, a log file that
// changes under the scan, a gigabyte line and random keys. Each must end in the fatal error stop
// or as at choice 9, never in a crash, a hang, a lost report line or a terminal left in raw
// mode. (Names in the way and a full device: fatal_error_test; a failing spooler: printer_test.)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/process_state.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

using std::chrono::milliseconds;

// The log line with its CR LF.
std::string crLfLine(std::string_view date, int hour, std::string_view callsign,
                     std::string_view direction) {
  return logLine(date, hour, callsign, direction) + "\r\n";
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::size_t occurrences(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// Waits until the program has written `text` for the n-th time.
bool waitForNth(PtySession& session, std::string_view text, std::size_t n,
                milliseconds timeout = PtySession::kDefaultTimeout) {
  return session.waitFor(
      [&](const ScreenModel&) { return occurrences(session.transcript(), text) >= n; }, timeout);
}

// True once the program has written `text` (scrollback and screen).
bool seen(const PtySession& session, std::string_view text) {
  return session.screen().allText().find(text) != std::string::npos;
}

// Types a menu choice and, when it is 4, the log path; waits for the next "Which? ".
void typeChoices(PtySession& session, std::initializer_list<std::string> keys) {
  for (const std::string& key : keys) {
    const std::size_t prompts = occurrences(session.transcript(), "Which? ");
    session.send(key + "\r");
    if (key.rfind("4", 0) == 0 && key.size() == 1) continue;  // the path prompt comes first
    ASSERT_TRUE(waitForNth(session, "Which? ", prompts + 1)) << session.screen().text();
  }
}

std::string fileContent(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A tmpfs mounted on a directory for the test's lifetime.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, std::size_t bytes) : path_(path) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

// Fills the file system of `path` with a file there until it is full.
void fillDisk(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  char one = 'x';
  while (::write(fd, &one, 1) > 0) {
  }
  ::close(fd);
}

const std::string kSmallLog = repeated(crLfLine("910312", 14, "G4ABC", "CI"), 3) +
                              crLfLine("910313", 7, "GB7XYZ", "CI") +
                              crLfLine("910313", 8, "G4ABC", "CO");

TEST(FaultTest, FullDiskKeepsEveryEarlierReportByte) {
  TempDir dir;
  dir.write("disk/.keep", "");
  SmallDisk disk(dir.file("disk"), 64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
  const std::string work = dir.file("disk");
  { std::ofstream(work + "/log", std::ios::binary) << kSmallLog; }
  // Three good reports (incoming, outgoing, both), appended.
  const std::string keys = "4\nlog\n1\n\n2\n\n3\n\n9\n";
  const PipeResult good = runPiped({kBraxel}, keys, {.workingDirectory = work});
  ASSERT_EQ(good.exitStatus, 0) << good.out;
  const std::string earlier = fileContent(work + "/BRAXEL.DAT");
  ASSERT_NE(earlier.find("Incoming & outgoing mailbox connections"), std::string::npos);

  // The same three once more on a disk without room for them: more than the free end of the
  // file's last page, the only space left.
  fillDisk(work + "/filler");
  ASSERT_GT(earlier.size(), 4096 - earlier.size() % 4096);
  const PipeResult full = runPiped({kBraxel}, keys, {.workingDirectory = work});
  EXPECT_EQ(full.exitStatus, 1) << full.out;
  EXPECT_NE(full.out.find("Error 61  at pgm-ctr: 201 "), std::string::npos) << full.out;
  const std::string after = fileContent(work + "/BRAXEL.DAT");
  ASSERT_GE(after.size(), earlier.size());
  EXPECT_EQ(after.substr(0, earlier.size()), earlier);
  // What got in before the disk was full is the start of the same three reports.
  const std::string added = after.substr(earlier.size());
  EXPECT_LT(added.size(), earlier.size());
  EXPECT_EQ(earlier.substr(0, added.size()), added);
}

// A log on a FIFO, so the test decides how long the scan lasts.
class FifoLog {
 public:
  explicit FifoLog(const std::string& path) : path_(path) {
    if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  }
  ~FifoLog() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Blocks until the program has opened the log.
  void open() {
    fd_ = ::open(path_.c_str(), O_WRONLY);
    if (fd_ < 0) throw std::runtime_error("cannot open the FIFO");
  }
  // Writes the lines; false when the program has stopped reading (the FIFO has no reader).
  bool feed(const std::string& lines, milliseconds timeout = kHangGuard) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string_view rest = lines;
    while (!rest.empty()) {
      struct pollfd p {
        fd_, POLLOUT, 0
      };
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (::poll(&p, 1, 50) <= 0) continue;
      if (p.revents & (POLLERR | POLLHUP)) return false;
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

class SigpipeIgnored {
 public:
  SigpipeIgnored() { old_ = ::signal(SIGPIPE, SIG_IGN); }
  ~SigpipeIgnored() { ::signal(SIGPIPE, old_); }

 private:
  sighandler_t old_;
};

TEST(FaultTest, SignalDuringScanEndsAsChoice9WithTerminalRestored) {
  SigpipeIgnored sigpipe;
  struct Case {
    std::string description;
    int signal;  // 0: Ctrl-C typed on the keyboard
    bool daysAxis;
  };
  const std::string line = crLfLine("910312", 14, "G4ABC", "CI");
  for (const Case& c : {Case{"SIGTERM", SIGTERM, false}, Case{"SIGHUP", SIGHUP, false},
                        Case{"Ctrl-C", 0, false}, Case{"SIGTERM, days of the week", SIGTERM, true},
                        Case{"Ctrl-C, days of the week", 0, true}}) {
    SCOPED_TRACE(c.description);
    TempDir dir;
    FifoLog log(dir.file("log"));
    PtySession session({kBraxel}, {.workingDirectory = dir.path()});
    ASSERT_TRUE(session.waitForText("Which?"));
    if (c.daysAxis) typeChoices(session, {"6"});
    typeChoices(session, {"4", "log"});
    session.send("1\r");
    log.open();
    ASSERT_TRUE(log.feed(repeated(line, 350)));
    ASSERT_TRUE(session.waitForText("Reading log\n..."));  // the scan is under way
    if (c.signal != 0) {
      session.signal(c.signal);
    } else {
      session.send("\x03");
    }
    // The program acts on it at its next dot; the log goes on meanwhile, until the program
    // has closed it.
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    bool reading = true;
    while (reading && std::chrono::steady_clock::now() < deadline) {
      reading = log.feed(repeated(line, 100));
    }
    EXPECT_FALSE(reading) << "the program went on reading after the signal";
    EXPECT_EQ(session.waitExit(), 0) << session.screen().text();
    EXPECT_FALSE(seen(session, "Total is")) << "a report was written";
    EXPECT_FALSE(dir.exists("BRAXEL.DAT"));
    expectTerminalRestored(session);
  }
}

TEST(FaultTest, SignalWhileScanWaitsForLogDataEndsTheProgram) {
  SigpipeIgnored sigpipe;
  TempDir dir;
  FifoLog log(dir.file("log"));
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(session.waitForText("Which?"));
  typeChoices(session, {"4", "log"});
  session.send("1\r");
  log.open();
  ASSERT_TRUE(log.feed(repeated(crLfLine("910312", 14, "G4ABC", "CI"), 150)));
  ASSERT_TRUE(session.waitForText("Reading log\n."));
  // The writer keeps the FIFO open but sends nothing more: the scan waits for the log's data.
  ASSERT_TRUE(session.waitUntil([&] { return isBlockedIn(session.pid(), isWaitForInput); }));
  session.signal(SIGTERM);
  EXPECT_EQ(session.waitExit(), 0) << "still reading the log after SIGTERM";
  expectTerminalRestored(session);
}

TEST(FaultTest, CtrlCAtPromptEndsAsChoice9WithTerminalRestored) {
  for (const std::string prompt : {"Which? ", "Type <CR> to continue? "}) {
    SCOPED_TRACE(prompt);
    TempDir dir;
    dir.write("log", kSmallLog);
    PtySession session({kBraxel}, {.workingDirectory = dir.path()});
    ASSERT_TRUE(session.waitForText("Which?"));
    if (prompt != "Which? ") {
      typeChoices(session, {"4", "log"});
      session.send("1\r");
      ASSERT_TRUE(waitForNth(session, prompt, 1));
    }
    session.send("\x03");
    EXPECT_EQ(session.waitExit(), 0) << session.screen().text();
    expectTerminalRestored(session);
  }
}

// The position of the program's open file `path`, from /proc; -1 when it has none open.
long long readPosition(pid_t pid, const std::string& path) {
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 64; ++fd) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink((fdDir + std::to_string(fd)).c_str(), target, sizeof target);
    if (n <= 0 || std::string_view(target, static_cast<std::size_t>(n)) != path) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
    std::string key;
    long long pos = -1;
    while (info >> key) {
      if (key == "pos:" && info >> pos) return pos;
    }
  }
  return -1;
}

// A sparse log: `head`, then zeros up to `size` bytes less `tail`, then `tail`. No disk cost.
void writeSparseLog(const std::string& path, const std::string& head, long long size,
                    const std::string& tail = "") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
  ASSERT_EQ(::ftruncate(fd, size), 0);
  if (!tail.empty()) {
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<long long>(tail.size())),
              static_cast<ssize_t>(tail.size()));
  }
  ::close(fd);
}

TEST(FaultTest, LogReplacedAndTruncatedWhileReadStillGivesReport) {
  TempDir dir;
  char real[PATH_MAX];
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  const std::string logPath = std::string(real) + "/log";
  const std::string head = repeated(crLfLine("910312", 14, "G4ABC", "CI"), 300);
  writeSparseLog(logPath, head, 16LL << 30);
  const int oldLog = ::open(logPath.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(oldLog, 0);

  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(session.waitForText("Which?"));
  typeChoices(session, {"4", "log", "7"});
  session.send("1\r");
  // Wait until the scan is well inside the file.
  long long pos = -1;
  ASSERT_TRUE(pollUntil([&] {
    pos = readPosition(session.pid(), logPath);
    return pos >= (8LL << 20);
  })) << "the scan was not caught while reading, last at "
      << pos;
  // Another log takes the name, and the file being read shrinks to its first lines.
  dir.write("log.new", repeated(crLfLine("910401", 9, "G4XYZ", "CI"), 7));
  ASSERT_EQ(::rename(dir.file("log.new").c_str(), logPath.c_str()), 0);
  ASSERT_EQ(::ftruncate(oldLog, static_cast<off_t>(head.size())), 0);
  ::close(oldLog);

  ASSERT_TRUE(session.waitForText("Type <CR> to continue?")) << session.screen().text();
  EXPECT_TRUE(seen(session, "Incoming mailbox connections for ALL callsigns. Total is 300\n"))
      << session.screen().text();
  // The next graph reads the new log.
  session.send("\r");
  ASSERT_TRUE(waitForNth(session, "Which? ", 4));
  session.send("1\r");
  ASSERT_TRUE(waitForNth(session, "Type <CR> to continue? ", 2));
  EXPECT_TRUE(seen(session, "Total is 7\n")) << session.screen().text();
  session.send("\r9\r");
  EXPECT_EQ(session.waitExit(), 0);
}

// VmHWM of a running process, in KiB: the peak of its resident memory since it started.
long peakResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    long kib = 0;
    if (key == "VmHWM:" && status >> kib) return kib;
  }
  return -1;
}

TEST(FaultTest, GigabyteLogWithoutCarriageReturnStaysUnder32MiB) {
  TempDir dir;
  // One line of a gigabyte: a connection line's start, zeros, and "CI" at its very end.
  writeSparseLog(dir.file("log"), "910312 14:05:33  G4ABC  Connected ", 1LL << 30, "CI");
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(session.waitForText("Which?"));
  typeChoices(session, {"4", "log", "7"});
  session.send("1\r");
  // A gigabyte to read: twice the guard of a wait.
  ASSERT_TRUE(session.waitForText("Type <CR> to continue?", 2 * kHangGuard))
      << session.screen().text();
  const long peakKib = peakResidentKib(session.pid());
  std::printf("peak resident memory over a 1 GiB line: %ld KiB\n", peakKib);
  RecordProperty("peak_resident_kib", static_cast<int>(peakKib));
  ASSERT_NE(peakKib, -1) << "no VmHWM line in the program's /proc status";
  // At least the reader's one 64 KiB block is resident; far less than the line's gigabyte. A
  // sanitizer's shadow memory and quarantine count in the resident set too (about 31 to 33 MiB
  // under AddressSanitizer, where the program alone takes under 3 MiB), so its build gets a
  // bound of its own that still tells a line held whole.
#if defined(BRAXEL_SANITIZED)
  constexpr long kMostKib = 64 * 1024;
#else
  constexpr long kMostKib = 32 * 1024;
#endif
  EXPECT_GE(peakKib, 64);
  EXPECT_LT(peakKib, kMostKib);
  EXPECT_TRUE(seen(session, "Total is 1\n")) << session.screen().text();
  EXPECT_TRUE(seen(session, "The peak number of connections is 1\n"));
  session.send("\r9\r");
  EXPECT_EQ(session.waitExit(), 0);
}

// Random key bytes, without Enter and without the keys the terminal turns into signals
// (Ctrl-C, Ctrl-\, Ctrl-Z), so every byte reaches the line editor.
std::string randomKeys(std::mt19937& random, std::size_t count) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string keys;
  while (keys.size() < count) {
    const char c = static_cast<char>(byte(random));
    if (c == '\r' || c == '\n' || c == 3 || c == 28 || c == 26) continue;
    keys += c;
  }
  return keys;
}

TEST(FaultTest, RandomKeysAtEveryPromptLeaveTheMenuUsable) {
  std::mt19937 random(20260101);
  TempDir dir;
  dir.write("x", kSmallLog);
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(session.waitForText("Which?"));
  // Each entry ends in a lone Esc (clear: the keyboard is quiet after it, or it would be
  // Alt+key) and a known text, so what the menu does next is known. The text follows once the
  // program has read every key and waits for the next one with no time limit: the Esc has been
  // taken alone.
  auto typeRandomEntry = [&](const std::string& text) {
    const std::string keys = randomKeys(random, 10000) + "\x1b";
    const long long before = bytesRead(session.pid());
    session.send(keys);
    ASSERT_TRUE(session.waitUntil([&] {
      return bytesRead(session.pid()) >= before + static_cast<long long>(keys.size()) &&
             isBlockedIn(session.pid(), isWaitForInput);
    })) << "the keys were not all read";
    session.send(text + "\r");
  };

  typeRandomEntry("x");
  ASSERT_TRUE(waitForNth(session, "Don't be silly!", 1)) << session.screen().text();
  ASSERT_TRUE(waitForNth(session, "Which? ", 2));

  session.send("4\r");
  ASSERT_TRUE(session.waitForText("Mailbox log file path and name?"));
  typeRandomEntry("x");
  ASSERT_TRUE(waitForNth(session, "Which? ", 3));
  EXPECT_TRUE(session.screen().contains("4) Change log file to examine. It is x\n"))
      << session.screen().text();

  typeChoices(session, {"5", "5"});
  session.send("5\r");
  ASSERT_TRUE(session.waitForText("Callsign?"));
  typeRandomEntry("G4A");
  ASSERT_TRUE(waitForNth(session, "Which? ", 6));
  EXPECT_TRUE(session.screen().contains("5) Change callsigns to examine. It is G4A\n"))
      << session.screen().text();

  typeChoices(session, {"7"});
  session.send("1\r");
  ASSERT_TRUE(session.waitForText("Type <CR> to continue?"));
  EXPECT_TRUE(seen(session, "Incoming mailbox connections for G4A callsigns. Total is 3\n"))
      << session.screen().text();
  typeRandomEntry("x");
  ASSERT_TRUE(waitForNth(session, "Which? ", 8));

  session.send("9\r");
  EXPECT_EQ(session.waitExit(), 0);
  expectTerminalRestored(session);
}

}  // namespace
}  // namespace braxel::testing::e2e
