/*
 * Runs `braxel serve` as a child process and talks to it over loopback HTTP. The constructor
 * forks, then polls the child's stderr file until the port shows or the child ends; requests are
 * then sent to that port. running() collects the exit status as soon as the child has ended, and
 * reaped_ remembers it, because the pid may afterwards belong to another process. stop() relies on
 * this both before it signals and while it waits.
 */
#include "support/served_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"

namespace braxel::testing {

namespace {

std::string lowered(std::string text) {
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

HttpReply parseReply(const std::string& bytes) {
  HttpReply reply;
  const std::size_t end = bytes.find("\r\n\r\n");
  // Without a complete head the reply keeps status 0, even if some bytes came.
  if (end == std::string::npos || bytes.compare(0, 5, "HTTP/") != 0) return reply;
  std::istringstream head(bytes.substr(0, end));
  std::string line;
  std::getline(head, line);
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return reply;
  // In "HTTP/1.1 404 Not Found" the first space is at 8, and atoi reads 404 from there and stops
  // at the next space.
  reply.status = std::atoi(line.c_str() + space + 1);
  while (std::getline(head, line)) {
    // getline splits at the line feed and leaves the carriage return.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t value = colon + 1;
    while (value < line.size() && line[value] == ' ') ++value;
    // A header that comes twice keeps its last value.
    reply.headers[lowered(line.substr(0, colon))] = line.substr(value);
  }
  // Taken as it is up to the close: neither Content-Length nor chunked coding is applied.
  reply.body = bytes.substr(end + 4);
  return reply;
}

}  // namespace

HttpReply sendHttp(int port, const std::string& request, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // A refused connection is an answer of status 0, not an exception, so it can be asked for in a
    // waitFor.
    return {};
  }
  std::size_t sent = 0;
  std::string received;
  bool sending = true;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // POLLOUT is asked for only while there is something to send; an idle socket is nearly always
    // writable, and the loop would spin.
    pollfd wanted{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&wanted, 1, static_cast<int>(left.count())) <= 0) break;
    if (wanted.revents & POLLIN) {
      char buffer[65536];
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    if (sending && (wanted.revents & POLLOUT)) {
      // MSG_NOSIGNAL turns a closed connection into an error return; SIGPIPE would end the test
      // process.
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      // A server that answers before the whole request is sent (a refusal) may close meanwhile.
      if (n <= 0) {
        // Reading goes on, since the early answer may still be waiting.
        sending = false;
      } else {
        sent += static_cast<std::size_t>(n);
        sending = sent < request.size();
      }
    }
    // While there is input, a hangup is not the end: the rest of the answer is read until recv
    // returns 0.
    if ((wanted.revents & (POLLHUP | POLLERR)) && !(wanted.revents & POLLIN)) break;
  }
  ::close(fd);
  // A timeout comes here too, so a reply can have a status and only part of its body.
  return parseReply(received);
}

HttpReply httpGet(int port, const std::string& target, const std::string& method,
                  const std::string& extraHeaders) {
  // `extraHeaders` goes in unchanged, so each line in it must end with its own "\r\n".
  return sendHttp(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
                            "Connection: close\r\n\r\n");
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds most) {
  const auto deadline = std::chrono::steady_clock::now() + most;
  for (;;) {
    // Looked at before the clock, so `done` gets one try even when `most` is zero.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ServedProgram::ServedProgram(const std::string& binary, const std::vector<std::string>& arguments,
                             const std::string& directory, const std::vector<std::string>& runAs)
    : errorsPath_(directory + "/serve-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".err") {
  std::vector<std::string> argv = runAs;
  argv.insert(argv.end(), {binary, "serve", "--listen", "127.0.0.1:0"});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Made before the fork, which leaves the child only its redirections and the exec.
  const detail::ExecPlan plan(argv, {}, directory);
  // Close-on-exec drops this descriptor in the program; the copy that dup2 puts on stderr does not
  // inherit the flag and stays open.
  const int errors = ::open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (errors < 0) throw std::runtime_error("cannot make " + errorsPath_);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(errors, STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    plan.exec();
  }
  ::close(errors);
  if (pid_ < 0) throw std::runtime_error("fork");
  // The closing slash keeps a half-written line from matching, so "43" is not taken for 43127.
  const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)/");
  const bool started = waitFor(
      [&] {
        std::smatch found;
        const std::string text = this->errors();
        if (std::regex_search(text, found, listening)) port_ = std::stoi(found[1]);
        // An early end also stops the wait, so `started` can be true with no port; both are tested
        // below.
        return port_ != 0 || !running();
      },
      std::chrono::seconds(10));
  if (!started || port_ == 0) {
    const std::string said = this->errors();
    // A constructor that throws runs no destructor, so the child has to be ended here.
    stop(SIGKILL, std::chrono::seconds(5));
    throw std::runtime_error("braxel serve did not start: " + said);
  }
}

ServedProgram::~ServedProgram() {
  if (!reaped_) stop(SIGKILL, std::chrono::seconds(5));
  ::unlink(errorsPath_.c_str());
}

std::string ServedProgram::errors() const {
  std::ifstream in(errorsPath_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool ServedProgram::running() {
  if (reaped_) return false;
  int status = 0;
  // WNOHANG gives 0 while the child runs. Once it gives the pid, the status is gone from the
  // system, so it is kept for stop().
  const pid_t result = ::waitpid(pid_, &status, WNOHANG);
  if (result == pid_) {
    reaped_ = true;
    lastStatus_ = detail::decodeWaitStatus(status);
    return false;
  }
  return true;
}

std::optional<int> ServedProgram::stop(int signal, std::chrono::milliseconds most) {
  // running() comes first, so no signal goes to a pid already reaped.
  if (running()) ::kill(pid_, signal);
  if (waitFor([&] { return !running(); }, most)) return lastStatus_;
  detail::killAndReap(pid_);
  reaped_ = true;
  return std::nullopt;
}

}  // namespace braxel::testing
