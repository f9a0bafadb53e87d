// Pieces shared by PtySession and runPiped for starting and reaping a child program.
#ifndef BRAXEL_TESTS_SUPPORT_CHILD_PROCESS_H_
#define BRAXEL_TESTS_SUPPORT_CHILD_PROCESS_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace braxel::testing {

// Variables set in the child on top of the parent's environment, replacing any of the same name.
using Environment = std::vector<std::pair<std::string, std::string>>;

namespace detail {

// Everything a forked child needs to start the program, prepared before the fork so that the
// child itself only makes async-signal-safe calls.
class ExecPlan {
 public:
  // argv[0] is the program's path (no PATH search); throws std::invalid_argument if argv is
  // empty. An empty working directory means the parent's.
  ExecPlan(std::vector<std::string> argv, const Environment& extra, std::string workingDirectory);
  ExecPlan(const ExecPlan&) = delete;
  ExecPlan& operator=(const ExecPlan&) = delete;

  // Child side only: changes directory, restores default signal handling and an empty signal
  // mask, and executes the program; on failure writes a line to fd 2 and exits with 127.
  [[noreturn]] void exec() const;

 private:
  [[noreturn]] void fail(const std::string& message) const;

  std::vector<std::string> argv_;
  std::vector<std::string> environment_;
  std::vector<char*> argvPointers_;
  std::vector<char*> environmentPointers_;
  std::string workingDirectory_;
  std::string chdirFailure_;
  std::string execFailure_;
};

// The exit code, or 128 + signal number for a child killed by a signal.
int decodeWaitStatus(int status);

// Reaps the child if it has ended; returns its decoded status then.
std::optional<int> tryReap(pid_t pid);

// Kills the child and its process group with SIGKILL and reaps the child.
void killAndReap(pid_t pid);

// The number of file descriptors this process has open, for tests that look for leaks.
int openFdCount();

}  // namespace detail
}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_CHILD_PROCESS_H_
