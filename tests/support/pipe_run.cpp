#include "support/pipe_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace braxel::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kReapPollInterval{2};

std::system_error systemError(const char* what) {
  return std::system_error(errno, std::generic_category(), what);
}

class Fd {
 public:
  Fd() = default;
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

void makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  // Close-on-exec keeps stray pipe ends out of the program; holding the write end of its own
  // stdin, it would never see end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) throw systemError("pipe2");
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
}

// Writing to a pipe whose reader has gone must fail with EPIPE rather than kill the test. The
// disposition is process-wide, so it is set once and never put back: a restore by one thread
// while another still writes would let that write kill the whole test process. The children
// get the default back before they start.
void ignoreSigpipeForTheProcess() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
  });
}

int remainingMs(Clock::time_point deadline) {
  // Rounding up keeps poll from spinning with a zero wait in the last fraction: 0.4 ms left gives
  // 1. Past the deadline the result is 0, since poll takes a negative timeout as no limit.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// Reads what is available; closes fd at end of file or on error.
void readInto(Fd& fd, std::string& sink) {
  char buffer[65536];
  ssize_t n = read(fd.get(), buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd.reset();
  }
}

}  // namespace

PipeResult runPiped(std::vector<std::string> argv, std::string input, PipeOptions options) {
  detail::ExecPlan plan(std::move(argv), options.environment, options.workingDirectory);
  Fd childIn, toChild, fromChild, childOut, errFromChild, childErr;
  makePipe(childIn, toChild);
  makePipe(fromChild, childOut);
  makePipe(errFromChild, childErr);
  ignoreSigpipeForTheProcess();

  const auto deadline = Clock::now() + options.timeout;
  pid_t pid = fork();
  if (pid < 0) throw systemError("fork");
  if (pid == 0) {
    setpgid(0, 0);
    // Move the ends above 2 first so that none is clobbered when the parent had a standard
    // stream closed; dup2 then clears close-on-exec on the copies.
    int in = fcntl(childIn.get(), F_DUPFD_CLOEXEC, 3);
    int out = fcntl(childOut.get(), F_DUPFD_CLOEXEC, 3);
    int err = fcntl(childErr.get(), F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    plan.exec();
  }
  setpgid(pid, pid);
  childIn.reset();
  childOut.reset();
  childErr.reset();

  PipeResult result;
  std::string_view pending = input;
  if (pending.empty()) {
    toChild.reset();
  } else {
    fcntl(toChild.get(), F_SETFL, fcntl(toChild.get(), F_GETFL) | O_NONBLOCK);
  }

  while ((fromChild.open() || errFromChild.open() || toChild.open()) && Clock::now() < deadline) {
    struct pollfd fds[3];
    Fd* owners[3];
    nfds_t count = 0;
    if (toChild.open()) {
      fds[count] = {toChild.get(), POLLOUT, 0};
      owners[count++] = &toChild;
    }
    if (fromChild.open()) {
      fds[count] = {fromChild.get(), POLLIN, 0};
      owners[count++] = &fromChild;
    }
    if (errFromChild.open()) {
      fds[count] = {errFromChild.get(), POLLIN, 0};
      owners[count++] = &errFromChild;
    }
    int ready = poll(fds, count, remainingMs(deadline));
    if (ready < 0 && errno != EINTR) throw systemError("poll");
    if (ready <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (owners[i] == &toChild) {
        ssize_t n = write(toChild.get(), pending.data(), pending.size());
        if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) toChild.reset();
      } else {
        readInto(*owners[i], owners[i] == &fromChild ? result.out : result.err);
      }
    }
  }
  toChild.reset();

  while (true) {
    if (auto status = detail::tryReap(pid)) {
      result.exitStatus = *status;
      break;
    }
    if (Clock::now() >= deadline) {
      detail::killAndReap(pid);
      result.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(kReapPollInterval);
  }
  return result;
}

}  // namespace braxel::testing
