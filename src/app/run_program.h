#pragma once

namespace braxel {

// The whole program on the real platform: the command line, the menu, and every way out.
// Returns the exit status.
int runProgram(int argc, char** argv);

}  // namespace braxel
