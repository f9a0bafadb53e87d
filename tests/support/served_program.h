// `braxel serve` run by a test: started on an ephemeral loopback port, its stderr kept in a file,
// asked over HTTP with plain sockets, stopped by a signal.
#ifndef BRAXEL_TESTS_SUPPORT_SERVED_PROGRAM_H_
#define BRAXEL_TESTS_SUPPORT_SERVED_PROGRAM_H_

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace braxel::testing {

// One HTTP answer as it came on the wire.
struct HttpReply {
  int status = 0;  // 0: no answer (the connection closed or timed out first)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends `request` (the whole request, as bytes) to 127.0.0.1:`port` and reads the answer until
// the server closes the connection, `timeout` at most.
HttpReply sendHttp(int port, const std::string& request,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));
// GET (or `method`) of `target` with Connection: close and the extra header lines given.
HttpReply httpGet(int port, const std::string& target, const std::string& method = "GET",
                  const std::string& extraHeaders = {});

// Waits until `done` is true, looking every few milliseconds; false when `most` passed first.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds most);

// The program `binary` run as `binary serve --listen 127.0.0.1:0 ARGS...` in `directory`.
class ServedProgram {
 public:
  // Starts it and waits (10 s at most) until it says where it listens; throws when it ends or
  // says nothing first.
  // `runAs`, when given, is the command (and its arguments) that runs the program in its turn:
  // setpriv, to run it as another user.
  ServedProgram(const std::string& binary, const std::vector<std::string>& arguments,
                const std::string& directory, const std::vector<std::string>& runAs = {});
  ~ServedProgram();
  ServedProgram(const ServedProgram&) = delete;
  ServedProgram& operator=(const ServedProgram&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Everything it wrote on stderr so far.
  std::string errors() const;
  // Sends `signal` and waits for the end (`most` at most): the exit status (128 + signal when
  // killed), nullopt when it was still running (it is then killed).
  std::optional<int> stop(int signal, std::chrono::milliseconds most);
  // Whether it is still running.
  bool running();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string errorsPath_;
  bool reaped_ = false;
  int lastStatus_ = -1;
};

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_SERVED_PROGRAM_H_
