#pragma once

#include <string>
#include <vector>

#include "server/http_listener.h"

namespace braxel {

// The port the server listens on unless told otherwise.
inline constexpr int kServePort = 7473;

// What the command line of `braxel serve` asked.
struct ServeArguments {
  std::string store;                  // empty: the default store
  std::vector<ListenAddress> listen;  // empty: 127.0.0.1 and [::1], port kServePort
  std::vector<std::string> logs;
  bool help = false;
  std::string usageError;  // empty when the arguments were right
};

// Parses the arguments of `braxel serve`; argv[0] is "serve".
ServeArguments parseServeArguments(int argc, char** argv);

// The usage text of `braxel serve`.
std::string serveUsageText();

// Runs the server until SIGTERM, SIGINT or SIGQUIT: follows the logs into the store and answers
// HTTP on the addresses; SIGHUP makes it look at every log afresh. Tells on stderr where it
// listens ("braxel: listening on http://127.0.0.1:7473/"), and of every log that cannot be
// read. Returns the exit status: 0 after a signal, 1 when it cannot start (a store that cannot
// be opened, an address that cannot be listened on).
int runServe(const ServeArguments& arguments);

}  // namespace braxel
