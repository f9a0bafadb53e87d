// `braxel serve` as a user runs it: the real binary on an ephemeral loopback port, logs written
// and rotated by the test, the answers read with plain sockets.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <thread>

#include "e2e/e2e_fixtures.h"
#include "support/served_program.h"

namespace braxel::testing::e2e {
namespace {

using namespace std::chrono_literals;

// The bound of a stop: a second, in a build whose every memory access is watched five (the
// stop in the first reading of this log takes about 20 ms in the release build, 100 to 500 ms
// in the address-checked one on an idle machine, and past a second beside the rest of the
// suite).
#if defined(BRAXEL_SANITIZED)
constexpr auto kStopBound = 5s;
#else
constexpr auto kStopBound = 1s;
#endif

// Writes mailbox log lines and counts them itself: every line it writes is a connection line.
class LogWriter {
 public:
  explicit LogWriter(const TempDir& dir) : dir_(dir) {}

  // `count` connection lines appended to `name`, one second apart from the last.
  void append(const std::string& name, int count) {
    std::ofstream out(dir_.file(name), std::ios::app | std::ios::binary);
    for (int i = 0; i < count; ++i) out << nextLine();
  }
  std::string lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += nextLine();
    return text;
  }
  std::int64_t written() const { return written_; }

 private:
  std::string nextLine() {
    const int n = written_++;
    const int seconds = n % 86400;
    char line[96];
    std::snprintf(line, sizeof line, "%02d%02d%02d %02d:%02d:%02d  %-6s Connected %s\n", 95,
                  1 + n / 86400 / 28 % 12, 1 + n / 86400 % 28, seconds / 3600, seconds / 60 % 60,
                  seconds % 60, n % 3 == 0 ? "GB7ABC" : "G4XYZ", n % 2 == 0 ? "CI" : "CO");
    return line;
  }
  const TempDir& dir_;
  std::int64_t written_ = 0;
};

// The sum of the connection counter's series, -1 when /metrics did not answer.
std::int64_t connectionsCounted(int port) {
  const HttpReply reply = httpGet(port, "/metrics");
  if (reply.status != 200) return -1;
  std::int64_t sum = 0;
  const std::regex sample("^braxel_connections_total\\{[^}]*\\} ([0-9]+)$");
  std::istringstream lines(reply.body);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_match(line, found, sample)) sum += std::stoll(found[1]);
  }
  return sum;
}

bool counts(int port, std::int64_t expected, std::chrono::milliseconds most = 3s) {
  return waitFor([&] { return connectionsCounted(port) == expected; }, most);
}

bool healthy(int port) {
  return waitFor([&] { return httpGet(port, "/healthz").status == 200; }, 10s);
}

struct Served {
  TempDir dir;
  LogWriter log{dir};
  std::string store() const { return dir.file("history.db"); }
  std::unique_ptr<ServedProgram> start(std::vector<std::string> logs = {"LOG.0", "LOG.1"}) {
    logs.insert(logs.begin(), {"--store", store()});
    return std::make_unique<ServedProgram>(kBraxel, logs, dir.path());
  }
};

// A line appended is in /metrics within two seconds of its line end; /healthz is 200 once the
// logs are read.
TEST(ServeTest, LinesAppendedAreCountedWithinTwoSeconds) {
  Served s;
  s.log.append("LOG.0", 500);
  const auto server = s.start();
  ASSERT_TRUE(healthy(server->port()));
  EXPECT_EQ(connectionsCounted(server->port()), 500);
  for (int round = 0; round < 3; ++round) {
    s.log.append("LOG.0", 7);
    const auto written = std::chrono::steady_clock::now();
    ASSERT_TRUE(counts(server->port(), s.log.written(), 3s)) << server->errors();
    EXPECT_LT(std::chrono::steady_clock::now() - written, 2s);
  }
  // A line without its end waits for it.
  {
    std::ofstream out(s.dir.file("LOG.0"), std::ios::app);
    out << "950101 10:00:00  G4XYZ  Connected C";
  }
  std::this_thread::sleep_for(1500ms);  // a look at least once a second: it has been seen
  EXPECT_EQ(connectionsCounted(server->port()), s.log.written());
  {
    std::ofstream out(s.dir.file("LOG.0"), std::ios::app);
    out << "I\n";
  }
  EXPECT_TRUE(counts(server->port(), s.log.written() + 1));
  EXPECT_EQ(server->stop(SIGTERM, kStopBound), 0);
}

// Each way of rotating a log, with lines written just before and just after the rotation: every
// line counted once.
TEST(ServeTest, EveryRotationIsFollowedAndEachLineCountedOnce) {
  const struct {
    const char* name;
    std::function<void(Served&)> rotate;
  } rotations[] = {
      {"renamed",
       [](Served& s) {
         ASSERT_EQ(::rename(s.dir.file("LOG.0").c_str(), s.dir.file("LOG.1").c_str()), 0);
       }},
      {"copied and cut",
       [](Served& s) {
         s.dir.write("LOG.1", s.dir.read("LOG.0"));
         ASSERT_EQ(::truncate(s.dir.file("LOG.0").c_str(), 0), 0);
       }},
      {"deleted and made anew",
       [](Served& s) { ASSERT_EQ(::unlink(s.dir.file("LOG.0").c_str()), 0); }},
  };
  for (const auto& rotation : rotations) {
    SCOPED_TRACE(rotation.name);
    Served s;
    s.log.append("LOG.0", 40);
    const auto server = s.start();
    ASSERT_TRUE(healthy(server->port()));
    for (int turn = 0; turn < 3; ++turn) {
      ASSERT_TRUE(counts(server->port(), s.log.written())) << server->errors();
      // Lines written just before the rotation are found under the rotated name (a deleted
      // log's lines not yet read would be gone with it).
      if (std::string(rotation.name) == "deleted and made anew") {
        rotation.rotate(s);
      } else {
        s.log.append("LOG.0", 5);
        rotation.rotate(s);
      }
      s.log.append("LOG.0", 9);
      ASSERT_TRUE(counts(server->port(), s.log.written()))
          << "counted " << connectionsCounted(server->port()) << " of " << s.log.written() << "\n"
          << server->errors();
    }
    EXPECT_EQ(server->stop(SIGTERM, kStopBound), 0);
  }
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// A report over HTTP is, byte for byte, the report of `braxel report --store` with the same
// options; a query the report refuses is a 400 with the report's own message.
TEST(ServeTest, AReportIsTheReportOfTheStoreByteForByte) {
  Served s;
  s.log.append("LOG.0", 3000);
  const auto server = s.start();
  ASSERT_TRUE(healthy(server->port()));
  ASSERT_TRUE(counts(server->port(), 3000));
  const struct {
    std::string query;
    std::vector<std::string> options;
  } cases[] = {
      {"/report.csv?axis=dates&from=1995-01-03&to=1995-02-10&direction=in&direction=out",
       {"-x", "dates", "--from", "1995-01-03", "--to", "1995-02-10", "-d", "in", "-d", "out", "-f",
        "csv"}},
      {"/report.txt?all&axis=days&mean", {"--all", "-x", "days", "--mean"}},
      {"/report.json?calls=gb7&prefix=G4&top=3",
       {"-c", "gb7", "-p", "G4", "--top", "3", "-f", "json"}},
      {"/report.prom?direction=both", {"-d", "both", "-f", "prom"}},
      {"/report.svg?axis=months&title=North+%26+south",
       {"-x", "months", "--title", "North & south", "-f", "svg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::vector<std::string> argv = {kBraxel, "report", "--store", s.store()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    const PipeResult cli = runPiped(argv, "");
    ASSERT_EQ(cli.exitStatus, 0) << cli.err;
    const HttpReply reply = httpGet(server->port(), c.query);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, cli.out);
  }
  for (const std::string& bad :
       {std::string("axis=nope"), std::string("top=0"), std::string("from=tomorrow-ish"),
        std::string("prefix=TOOLONG7")}) {
    SCOPED_TRACE(bad);
    const std::string key = bad.substr(0, bad.find('='));
    const std::string value = bad.substr(bad.find('=') + 1);
    const PipeResult cli =
        runPiped({kBraxel, "report", "--store", s.store(), "--" + key, value}, "");
    ASSERT_EQ(cli.exitStatus, 2);
    const HttpReply reply = httpGet(server->port(), "/report.csv?" + bad);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.headers.at("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.body, firstLine(cli.err));
  }
  // The page: the report's page of the whole history, with its refresh; only its time of
  // making may differ.
  const PipeResult page = runPiped({kBraxel, "report", "--store", s.store(), "-f", "html"}, "");
  const HttpReply served = httpGet(server->port(), "/");
  ASSERT_EQ(served.status, 200);
  const std::regex madeAt("<dt>Made at</dt><dd>[^<]*</dd>");
  EXPECT_EQ(
      std::regex_replace(served.body, madeAt, ""),
      std::regex_replace(page.out, madeAt, "")
          .insert(page.out.find("<head>\n") + 7, "<meta http-equiv=\"refresh\" content=\"60\">\n"));
}

// HEAD answers the headers of GET alone; the page and reports carry Last-Modified and answer a
// request that has them since with 304.
TEST(ServeTest, HeadAndConditionalRequests) {
  Served s;
  s.log.append("LOG.0", 100);
  const auto server = s.start();
  ASSERT_TRUE(healthy(server->port()));
  ASSERT_TRUE(counts(server->port(), 100));
  for (const std::string target : {"/", "/report.csv?axis=days", "/metrics"}) {
    SCOPED_TRACE(target);
    const HttpReply get = httpGet(server->port(), target);
    const HttpReply head = httpGet(server->port(), target, "HEAD");
    ASSERT_EQ(get.status, 200);
    ASSERT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.headers.at("content-length"), std::to_string(get.body.size()));
    EXPECT_EQ(head.headers.at("content-type"), get.headers.at("content-type"));
    if (target == "/metrics") {
      EXPECT_EQ(get.headers.count("last-modified"), 0u);
      continue;
    }
    const std::string since = get.headers.at("last-modified");
    const HttpReply again =
        httpGet(server->port(), target, "GET", "If-Modified-Since: " + since + "\r\n");
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(httpGet(server->port(), target, "GET",
                      "If-Modified-Since: Sat, 01 Jan 2000 00:00:00 GMT\r\n")
                  .status,
              200);
  }
  // A change to the store: the old date no longer holds.
  const std::string before = httpGet(server->port(), "/report.csv").headers.at("last-modified");
  std::this_thread::sleep_for(1100ms);  // Last-Modified counts whole seconds
  s.log.append("LOG.0", 1);
  ASSERT_TRUE(counts(server->port(), 101));
  EXPECT_EQ(
      httpGet(server->port(), "/report.csv", "GET", "If-Modified-Since: " + before + "\r\n").status,
      200);
}

// SIGTERM and SIGINT end it with status 0 within a second, also in the middle of the first
// reading of a large log; what it committed is whole: a restart counts every line once.
TEST(ServeTest, AStopSignalEndsItWithinASecondAndKeepsTheStoreWhole) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    Served s;
    s.log.append("LOG.0", 400000);
    {
      const auto server = s.start();
      EXPECT_EQ(server->stop(signal, kStopBound), 0) << server->errors();
    }
    const auto server = s.start();
    ASSERT_TRUE(healthy(server->port()));
    EXPECT_TRUE(counts(server->port(), s.log.written(), 10s));
    EXPECT_EQ(server->stop(signal, kStopBound), 0);
  }
}

// kill -9 at any moment, lines written while it is down, a restart: the same counts as if it
// had never stopped.
TEST(ServeTest, KilledAndRestartedItCountsEveryLineOnce) {
  Served s;
  std::mt19937 random(31);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const auto server = s.start();
    for (int i = 0; i < 5; ++i) {
      s.log.append("LOG.0", 1 + static_cast<int>(random() % 2000));
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
    }
    server->stop(SIGKILL, 1s);
    s.log.append("LOG.0", 50);  // while it is down
    if (round == 2) {
      ASSERT_EQ(::rename(s.dir.file("LOG.0").c_str(), s.dir.file("LOG.1").c_str()), 0);
    }
  }
  const auto server = s.start();
  ASSERT_TRUE(healthy(server->port()));
  EXPECT_TRUE(counts(server->port(), s.log.written(), 10s))
      << connectionsCounted(server->port()) << " of " << s.log.written();
}

// A cron ingest and report beside the server on the same store: each waits for the other's
// transaction, and every line is counted once.
TEST(ServeTest, AnIngestBesideItOnTheSameStoreCountsNothingTwice) {
  Served s;
  s.log.append("LOG.0", 100);
  const auto server = s.start();
  ASSERT_TRUE(healthy(server->port()));
  for (int i = 0; i < 5; ++i) {
    s.log.append("LOG.0", 300);
    const PipeResult ingest =
        runPiped({kBraxel, "ingest", "--store", s.store(), s.dir.file("LOG.0")}, "");
    EXPECT_EQ(ingest.exitStatus, 0) << ingest.err;
    const PipeResult report = runPiped({kBraxel, "report", "--store", s.store(), "-f", "csv"}, "");
    EXPECT_EQ(report.exitStatus, 0) << report.err;
  }
  EXPECT_TRUE(counts(server->port(), s.log.written())) << connectionsCounted(server->port());
}

// Many clients at once on every path while the log grows: every answer whole, every line
// counted, and (in the thread-checked build) no race found on the way out.
TEST(ServeTest, ManyClientsAtOnceWhileTheLogGrows) {
  Served s;
  s.log.append("LOG.0", 2000);
  const auto server = s.start();
  const int port = server->port();
  ASSERT_TRUE(healthy(port));
  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      const char* targets[] = {"/metrics", "/", "/report.json?axis=hours&top=3",
                               "/report.csv?prefix=G4&axis=dates"};
      for (int i = 0; i < 12; ++i) {
        if (httpGet(port, targets[(c + i) % 4]).status != 200) ++failed;
      }
    });
  }
  for (int i = 0; i < 10; ++i) {
    s.log.append("LOG.0", 50);
    std::this_thread::sleep_for(20ms);
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(counts(port, s.log.written(), 5s));
  EXPECT_EQ(server->stop(SIGTERM, kStopBound), 0) << server->errors();
}

// SIGHUP: every log looked at again; the server goes on.
TEST(ServeTest, SighupReopensTheLogs) {
  Served s;
  s.log.append("LOG.0", 10);
  const auto server = s.start();
  ASSERT_TRUE(healthy(server->port()));
  ASSERT_EQ(::kill(server->pid(), SIGHUP), 0);
  s.log.append("LOG.0", 10);
  EXPECT_TRUE(counts(server->port(), 20));
  EXPECT_TRUE(server->running());
  EXPECT_EQ(server->stop(SIGTERM, kStopBound), 0);
}

// What stands in a log's place that cannot be read: said on stderr, shown in /metrics, and the
// other logs followed on; a log that comes later is followed.
TEST(ServeTest, ADirectoryOrFifoInALogsPlaceIsShownAndLeftAlone) {
  Served s;
  s.log.append("LOG.0", 10);
  ASSERT_EQ(::mkdir(s.dir.file("LOG.1").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(s.dir.file("LOG.2").c_str(), 0644), 0);
  const auto server = s.start({"LOG.0", "LOG.1", "LOG.2", "LOG.3"});
  ASSERT_TRUE(healthy(server->port()));
  const std::string metrics = httpGet(server->port(), "/metrics").body;
  for (const char* line :
       {"braxel_log_found{log=\"LOG.0\"} 1", "braxel_log_found{log=\"LOG.1\"} 0",
        "braxel_log_found{log=\"LOG.2\"} 0", "braxel_log_found{log=\"LOG.3\"} 0"}) {
    EXPECT_NE(metrics.find(line), std::string::npos) << line;
  }
  const std::string errors = server->errors();
  EXPECT_NE(errors.find("braxel: LOG.1: a directory, not a log"), std::string::npos) << errors;
  EXPECT_NE(errors.find("braxel: LOG.2: not a regular file"), std::string::npos) << errors;
  EXPECT_NE(errors.find("braxel: LOG.3: not there; waiting for it"), std::string::npos) << errors;
  s.log.append("LOG.3", 5);
  EXPECT_TRUE(counts(server->port(), 15));
  EXPECT_EQ(server->stop(SIGTERM, kStopBound), 0);
}

// A log the server may not read: said once, shown in /metrics, and read once it may be. Root
// reads every file, so as root the server runs as nobody.
TEST(ServeTest, ALogItMayNotReadIsShownAndReadOnceItMay) {
  Served s;
  ASSERT_EQ(::chmod(s.dir.path().c_str(), 0777), 0);
  s.log.append("LOG.0", 10);
  s.log.append("LOG.1", 20);
  ASSERT_EQ(::chmod(s.dir.file("LOG.0").c_str(), 0644), 0);
  ASSERT_EQ(::chmod(s.dir.file("LOG.1").c_str(), 0), 0);
  std::vector<std::string> runAs;
  if (::geteuid() == 0) {
    runAs = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  const ServedProgram server(kBraxel, {"--store", s.store(), "LOG.0", "LOG.1"}, s.dir.path(),
                             runAs);
  ASSERT_TRUE(healthy(server.port()));
  EXPECT_EQ(connectionsCounted(server.port()), 10);
  EXPECT_NE(httpGet(server.port(), "/metrics").body.find("braxel_log_found{log=\"LOG.1\"} 0"),
            std::string::npos);
  EXPECT_NE(server.errors().find("braxel: LOG.1: Permission denied; waiting until it may be read"),
            std::string::npos)
      << server.errors();
  ASSERT_EQ(::chmod(s.dir.file("LOG.1").c_str(), 0644), 0);
  EXPECT_TRUE(counts(server.port(), 30));
}

// A port in use: a clear error, exit 1.
TEST(ServeTest, APortInUseIsAClearError) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string port = std::to_string(ntohs(address.sin_port));
  TempDir dir;
  const PipeResult run = runPiped({kBraxel, "serve", "--store", dir.file("h.db"), "--listen",
                                   "127.0.0.1:" + port, dir.file("LOG.0")},
                                  "");
  ::close(fd);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "braxel: 127.0.0.1:" + port + ": Address already in use\n");
}

// Hostile clients: a thousand silent connections do not stop a scrape; huge requests, paths
// that try to leave the program's answers, other methods, a parameter a thousand times: all
// answered 4xx, the server unharmed and the store unchanged.
TEST(ServeTest, HostileClientsAreAnswered4xxAndBlockNothing) {
  Served s;
  s.log.append("LOG.0", 100);
  const auto server = s.start();
  const int port = server->port();
  ASSERT_TRUE(healthy(port));
  ASSERT_TRUE(counts(port, 100));
  const std::string csvBefore = httpGet(port, "/report.csv?axis=dates").body;

  std::vector<int> idle;
  for (int i = 0; i < 1000; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
    idle.push_back(fd);
  }
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(httpGet(port, "/metrics").status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);

  std::string everyParameter;
  for (int i = 0; i < 1000; ++i) {
    everyParameter +=
        "direction=in&calls=gb7&prefix=G4&axis=dates&mean&top=3&from=-3&to=-1&title=t&";
  }
  const struct {
    std::string request;
    int low;
    int high;
  } cases[] = {
      {"GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 400, 499},
      {"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n", 400,
       499},
      {"GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404, 404},
      {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404, 404},
      {"GET /metrics%00.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 404, 404},
      {"GET /report.csv?title=%00 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 400, 400},
      {"GET /\xff\xfe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 400, 404},
      {"GET /report.csv?title=%C3%28 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 400, 400},
      {"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello",
       405, 405},
      {"PUT /report.csv HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405,
       405},
      {"DELETE / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, 405},
      {"BREW /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, 405},
      {"GET /report.csv?" + everyParameter + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       400, 499},
      {"GET /report.csv?axis=dates&from=0001-01-01&to=9999-12-31 HTTP/1.1\r\nHost: "
       "x\r\nConnection: close\r\n\r\n",
       400, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 60));
    const HttpReply reply = sendHttp(port, c.request);
    EXPECT_GE(reply.status, c.low);
    EXPECT_LE(reply.status, c.high);
  }
  // Still answering beside the idle connections, nothing changed.
  EXPECT_EQ(httpGet(port, "/report.csv?axis=dates").body, csvBefore);
  EXPECT_EQ(connectionsCounted(port), 100);
  for (const int fd : idle) ::close(fd);
  EXPECT_TRUE(server->running());
  EXPECT_EQ(server->stop(SIGTERM, kStopBound), 0);
}

// The metrics pass the monitoring server's own check.
TEST(ServeTest, MetricsPassPromtool) {
  if (runPiped({"/bin/sh", "-c", "command -v promtool"}, "").exitStatus != 0) {
    GTEST_SKIP() << "promtool is not installed (Debian's prometheus)";
  }
  Served s;
  s.log.append("LOG.0", 100);
  const auto server = s.start({"LOG.0", "LOG \"quoted\" \\ name"});
  ASSERT_TRUE(healthy(server->port()));
  const std::string metrics = httpGet(server->port(), "/metrics").body;
  const PipeResult check = runPiped({"/bin/sh", "-c", "promtool check metrics"}, metrics);
  EXPECT_EQ(check.exitStatus, 0) << check.out << check.err << metrics;
  EXPECT_EQ(check.err, "");
}

}  // namespace
}  // namespace braxel::testing::e2e
