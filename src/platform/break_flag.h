#pragma once

#include <atomic>

namespace braxel {

// Set from a signal handler (Ctrl-C, SIGQUIT, SIGTERM, SIGHUP) and acted
// on at the next write to the screen or printer or the next key wait.
bool breakRequested();
void requestBreak();
void clearBreak();

// Installs the handlers that set the flag (without SA_RESTART, so a key wait wakes up) and
// ignores SIGPIPE, so a closed pipe is an error number and never kills the program.
void installBreakHandlers();

// Waits until `fd` has input or its end (1), `timeoutMs` passes (0; negative waits for ever),
// or a break signal comes (-1; also when one came just before the wait). Other failures: -2.
// Any other signal (a stop and continue, say) wakes it with -3, so the caller may redraw; so
// does `wake` when set (by a suspend handler), also when it was set just before the wait.
int waitForInput(int fd, int timeoutMs, const std::atomic<int>* wake = nullptr);

// Sleeps for `timeoutMs`; false at once when a break signal comes or came before.
bool sleepUnlessBreak(int timeoutMs);

}  // namespace braxel
