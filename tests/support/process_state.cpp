#include "support/process_state.h"

#include <dirent.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace braxel::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::string procPath(pid_t pid) { return "/proc/" + std::to_string(pid); }

// The file's text; empty when it cannot be read.
std::string textOf(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The number after `key` in a /proc file of "key value" lines; -1 when it is not there.
long long valueAfter(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + key.size(), nullptr, 10);
}

// The state letter of a /proc stat line: it follows the name in parentheses, which may hold
// anything but ends at the last ')'. '?' when there is none.
char stateIn(const std::string& stat) {
  const std::size_t end = stat.rfind(") ");
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

std::vector<pid_t> threadsOf(pid_t pid) {
  std::vector<pid_t> threads;
  DIR* dir = opendir((procPath(pid) + "/task").c_str());
  if (dir == nullptr) return threads;
  while (const dirent* entry = readdir(dir)) {
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (tid > 0) threads.push_back(tid);
  }
  closedir(dir);
  return threads;
}

}  // namespace

std::vector<BlockedCall> blockedCalls(pid_t pid) {
  std::vector<BlockedCall> calls;
  for (const pid_t tid : threadsOf(pid)) {
    const std::string task = procPath(pid) + "/task/" + std::to_string(tid);
    // "running", "-1 sp pc" outside a call, or the call's number, six arguments, sp and pc.
    std::istringstream line(textOf(task + "/syscall"));
    BlockedCall call;
    call.thread = tid;
    if (!(line >> call.number) || call.number < 0) continue;
    for (unsigned long& arg : call.args) line >> std::hex >> arg;
    if (!line) continue;
    call.state = stateIn(textOf(task + "/stat"));
    calls.push_back(call);
  }
  return calls;
}

bool isBlockedIn(pid_t pid, const std::function<bool(const BlockedCall&)>& matches) {
  for (const BlockedCall& call : blockedCalls(pid)) {
    if (matches(call)) return true;
  }
  return false;
}

// ppoll(fds, nfds, timeout, sigmask): a null timeout waits for ever.
bool isPoll(const BlockedCall& call, unsigned long descriptors) {
  return call.number == SYS_ppoll && call.state == 'S' && call.args[1] == descriptors;
}

bool isWaitForInput(const BlockedCall& call) { return isPoll(call, 1) && call.args[2] == 0; }

bool isTimedWaitForInput(const BlockedCall& call) { return isPoll(call, 1) && call.args[2] != 0; }

bool isPause(const BlockedCall& call) { return isPoll(call, 0); }

bool isOpen(const BlockedCall& call) { return call.number == SYS_openat && call.state == 'S'; }

long long bytesRead(pid_t pid) { return valueAfter(textOf(procPath(pid) + "/io"), "rchar:"); }

long long sleepsOf(pid_t pid, pid_t tid) {
  return valueAfter(textOf(procPath(pid) + "/task/" + std::to_string(tid) + "/status"),
                    "voluntary_ctxt_switches:");
}

bool processEnded(pid_t pid) {
  const char state = stateIn(textOf(procPath(pid) + "/stat"));
  return state == '?' || state == 'Z' || state == 'X';
}

bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string shellWaitUntilBlocked(const std::string& pidVariable,
                                  std::initializer_list<long> numbers) {
  std::string calls;
  for (const long number : numbers) {
    if (!calls.empty()) calls += '|';
    calls += std::to_string(number) + "\\ *";
  }
  std::string proc = "/proc/$";
  proc += pidVariable;
  // A pass sleeps 10 ms at least, so the count bounds the wait by kHangGuard at least.
  const std::string passes = std::to_string(kHangGuard.count() / 10);
  return "n=0; while :; do w=; for t in " + proc +
         "/task/*; do case \"$(cat $t/syscall 2>/dev/null)\" in " + calls +
         ") case \"$(cat $t/stat 2>/dev/null)\" in *') S '*) w=1;; esac;; esac; done; "
         "[ -n \"$w\" ] && break; case \"$(cat " +
         proc + "/stat 2>/dev/null)\" in ''|*') Z '*) break;; esac; n=$((n+1)); [ $n -ge " +
         passes + " ] && break; sleep 0.01; done";
}

}  // namespace braxel::testing
