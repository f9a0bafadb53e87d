// `braxel report -o FILE` through the real binary: never one of the logs, the old file's mode,
// owner and group kept, symlinks followed, a directory that takes no new file, a name of any
// length, nothing made before the report is written, nothing left by a kill while it is, and
// FIFOs and devices as they stand.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kOtherGroup = 4322;

std::set<std::string> entriesOf(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

struct stat statOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info;
}

// The report of `-d in` on twoHourLog(), worked out from the log's figures.
const std::string kReport = joinLines(consoleLines(twoHourReport()), "\n");

class ReportOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { dir.write("LOG.0", twoHourLog()); }

  // `braxel report -d in ARGS` in the test's directory; `prefix` goes before the program (a
  // change of user, say).
  PipeResult report(const std::vector<std::string>& args,
                    const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {program, "report", "-d", "in"});
    argv.insert(argv.end(), args.begin(), args.end());
    PipeResult result = runPiped(argv, "", {.workingDirectory = dir.path()});
    EXPECT_FALSE(result.timedOut);
    return result;
  }
  // A shell line run in the test's directory, with the program as $0.
  PipeResult shell(const std::string& script, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    argv.insert(argv.end(), {"/bin/sh", "-c", script, program});
    PipeResult result = runPiped(argv, "", {.workingDirectory = dir.path()});
    EXPECT_FALSE(result.timedOut);
    return result;
  }

  TempDir dir;
  std::string program = kBraxel;  // the binary the runs start
};

TEST_F(ReportOutputTest, OneOfTheLogsIsRefusedHoweverItIsNamed) {
  ASSERT_EQ(::link(dir.file("LOG.0").c_str(), dir.file("hard").c_str()), 0);
  ASSERT_EQ(::symlink("LOG.0", dir.file("soft").c_str()), 0);
  dir.write("LOG.1", twoHourLog());
  const std::set<std::string> before = entriesOf(dir.path());
  const struct {
    std::string output;
    std::string logs;
  } cases[] = {
      {"LOG.0", "LOG.0"}, {"./LOG.0", "LOG.0"},   {"hard", "LOG.1 LOG.0"}, {"soft", "LOG.0"},
      {"LOG.0", "soft"},  {"LOG.0", "- < LOG.0"},  // standard input read from the log
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("-o " + c.output + " " + c.logs);
    const PipeResult run = shell("exec \"$0\" report -o " + c.output + " " + c.logs);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "braxel: " + c.output + ": is one of the logs read; not written over\n");
    EXPECT_EQ(dir.read("LOG.0"), twoHourLog());
    EXPECT_EQ(entriesOf(dir.path()), before);
  }
}

TEST_F(ReportOutputTest, AReplacedFileKeepsItsModeAndAsFarAsTheUserMayItsOwnerAndGroup) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root, to give files to other users, and setpriv";
  }
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::vector<std::string> nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534"};
  const struct {
    std::string name;
    std::vector<std::string> runAs;
    uid_t owner, ownerAfter;
    gid_t groupAfter;
  } cases[] = {
      {"root keeps both", {}, 4321, 4321, kOtherGroup},
      {"a user in the group keeps the group",
       {nobody[0], nobody[1], nobody[2], "--groups=4322"},
       kNobody,
       kNobody,
       kOtherGroup},
      {"a user outside it has the file in his own group",
       {nobody[0], nobody[1], nobody[2], "--clear-groups"},
       kNobody,
       kNobody,
       65534},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("report.txt", "the old report\n");
    const std::string path = dir.file("report.txt");
    ASSERT_EQ(::chown(path.c_str(), c.owner, kOtherGroup), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);  // a new file would have the umask's 0644
    const PipeResult run = report({"-o", "report.txt", "LOG.0"}, c.runAs);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("report.txt"), kReport);
    const struct stat after = statOf(path);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, c.ownerAfter);
    EXPECT_EQ(after.st_gid, c.groupAfter);
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"LOG.0", "report.txt"}));
  }
}

TEST_F(ReportOutputTest, ASymlinkIsFollowedToTheFileItNamesAndStays) {
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  dir.write("real.txt", "the old report\n");
  ASSERT_EQ(::symlink("real.txt", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("new.txt", dir.file("dangling").c_str()), 0);
  // A chain whose second link is relative to its own directory.
  ASSERT_EQ(::symlink("sub/second", dir.file("first").c_str()), 0);
  ASSERT_EQ(::symlink("../real.txt", dir.file("sub/second").c_str()), 0);
  const struct {
    std::string output;
    std::string written;
  } cases[] = {{"link", "real.txt"}, {"dangling", "new.txt"}, {"first", "real.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    dir.write("real.txt", "the old report\n");
    const PipeResult run = report({"-o", c.output, "LOG.0"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(dir.read(c.written), kReport);
    struct stat link {};
    ASSERT_EQ(::lstat(dir.file(c.output).c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
  }
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"LOG.0", "dangling", "first", "link",
                                                          "new.txt", "real.txt", "sub"}));
  EXPECT_EQ(entriesOf(dir.file("sub")), std::set<std::string>{"second"});

  ASSERT_EQ(::symlink("sub", dir.file("to-dir").c_str()), 0);
  const PipeResult run = report({"-o", "to-dir", "LOG.0"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "braxel: to-dir: Is a directory\n");
}

// A directory "web" in which the runner can make no file and one, "open", in which it can, with
// files in them that the runner may write or not. Root makes them and runs the program as
// nobody.
class UnwritableDirectoryTest : public ReportOutputTest {
 protected:
  void SetUp() override {
    ReportOutputTest::SetUp();
    if (::geteuid() == 0) {
      if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
      runAs = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
      // A copy that nobody may run, wherever the build lies (a checkout in /root, say).
      std::ifstream binary(kBraxel, std::ios::binary);
      dir.write("braxel", std::string(std::istreambuf_iterator<char>(binary), {}));
      program = dir.file("braxel");
      ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    }
    ASSERT_EQ(::mkdir(dir.file("web").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0755), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir.file("open").c_str(), kNobody, kNobody), 0);
    }
  }
  void TearDown() override { ::chmod(dir.file("web").c_str(), 0755); }

  void makeFile(const std::string& name, const std::string& bytes, bool writable) {
    dir.write(name, bytes);
    const std::string path = dir.file(name);
    if (::geteuid() == 0 && writable) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    }
    ASSERT_EQ(::chmod(path.c_str(), writable ? 0664 : 0444), 0);
  }
  void closeDirectory() {
    if (::geteuid() != 0) {
      ASSERT_EQ(::chmod(dir.file("web").c_str(), 0555), 0);
    }
  }

  std::vector<std::string> runAs;
};

TEST_F(UnwritableDirectoryTest, AWritableFileIsWrittenOverInPlaceAndTheMessageNamesTheDirectory) {
  // The old file is longer than the report: what is left of it is cut off.
  makeFile("web/hours.txt", std::string(5000, 'x'), true);
  const struct stat before = statOf(dir.file("web/hours.txt"));
  closeDirectory();
  const PipeResult run = report({"-o", "web/hours.txt", "LOG.0"}, runAs);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "braxel: web/hours.txt: no file can be made in web: Permission denied; written over "
            "in place\n");
  EXPECT_EQ(dir.read("web/hours.txt"), kReport);
  const struct stat after = statOf(dir.file("web/hours.txt"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(entriesOf(dir.file("web")), std::set<std::string>{"hours.txt"});
}

TEST_F(UnwritableDirectoryTest, AnotherUsersFileInAStickyDirectoryIsWrittenOverInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  // As /tmp: anyone may make files in it, and replace only his own.
  ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.file("shared").c_str(), 01777), 0);
  dir.write("shared/hours.txt", "the old report\n");
  ASSERT_EQ(::chown(dir.file("shared/hours.txt").c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chmod(dir.file("shared/hours.txt").c_str(), 0666), 0);
  const PipeResult run = report({"-o", "shared/hours.txt", "LOG.0"}, runAs);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err,
            "braxel: shared/hours.txt: the file cannot be replaced in shared: Operation not "
            "permitted; written over in place\n");
  EXPECT_EQ(dir.read("shared/hours.txt"), kReport);
  EXPECT_EQ(statOf(dir.file("shared/hours.txt")).st_uid, 4321u);
  EXPECT_EQ(entriesOf(dir.file("shared")), std::set<std::string>{"hours.txt"});
}

TEST_F(UnwritableDirectoryTest, NoFileToWriteIsAnErrorBeforeTheCount) {
  makeFile("web/hours.txt", "the old report\n", false);
  closeDirectory();
  // The error comes before the count: the logs are opened, none is read.
  for (const std::string name : {"web/hours.txt", "web/new.txt"}) {
    SCOPED_TRACE(name);
    const PipeResult run = report({"-o", name, "LOG.0"}, runAs);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "braxel: " + name + ": no file can be made in web: Permission denied\n");
  }
  EXPECT_EQ(dir.read("web/hours.txt"), "the old report\n");
  EXPECT_EQ(entriesOf(dir.file("web")), std::set<std::string>{"hours.txt"});
}

TEST_F(UnwritableDirectoryTest, AWriteThatFailsIsAnErrorInPlaceOrBeside) {
  // A file size limit of 512 bytes stops the write of the report (about 1.8 kB) with EFBIG.
  const std::string limited = "trap '' XFSZ; ulimit -f 1; exec \"$0\" report -d in -o ";
  makeFile("open/hours.txt", "the old report\n", true);
  makeFile("web/hours.txt", "the old report\n", true);
  closeDirectory();

  // Beside: the old file stays as it was, and the new one is removed.
  PipeResult run = shell(limited + "open/hours.txt LOG.0", runAs);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "braxel: open/hours.txt: File too large\n");
  EXPECT_EQ(dir.read("open/hours.txt"), "the old report\n");
  EXPECT_EQ(entriesOf(dir.file("open")), std::set<std::string>{"hours.txt"});
  // In place: the error is told, and the file holds what could be written.
  run = shell(limited + "web/hours.txt LOG.0", runAs);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "braxel: web/hours.txt: File too large\n");
  EXPECT_EQ(dir.read("web/hours.txt"), kReport.substr(0, 512));
  EXPECT_EQ(entriesOf(dir.file("web")), std::set<std::string>{"hours.txt"});
}

TEST_F(ReportOutputTest, NothingIsMadeBeforeTheReportIsWritten) {
  // The log is a FIFO: once the test's open of it returns, the program is counting; once it has
  // read the line and waits for more, a kill leaves nothing beside the output's place.
  const PipeResult run = shell(
      "mkfifo log.fifo && { \"$0\" report -o out.txt log.fifo & } && pid=$! && "
      "exec 3>log.fifo && printf '" +
      logLine("910312", 9, "G4ABC", "CI") + "\\r\\n' >&3 && " +
      shellWaitUntilBlocked("pid", {SYS_ppoll}) +
      "; ls -A && kill -KILL $pid; wait $pid; echo status $?");
  EXPECT_EQ(run.out, "LOG.0\nlog.fifo\nstatus 137\n") << run.err;
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"LOG.0", "log.fifo"}));
}

// A system call on its way in, as a tracer sees it.
struct SystemCall {
  pid_t process;
  long number;
  std::uint64_t arguments[6];
};

// What `descriptor` of `process` is open on, as /proc shows it.
std::string openFileOf(pid_t process, std::uint64_t descriptor) {
  char target[4096];
  const std::string link = "/proc/" + std::to_string(process) + "/fd/" + std::to_string(descriptor);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Runs `argv` in `directory` under ptrace and kills it with SIGKILL at the entry of the first
// system call that `pick` takes, before the call is made. The exit status, 128 + 9 after that
// kill; nullopt where the system lets no process be traced.
std::optional<int> killAtSystemCall(const std::vector<std::string>& argv,
                                    const std::string& directory,
                                    const std::function<bool(const SystemCall&)>& pick) {
  const testing::detail::ExecPlan plan(argv, {}, directory);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    plan.exec();  // stops at the exec, for the tracer
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 126
               ? std::nullopt
               : std::optional(testing::detail::decodeWaitStatus(status));
  }
  ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  long signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
    signal = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (!WIFSTOPPED(status)) return testing::detail::decodeWaitStatus(status);
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // the program's own signal, handed on
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0 ||
        info.op != PTRACE_SYSCALL_INFO_ENTRY) {
      continue;
    }
    SystemCall call{pid, static_cast<long>(info.entry.nr), {}};
    std::copy(std::begin(info.entry.args), std::end(info.entry.args), call.arguments);
    if (pick(call)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return testing::detail::decodeWaitStatus(status);
    }
  }
}

bool isRename(long number) {
#if defined(SYS_rename)
  if (number == SYS_rename) return true;
#endif
  return number == SYS_renameat || number == SYS_renameat2;
}

TEST_F(ReportOutputTest, AKillBeforeTheReportIsLinkedInLeavesTheDirectoryAsItWas) {
  const auto inDirectory = [&](const SystemCall& call) {
    return openFileOf(call.process, call.arguments[0]).starts_with(dir.path() + "/");
  };
  const struct {
    std::string what;
    bool old;  // a report there before
    std::function<bool(const SystemCall&)> killAt;
    std::set<std::string> after;
  } cases[] = {
      // The report is whole in its file, on its way to the disk, and not linked in.
      {"a new report",
       false,
       [&](const SystemCall& call) { return call.number == SYS_fsync && inDirectory(call); },
       {"LOG.0"}},
      {"a report that replaces one",
       true,
       [&](const SystemCall& call) { return call.number == SYS_fsync && inDirectory(call); },
       {"LOG.0", "out.txt"}},
      // The instant between the link under a hidden name and the rename over the old report.
      {"a report linked in beside the one it replaces",
       true,
       [](const SystemCall& call) { return isRename(call.number); },
       {"LOG.0", "out.txt", "hidden"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.old) dir.write("out.txt", "the old report\n");
    const std::optional<int> status = killAtSystemCall(
        {program, "report", "-d", "in", "-o", "out.txt", "LOG.0"}, dir.path(), c.killAt);
    if (!status) GTEST_SKIP() << "the system lets no process be traced";
    EXPECT_EQ(*status, 128 + SIGKILL);
    std::set<std::string> after;
    for (const std::string& name : entriesOf(dir.path())) {
      if (!name.starts_with(".out.txt.")) {
        after.insert(name);
        continue;
      }
      after.insert("hidden");
      EXPECT_EQ(dir.read(name), kReport);  // whole
      ASSERT_EQ(::unlink(dir.file(name).c_str()), 0);
    }
    EXPECT_EQ(after, c.after);
    if (c.old) {
      EXPECT_EQ(dir.read("out.txt"), "the old report\n");
      ASSERT_EQ(::unlink(dir.file("out.txt").c_str()), 0);
    }
  }
}

TEST_F(ReportOutputTest, ANameOfAnyLengthTheDirectoryTakes) {
  for (const std::size_t length : {250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'r');
    const PipeResult run = report({"-o", name, "LOG.0"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(dir.read(name), kReport);
    EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{"LOG.0", name}));
    ASSERT_EQ(::unlink(dir.file(name).c_str()), 0);
  }
}

TEST_F(ReportOutputTest, AFifoOrADeviceIsWrittenAsItStands) {
  const PipeResult device = report({"-o", "/dev/stdout", "LOG.0"});
  EXPECT_EQ(device.exitStatus, 0) << device.err;
  EXPECT_EQ(device.out, kReport);

  const PipeResult fifo = shell(
      "mkfifo out.fifo && { cat out.fifo > got & } && \"$0\" report -d in -o out.fifo LOG.0; "
      "echo status $?; wait; cat got");
  EXPECT_EQ(fifo.out, "status 0\n" + kReport) << fifo.err;
  struct stat info {};
  ASSERT_EQ(::lstat(dir.file("out.fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

}  // namespace
}  // namespace braxel::testing::e2e
