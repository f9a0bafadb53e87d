#include "platform/lp_printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <tuple>
#include <utility>

#include "platform/break_flag.h"
#include "platform/errors.h"

extern char** environ;

namespace braxel {

namespace {

// Starts `lp -t title` on a pipe; returns its pid and the pipe's writing end.
std::pair<pid_t, int> spawnLp(const std::string& title) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    throw FatalError(kErrDeviceIo, kLocPrinterStart, "lp: " + systemReason(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // A process group of its own, the signals as a fresh program has them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = "lp";
  std::string arg1 = "-t";
  std::string arg2 = title;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "lp", &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (rc != 0) {
    ::close(pipeFds[1]);
    throw FatalError(kErrDeviceIo, kLocPrinterStart, "lp: " + systemReason(rc));
  }
  return {pid, pipeFds[1]};
}

class LpJob : public PrintJob {
 public:
  explicit LpJob(std::string title) : title_(std::move(title)) {}
  ~LpJob() override {
    if (fd_ >= 0) ::close(fd_);
    // On the way out after a break the job is left to print; otherwise lp is reaped.
    if (pid_ > 0 && !breakRequested()) {
      try {
        waitForSpooler();
      } catch (const ProgramEnd&) {
      }
    }
  }

  void write(std::string_view bytes) override {
    if (pid_ < 0) std::tie(pid_, fd_) = spawnLp(title_);
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) {
          if (breakRequested()) throw ProgramEnd{};
          continue;
        }
        throw FatalError(kErrDeviceIo, kLocPrinterWrite, "lp: " + systemReason(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void finish() override {
    if (pid_ < 0) return;  // nothing was written: no job
    ::close(fd_);
    fd_ = -1;
    const int status = waitForSpooler();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    std::string why = "lost";
    if (status >= 0 && WIFEXITED(status))
      why = "exit status " + std::to_string(WEXITSTATUS(status));
    if (status >= 0 && WIFSIGNALED(status))
      why = "killed by signal " + std::to_string(WTERMSIG(status));
    throw FatalError(kErrDeviceIo, kLocPrinterEnd, "lp: " + why);
  }

 private:
  // Waits for lp to end and returns its wait status (-1 when it cannot be had). A break ends
  // the wait with ProgramEnd, lp still running.
  int waitForSpooler() {
    // A pidfd lets the wait wake for a break that came just before it, as every other wait
    // does; without one (an old kernel), waitpid.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd >= 0) {
      int ready;
      while ((ready = waitForInput(pidfd, -1)) == -3) {
      }
      ::close(pidfd);
      if (ready == -1) throw ProgramEnd{};
    }
    int status = -1;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        status = -1;
        break;
      }
      if (breakRequested()) throw ProgramEnd{};
    }
    pid_ = 0;
    return status;
  }

  std::string title_;
  pid_t pid_ = -1;  // -1 before lp is started, 0 once it has been reaped
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<PrintJob> LpPrinter::startJob(std::string_view title) {
  return std::make_unique<LpJob>(std::string(title));
}

}  // namespace braxel
