// How far another process has got, as /proc shows it: the system call each of its threads is
// blocked in, the bytes it has read, how often a thread has gone to sleep. A test that must act
// once a child is inside a known wait checks for that state instead of pausing for a guess.
// Reading another process's calls needs the right to trace it (root, or a child of the test).
#ifndef BRAXEL_TESTS_SUPPORT_PROCESS_STATE_H_
#define BRAXEL_TESTS_SUPPORT_PROCESS_STATE_H_

#include <sys/types.h>

#include <array>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/hang_guard.h"

namespace braxel::testing {

// A thread blocked in a system call: the thread's id, the call's number (SYS_openat, ...), its
// six arguments as the kernel shows them, and the thread's state: 'S' for a sleep that a signal
// ends (every wait for an event), 'D' for one it does not (a disk's I/O, a kernel lock).
struct BlockedCall {
  pid_t thread = 0;
  long number = -1;
  std::array<unsigned long, 6> args{};
  char state = '?';
};

// The calls the threads of process `pid` are blocked in at this moment; running threads are
// left out. Empty when the process has ended or may not be looked at.
std::vector<BlockedCall> blockedCalls(pid_t pid);

// True when some thread of `pid` is blocked in a call for which `matches` holds.
bool isBlockedIn(pid_t pid, const std::function<bool(const BlockedCall&)>& matches);

// The program's own waits, all made in ppoll so that a break ends them: for one descriptor
// without a time limit (a key, or the data of a FIFO, a pipe or a process's end); for one
// descriptor with a limit (the rest of an escape sequence); and for none (the pause between two
// tries for a lock). Each is a sleep that a signal ends.
bool isWaitForInput(const BlockedCall& call);
bool isTimedWaitForInput(const BlockedCall& call);
bool isPause(const BlockedCall& call);
// An open asleep till a signal: the wait for a FIFO's other end, not a disk's I/O.
bool isOpen(const BlockedCall& call);

// The bytes the process has read so far, by read and its kin (rchar); -1 when unknown.
long long bytesRead(pid_t pid);

// How often thread `tid` of `pid` has blocked (its voluntary context switches); -1 when
// unknown. A blocked thread's count grows only once something wakes it and it blocks again.
long long sleepsOf(pid_t pid, pid_t tid);

// True once the process has ended: it is gone, or a zombie not yet reaped.
bool processEnded(pid_t pid);

// Checks `done` every millisecond until it holds (true) or `limit` passes (false).
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangGuard);

// Shell commands that wait until a thread of the process whose id is in the shell variable
// `pidVariable` is blocked in one of the system calls `numbers`, in a sleep that a signal ends.
// They give up once the process has ended, or after kHangGuard at the least, and the script
// goes on to checks that then fail.
std::string shellWaitUntilBlocked(const std::string& pidVariable,
                                  std::initializer_list<long> numbers);

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_PROCESS_STATE_H_
