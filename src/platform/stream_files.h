#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace braxel {

// A failure of a file named on the command line: "NAME: reason", as the error line shows it.
class StreamError : public std::runtime_error {
 public:
  // The reason is the system's text for `err`.
  StreamError(const std::string& name, int err);
  StreamError(const std::string& name, std::string_view reason);
};

// Thrown when a break signal (Ctrl-C, SIGTERM, SIGHUP) came during a read or write.
struct StreamInterrupted {};

}  // namespace braxel
