#pragma once

#include <string_view>

namespace braxel {

// Runs one command text, with its "<" and ">" redirections, and waits for it to end.
class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  virtual void run(std::string_view commandText) = 0;
};

}  // namespace braxel
