/*
 * Prepares, starts and reaps the child programs of the test helpers. An ExecPlan gathers
 * arguments, environment and failure messages while allocation is still allowed; after the fork
 * the child calls exec(), which either becomes the program or ends through fail() with status 127.
 * In the parent, tryReap() checks for the end without blocking and killAndReap() forces it. Once
 * either has collected the child, its pid must not be used again.
 */
#include "support/child_process.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace braxel::testing::detail {

namespace {

constexpr int kResetSignals[] = {SIGPIPE, SIGINT,  SIGQUIT, SIGTERM, SIGHUP,
                                 SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU, SIGALRM};

std::string nameOf(const std::string& assignment) {
  return assignment.substr(0, assignment.find('='));
}

}  // namespace

ExecPlan::ExecPlan(std::vector<std::string> argv, const Environment& extra,
                   std::string workingDirectory)
    : argv_(std::move(argv)), workingDirectory_(std::move(workingDirectory)) {
  if (argv_.empty()) throw std::invalid_argument("no program to run");
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    environment_.emplace_back(*entry);
  }
  for (const auto& [name, value] : extra) {
    // The old entry goes first, so a name given twice keeps its last value: TERM=xterm followed by
    // TERM=dumb leaves only TERM=dumb.
    std::erase_if(environment_, [&](const std::string& e) { return nameOf(e) == name; });
    environment_.push_back(name + "=" + value);
  }
  // These pointers lead into the strings themselves, so both vectors must be final by now; growing
  // one could move its strings.
  for (std::string& arg : argv_) argvPointers_.push_back(arg.data());
  argvPointers_.push_back(nullptr);
  for (std::string& entry : environment_) environmentPointers_.push_back(entry.data());
  environmentPointers_.push_back(nullptr);
  chdirFailure_ = "cannot change directory to " + workingDirectory_ + "\n";
  execFailure_ = "cannot execute " + argv_[0] + "\n";
}

void ExecPlan::exec() const {
  if (!workingDirectory_.empty() && chdir(workingDirectory_.c_str()) != 0) fail(chdirFailure_);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  // Ignored signals and the signal mask survive execve, so the parent's settings would otherwise
  // reach the program.
  for (int sig : kResetSignals) sigaction(sig, &defaultAction, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argvPointers_[0], argvPointers_.data(), environmentPointers_.data());
  fail(execFailure_);
}

void ExecPlan::fail(const std::string& message) const {
  ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
  (void)ignored;
  _exit(127);
}

int decodeWaitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::optional<int> tryReap(pid_t pid) {
  int status = 0;
  pid_t result;
  do {
    result = waitpid(pid, &status, WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == pid) return decodeWaitStatus(status);
  if (result < 0) return -1;  // not our child any more; nothing left to wait for
  return std::nullopt;
}

void killAndReap(pid_t pid) {
  kill(-pid, SIGKILL);
  // Covers a child that does not lead its own group yet.
  kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

int openFdCount() {
  int count = 0;
  // The count takes in ".", ".." and the descriptor opendir uses, so compare two counts rather
  // than reading one alone.
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count;
}

}  // namespace braxel::testing::detail
