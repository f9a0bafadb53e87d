#include "platform/lp_printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"

extern char** environ;

namespace braxel {

namespace {

class LpJob : public PrintJob {
 public:
  LpJob(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
  ~LpJob() override {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) waitForSpooler();
  }

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FatalError(kErrDeviceIo, kLocPrinterWrite);
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void finish() override {
    ::close(fd_);
    fd_ = -1;
    if (!waitForSpooler()) throw FatalError(kErrDeviceIo, kLocPrinterEnd);
  }

 private:
  // Waits for lp to end; true when it ended with success.
  bool waitForSpooler() {
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return done >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  pid_t pid_;
  int fd_;
};

}  // namespace

std::unique_ptr<PrintJob> LpPrinter::startJob() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw FatalError(kErrDeviceIo, kLocPrinterStart);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char arg0[] = "lp";
  char* argv[] = {arg0, nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "lp", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (rc != 0) {
    ::close(pipeFds[1]);
    throw FatalError(kErrDeviceIo, kLocPrinterStart);
  }
  return std::make_unique<LpJob>(pid, pipeFds[1]);
}

}  // namespace braxel
