#pragma once

namespace braxel {

// Set from a signal handler (Ctrl-C, SIGQUIT, SIGTERM, SIGHUP) and acted
// on at the next write to the screen or printer or the next key wait.
bool breakRequested();
void requestBreak();
void clearBreak();

// Installs the handlers that set the flag (without SA_RESTART, so a key wait wakes up) and
// ignores SIGPIPE, so a closed pipe is an error number and never kills the program.
void installBreakHandlers();

}  // namespace braxel
