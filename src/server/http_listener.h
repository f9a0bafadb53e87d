#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/routes.h"

namespace braxel {

// An address to listen on: "127.0.0.1:7473", "[::1]:7473", "[::]:0" (port 0: one the system
// chooses, told by boundAddresses()).
struct ListenAddress {
  std::string host;  // an IPv4 or IPv6 address, without brackets
  int port = 0;
  bool loopback() const;
  std::string text() const;  // as given, brackets around an IPv6 address
};

// Reads "HOST:PORT" or "[HOST]:PORT"; nullopt with `why` set when it is neither.
std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string& why);

// Why the server could not listen: "127.0.0.1:7473: Address already in use".
class ListenError : public std::runtime_error {
 public:
  ListenError(const std::string& what, int systemError)
      : std::runtime_error(what), systemError_(systemError) {}
  int systemError() const { return systemError_; }  // the errno, 0 for none

 private:
  int systemError_;
};

// The limits of what a client may ask of the server.
struct ListenLimits {
  // Answering threads of each address; 0: one a processor, 4 to 8, so that a slow report
  // holds up few of the connections beside it.
  int threads = 0;
  int connectionTimeoutSeconds = 10;        // a connection silent this long is closed
  std::size_t memoryPerConnection = 32768;  // a request line and headers larger are refused
};

// An HTTP server on the addresses (the only user of the HTTP library): a pool of threads each
// waiting on its connections with epoll, so idle connections hold no thread; each request is
// answered by `answer` (from those threads, at once), its body never read; HEAD gets the
// answer's headers alone. Listens from its construction to its destruction.
class HttpListener {
 public:
  using Answer = std::function<HttpAnswer(const HttpRequest&)>;
  // Throws ListenError when an address cannot be listened on (nothing then listens).
  HttpListener(const std::vector<ListenAddress>& addresses, Answer answer,
               const ListenLimits& limits = {});
  ~HttpListener();
  HttpListener(const HttpListener&) = delete;
  HttpListener& operator=(const HttpListener&) = delete;

  // The addresses listened on, each with its port ("127.0.0.1:41234").
  std::vector<std::string> boundAddresses() const;

  struct Daemons;

 private:
  std::unique_ptr<Daemons> daemons_;
};

// Raises the soft limit of open files to the hard limit, so that many connections fit.
void raiseOpenFileLimit();

}  // namespace braxel
