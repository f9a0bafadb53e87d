/*
 * Runs an HTTP server on libmicrohttpd, whose functions are called through a table of pointers
 * filled at run time. The constructor loads that table, opens a listening socket for each address
 * and starts a daemon with its own thread pool on it. For a request, takeTarget keeps the raw
 * target, answerConnection is then called several times until the request is whole and the Answer
 * callback makes the reply, and forgetRequest frees what was kept. The daemons share one Daemons
 * object, which must outlive their threads. raiseOpenFileLimit has to run before a listener is
 * built, since the constructor sizes its connection limits from the soft limit.
 */
#include "server/http_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/shared_library.h"

namespace braxel {

namespace {

// What a request is known by before it is answered: its target as sent, still escaped, taken
// before the library undoes the escapes (it would cut "/metrics%00" to "/metrics").
struct PendingRequest {
  std::string target;
  // Set by the first call of answerConnection, so that the next ones are known to be about the
  // body or its end.
  bool headersSeen = false;
};

// The HTTP library, loaded when a server starts rather than with the program: the menu, the
// reports and the ingest then never map it nor the libraries it brings (its TLS among them,
// some 9 MB), and start as fast and as small as without it.
struct HttpLibrary {
  decltype(&MHD_start_daemon) startDaemon = nullptr;
  decltype(&MHD_stop_daemon) stopDaemon = nullptr;
  decltype(&MHD_lookup_connection_value) lookUpValue = nullptr;
  decltype(&MHD_create_response_from_buffer) responseFromBuffer = nullptr;
  decltype(&MHD_add_response_header) addHeader = nullptr;
  decltype(&MHD_queue_response) queueResponse = nullptr;
  decltype(&MHD_destroy_response) destroyResponse = nullptr;
  std::string failure;  // why it could not be loaded; empty when it was
};

// The first caller fills the table and callers arriving meanwhile wait for it. A failure is kept
// as well: later calls see the same text and do not try again.
const HttpLibrary& httpLibrary() {
  static HttpLibrary loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    SharedLibrary library(BRAXEL_HTTP_LIBRARY);
    library.find("MHD_start_daemon", loaded.startDaemon);
    library.find("MHD_stop_daemon", loaded.stopDaemon);
    library.find("MHD_lookup_connection_value", loaded.lookUpValue);
    library.find("MHD_create_response_from_buffer", loaded.responseFromBuffer);
    library.find("MHD_add_response_header", loaded.addHeader);
    library.find("MHD_queue_response", loaded.queueResponse);
    library.find("MHD_destroy_response", loaded.destroyResponse);
    loaded.failure = library.failure();
  });
  return loaded;
}

// One storage for both families: bind and getsockname take it as a plain sockaddr, and it is large
// enough for an IPv6 address.
union SocketAddress {
  sockaddr any;
  sockaddr_in v4;
  sockaddr_in6 v6;
};

// A colon is enough to tell the families apart, as every IPv6 text has one and a dotted IPv4
// address has none. It does not check that the address is well formed; inet_pton does that.
bool isIpv6(const std::string& host) { return host.find(':') != std::string::npos; }

}  // namespace

bool ListenAddress::loopback() const {
  if (isIpv6(host)) {
    in6_addr address{};
    return ::inet_pton(AF_INET6, host.c_str(), &address) == 1 && IN6_IS_ADDR_LOOPBACK(&address);
  }
  in_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

std::string ListenAddress::text() const {
  std::string text;
  if (isIpv6(host)) text += '[';
  text += host;
  if (isIpv6(host)) text += ']';
  text += ':';
  text += std::to_string(port);
  return text;
}

std::optional<ListenAddress> parseListenAddress(const std::string& text, std::string& why) {
  ListenAddress address;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    // For "[::1]:7473" the bracket closes at 4, so the host is the 3 characters from 1 and the
    // port starts at 6. The size is tested before the character after the bracket is read.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      why = "an address is HOST:PORT or [IPV6]:PORT";
      return std::nullopt;
    }
    address.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    // Without brackets just one colon is allowed: in "::1:7473" nothing tells where the address
    // ends and the port begins.
    if (colon == std::string::npos || text.find(':') != colon) {
      why = "an address is HOST:PORT or [IPV6]:PORT";
      return std::nullopt;
    }
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  SocketAddress parsed{};
  // inet_pton takes numeric addresses only, so no name is ever looked up here. The parsed bytes
  // are dropped; listeningSocket converts the text again.
  if (::inet_pton(isIpv6(address.host) ? AF_INET6 : AF_INET, address.host.c_str(),
                  isIpv6(address.host) ? static_cast<void*>(&parsed.v6.sin6_addr)
                                       : static_cast<void*>(&parsed.v4.sin_addr)) != 1) {
    why = "not a numeric IPv4 or IPv6 address: '" + address.host + "'";
    return std::nullopt;
  }
  // The order matters: std::stoi runs only on one to five digits, so it can neither throw nor
  // overflow. "65536" gets that far and is refused by value.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoi(port) > 65535) {
    why = "a port is a number from 0 to 65535: '" + port + "'";
    return std::nullopt;
  }
  address.port = std::stoi(port);
  return address;
}

void raiseOpenFileLimit() {
  rlimit limit{};
  // Nothing to do when the soft limit is at the hard one already. A failure is not reported: the
  // server then runs with the limit it has.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Each daemon holds the address of this object as its callback argument, so it lives on the heap
// and stays in place. When the constructor throws halfway, destroying it stops the daemons already
// started.
struct HttpListener::Daemons {
  Answer answer;
  std::vector<MHD_Daemon*> daemons;
  // For asking the bound addresses only: once a daemon has started, the socket is its to close.
  std::vector<int> sockets;

  // The body of a destructor runs before the members go, so the threads are stopped while `answer`
  // still exists for them to call.
  ~Daemons() {
    for (MHD_Daemon* daemon : daemons) httpLibrary().stopDaemon(daemon);  // closes its socket
  }
};

namespace {

// What is returned here becomes `*context` in answerConnection; forgetRequest deletes it.
void* takeTarget(void*, const char* uri, MHD_Connection*) { return new PendingRequest{uri}; }

void forgetRequest(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<PendingRequest*>(*context);
  *context = nullptr;
}

MHD_Result answerConnection(void* cls, MHD_Connection* connection, const char*, const char* method,
                            const char*, const char*, std::size_t* uploadSize, void** context) {
  auto& daemons = *static_cast<HttpListener::Daemons*>(cls);
  const HttpLibrary& mhd = httpLibrary();
  auto* pending = static_cast<PendingRequest*>(*context);
  // MHD_NO makes the library close the connection without an answer.
  if (!pending) return MHD_NO;
  // The answer is queued once the request is whole: one queued at the first call, with the
  // headers, would close the connection after it instead of keeping it for the next request.
  // A body is let go as it comes, never kept.
  if (!pending->headersSeen) {
    pending->headersSeen = true;
    return MHD_YES;
  }
  // A size set to zero tells the library that the piece was consumed; left as it was, the same
  // bytes would be offered again.
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  HttpRequest request;
  request.method = method ? method : "";
  request.target = pending->target;
  if (const char* since =
          mhd.lookUpValue(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_MODIFIED_SINCE)) {
    request.ifModifiedSince = since;
  }
  HttpAnswer answer;
  try {
    answer = daemons.answer(request);
  } catch (...) {
    answer = {500, "text/plain; charset=utf-8", "internal error\n", std::nullopt, {}};
  }
  // The body is a local string, gone before the library has sent it, hence the copy.
  MHD_Response* response =
      mhd.responseFromBuffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  mhd.addHeader(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType.c_str());
  mhd.addHeader(response, "X-Content-Type-Options", "nosniff");
  if (answer.lastModified) {
    mhd.addHeader(response, MHD_HTTP_HEADER_LAST_MODIFIED, httpDate(*answer.lastModified).c_str());
  }
  for (const auto& [name, value] : answer.headers) {
    mhd.addHeader(response, name.c_str(), value.c_str());
  }
  const MHD_Result queued =
      mhd.queueResponse(connection, static_cast<unsigned>(answer.status), response);
  // Gives up this function's own hold on the response. A queued response is held by the library
  // until it is sent, so this is right whether queueing worked or not.
  mhd.destroyResponse(response);
  return queued;
}

// A socket bound to `address` and listening. Throws ListenError.
int listeningSocket(const ListenAddress& address) {
  const bool v6 = isIpv6(address.host);
  SocketAddress where{};
  socklen_t size = 0;
  if (v6) {
    where.v6.sin6_family = AF_INET6;
    where.v6.sin6_port = htons(static_cast<std::uint16_t>(address.port));
    ::inet_pton(AF_INET6, address.host.c_str(), &where.v6.sin6_addr);
    size = sizeof where.v6;
  } else {
    where.v4.sin_family = AF_INET;
    where.v4.sin_port = htons(static_cast<std::uint16_t>(address.port));
    ::inet_pton(AF_INET, address.host.c_str(), &where.v4.sin_addr);
    size = sizeof where.v4;
  }
  // Non-blocking because several threads of the pool wait on this socket: one that wakes after
  // another has taken the connection must not hang in accept.
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw ListenError(address.text() + ": " + std::strerror(errno), errno);
  // Lets a restarted server bind its port while connections of the previous run are still in
  // TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (v6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd, &where.any, size) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    // Kept before close, which may change errno.
    const int err = errno;
    ::close(fd);
    throw ListenError(address.text() + ": " + std::strerror(err), err);
  }
  return fd;
}

// Asks the system rather than repeating what was configured, so an address given with port 0 shows
// the port it got.
std::string boundText(int fd) {
  SocketAddress where{};
  socklen_t size = sizeof where;
  if (::getsockname(fd, &where.any, &size) != 0) return "?";
  char host[INET6_ADDRSTRLEN] = {};
  ListenAddress bound;
  if (where.any.sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &where.v6.sin6_addr, host, sizeof host);
    bound.port = ntohs(where.v6.sin6_port);
  } else {
    ::inet_ntop(AF_INET, &where.v4.sin_addr, host, sizeof host);
    bound.port = ntohs(where.v4.sin_port);
  }
  bound.host = host;
  return bound.text();
}

}  // namespace

HttpListener::HttpListener(const std::vector<ListenAddress>& addresses, Answer answer,
                           const ListenLimits& limits)
    : daemons_(std::make_unique<Daemons>()) {
  // Set before any daemon starts, as the answering threads read it without a lock.
  daemons_->answer = std::move(answer);
  const HttpLibrary& mhd = httpLibrary();
  if (!mhd.failure.empty()) throw ListenError("the HTTP library: " + mhd.failure, 0);
  // The connections each address may hold: the descriptors there are, less a margin for the
  // store and the logs.
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  // With 1024 descriptors 896 are usable, so two addresses get 448 connections each; with 200,
  // half are kept back. The two rules meet at 256, which gives 128. The result is capped at 16384,
  // and the max() avoids dividing by zero when there are no addresses.
  const rlim_t usable = files.rlim_cur > 256 ? files.rlim_cur - 128 : files.rlim_cur / 2;
  const unsigned connections = static_cast<unsigned>(
      std::min<rlim_t>(usable / std::max<std::size_t>(addresses.size(), 1), 16384));
  // hardware_concurrency may return 0 when it cannot tell; the clamp makes that 4.
  const unsigned threads = limits.threads > 0
                               ? static_cast<unsigned>(limits.threads)
                               : std::clamp(std::thread::hardware_concurrency(), 4u, 8u);
  for (const ListenAddress& address : addresses) {
    const int fd = listeningSocket(address);
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC |
                           (isIpv6(address.host) ? MHD_USE_IPv6 : 0);
    // The port is 0 because the socket comes already bound. The options are variadic and nothing
    // converts them, so each value must have the very type the library reads: unsigned for the
    // threads, timeout and connection limit, size_t for the memory.
    MHD_Daemon* daemon = mhd.startDaemon(
        flags, 0, nullptr, nullptr, &answerConnection, daemons_.get(), MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(limits.connectionTimeoutSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        limits.memoryPerConnection, MHD_OPTION_CONNECTION_LIMIT, connections,
        MHD_OPTION_URI_LOG_CALLBACK, &takeTarget, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
        &forgetRequest, nullptr, MHD_OPTION_END);
    // The socket is still this function's to close when no daemon took it over.
    if (!daemon) {
      ::close(fd);
      throw ListenError(address.text() + ": the HTTP server could not start", 0);
    }
    daemons_->daemons.push_back(daemon);
    daemons_->sockets.push_back(fd);
  }
}

// Defined here because the unique_ptr needs the complete Daemons type to delete it.
HttpListener::~HttpListener() = default;

std::vector<std::string> HttpListener::boundAddresses() const {
  std::vector<std::string> bound;
  for (const int fd : daemons_->sockets) bound.push_back(boundText(fd));
  return bound;
}

}  // namespace braxel
