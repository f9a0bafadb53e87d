// Runs a program with its standard streams on pipes, the way a script or a shell pipeline
// would, and collects everything it writes.
#ifndef BRAXEL_TESTS_SUPPORT_PIPE_RUN_H_
#define BRAXEL_TESTS_SUPPORT_PIPE_RUN_H_

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/hang_guard.h"

namespace braxel::testing {

struct PipeOptions {
  std::string workingDirectory{};  // empty: the test's own
  Environment environment{};
  std::chrono::milliseconds timeout = kHangGuard;
};

struct PipeResult {
  int exitStatus = -1;  // exit code, 128 + signal when killed by one, -1 on timeout
  std::string out;
  std::string err;
  bool timedOut = false;  // the program and its process group were killed at the timeout
};

// Writes input to the program's stdin, then closes it (a program that stops reading early is
// fine); reads stdout and stderr to the end while doing so; waits for it to exit. argv[0] is the
// program's path. Throws std::system_error if the program cannot be started at all; a failed exec
// shows as exit status 127 with a message on err.
PipeResult runPiped(std::vector<std::string> argv, std::string input, PipeOptions options = {});

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_PIPE_RUN_H_
