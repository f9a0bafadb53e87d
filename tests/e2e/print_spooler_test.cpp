// Destination 2 through a real print spooler: a private cupsd of the test's own, listening on a
// socket in a temporary folder, with one raw queue whose backend saves every job it is given.
// The program reaches it through the spooler's own `lp`, as on an operator's machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

extern char** environ;

namespace braxel::testing::e2e {
namespace {

using std::chrono::milliseconds;

const std::string kCupsd = "/usr/sbin/cupsd";
const std::string kLpadmin = "/usr/sbin/lpadmin";
const std::string kCupsLibrary = "/usr/lib/cups";

// Saves job N's data as <file>.N and its title as <file>.N.title, each whole or not at all.
const std::string kCaptureBackend = R"(#!/bin/sh
[ $# -eq 0 ] && exit 0
out="${DEVICE_URI#capture:}.$1"
printf '%s\n' "$3" > "$out.title.part" && mv "$out.title.part" "$out.title"
if [ -n "$6" ]; then cat "$6"; else cat; fi > "$out.part" && mv "$out.part" "$out"
)";

// A cupsd with every path in one temporary folder, stopped by its pid at the end.
class PrivateCupsd {
 public:
  PrivateCupsd() {
    ::chmod(dir_.path().c_str(), 0755);  // the spooler's user reaches its files below
    for (const char* sub : {"state", "cache", "spool", "tmp", "log", "out"}) {
      dir_.write(std::string(sub) + "/.keep", "");
    }
    // ServerBin: links to the spooler's own programs, and a backend folder with its backends
    // and the capture backend (mode 0700: a backend of root's, as the spooler requires).
    dir_.write("bin/backend/capture", kCaptureBackend);
    ::chmod(dir_.file("bin/backend/capture").c_str(), 0700);
    for (const char* sub : {"filter", "daemon", "cgi-bin", "notifier", "monitor", "driver"}) {
      EXPECT_EQ(::symlink((kCupsLibrary + "/" + sub).c_str(),
                          dir_.file(std::string("bin/") + sub).c_str()),
                0);
    }
    for (const char* backend : {"ipp", "lpd", "socket", "usb"}) {
      EXPECT_EQ(::symlink((kCupsLibrary + "/backend/" + backend).c_str(),
                          dir_.file(std::string("bin/backend/") + backend).c_str()),
                0);
    }
    dir_.write("cupsd.conf", "Listen " + socket() +
                                 "\nLogLevel warn\nBrowsing No\nWebInterface No\n"
                                 "DefaultAuthType None\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                 "    Allow all\n  </Limit>\n</Policy>\n");
    const std::string d = dir_.path();
    dir_.write("cups-files.conf", "User lp\nGroup lp\nSystemGroup root\nServerRoot " + d +
                                      "\nStateDir " + d + "/state\nCacheDir " + d +
                                      "/cache\nRequestRoot " + d + "/spool\nTempDir " + d +
                                      "/tmp\nServerBin " + d +
                                      "/bin\nDataDir /usr/share/cups\n"
                                      "AccessLog " +
                                      d + "/log/access_log\nErrorLog " + d +
                                      "/log/error_log\nPageLog " + d + "/log/page_log\n");
    start();
  }
  ~PrivateCupsd() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(milliseconds(50));
      if (i == 99) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
  }
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  bool running() const { return running_; }
  std::string socket() const { return dir_.file("cups.sock"); }
  std::string log() const { return dir_.exists("log/error_log") ? dir_.read("log/error_log") : ""; }

  // Adds the raw queue "cap", whose jobs land in out/job.N.
  PipeResult addCaptureQueue() const {
    return runPiped({kLpadmin, "-h", socket(), "-p", "cap", "-E", "-v",
                     "capture:" + dir_.file("out/job"), "-m", "raw"},
                    "");
  }

  bool jobSaved(int n) const { return dir_.exists("out/job." + std::to_string(n)); }

  // Job n's bytes and title once the backend has saved them; empty when they do not come.
  std::pair<std::string, std::string> job(int n) const {
    const std::string name = "out/job." + std::to_string(n);
    if (!pollUntil([&] { return dir_.exists(name) && dir_.exists(name + ".title"); })) return {};
    return {dir_.read(name), dir_.read(name + ".title")};
  }

 private:
  void start() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = dir_.file("log/cupsd.out");
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::string program = kCupsd, f = "-f", c = "-c", s = "-s";
    std::string conf = dir_.file("cupsd.conf"), files = dir_.file("cups-files.conf");
    char* argv[] = {program.data(), f.data(),     c.data(), conf.data(),
                    s.data(),       files.data(), nullptr};
    const int rc = ::posix_spawn(&pid_, kCupsd.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      pid_ = -1;
      return;
    }
    running_ = pollUntil([&] { return listening(); });
  }

  // The spooler takes connections: its socket is there and listened on.
  bool listening() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket().copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  TempDir dir_;
  pid_t pid_ = -1;
  bool running_ = false;
};

TEST(PrintSpoolerTest, ReportsReachTheSpoolersQueueByteForByteWithTheirTitles) {
  ASSERT_EQ(::access(kCupsd.c_str(), X_OK), 0) << "no cupsd: install cups and cups-client";
  PrivateCupsd cups;
  ASSERT_TRUE(cups.running()) << cups.log();
  const PipeResult added = cups.addCaptureQueue();
  ASSERT_EQ(added.exitStatus, 0) << added.err;

  TempDir dir;
  dir.write("log.0", twoHourLog());
  // The environment of a shell where the spooler's lp comes first.
  const Environment environment = {{"CUPS_SERVER", cups.socket()}, {"LPDEST", "cap"}};
  // Incoming and outgoing, then the automatic mode: three jobs in all.
  const PipeResult run = runBraxel(dir, "4\nlog.0\n7\n7\n1\n\n2\n\n8\n9\n", environment);
  ASSERT_EQ(run.exitStatus, 0) << run.out;

  EXPECT_EQ(cups.job(1), std::make_pair(joinLines(consoleLines(twoHourReport()), "\r\n"),
                                        std::string("BRAXEL: Incoming mailbox connections for "
                                                    "ALL callsigns\n")))
      << cups.log();
  EXPECT_EQ(cups.job(2), std::make_pair(joinLines(consoleLines(noOutgoingReport()), "\r\n"),
                                        std::string("BRAXEL: Outgoing mailbox connections for "
                                                    "ALL callsigns\n")));
  const auto [automatic, title] = cups.job(3);
  EXPECT_EQ(title, "BRAXEL: Automatic mode, 18 graphs\n");
  EXPECT_TRUE(automatic.starts_with(joinLines(consoleLines(twoHourReport()), "\r\n")));
  std::size_t reports = 0;
  for (std::size_t at = 0; (at = automatic.find("Mailbox log covers", at)) != std::string::npos;
       ++at) {
    ++reports;
  }
  EXPECT_EQ(reports, 18u);
  EXPECT_FALSE(cups.jobSaved(4));  // no other job came
}

}  // namespace
}  // namespace braxel::testing::e2e
