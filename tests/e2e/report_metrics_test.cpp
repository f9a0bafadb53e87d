// The metrics of `braxel report -f prom` as a monitoring system takes them: files of many
// options in one directory, read by the real node exporter's textfile collector on a loopback
// port, and the time of each series' latest connection line in the zone of TZ.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/child_process.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// --- the exposition format, read back ----------------------------------------------------------

// A sample: its metric's name and its labels, unescaped, whatever their order.
struct SampleKey {
  std::string name;
  std::map<std::string, std::string> labels;
  auto operator<=>(const SampleKey&) const = default;
};

std::string keyText(const SampleKey& key) {
  std::string text = key.name + "{";
  for (const auto& [name, value] : key.labels) text += name + "=\"" + value + "\",";
  return text + "}";
}

// Every sample of `text` and its value; a line that is not one fails the test.
std::map<SampleKey, double> samplesOf(const std::string& text) {
  std::map<SampleKey, double> samples;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    SampleKey key;
    std::size_t at = line.find_first_of("{ ");
    key.name = line.substr(0, at);
    if (line[at] == '{') {
      ++at;
      while (at < line.size() && line[at] != '}') {
        const std::size_t equals = line.find("=\"", at);
        if (equals == std::string::npos) break;
        const std::string name = line.substr(at, equals - at);
        std::string value;
        for (at = equals + 2; at < line.size() && line[at] != '"'; ++at) {
          if (line[at] == '\\' && at + 1 < line.size()) {
            ++at;
            value += line[at] == 'n' ? '\n' : line[at];
          } else {
            value += line[at];
          }
        }
        key.labels[name] = value;
        at += 1 + (at + 1 < line.size() && line[at + 1] == ',');
      }
      ++at;
    }
    char* end = nullptr;
    const double value = std::strtod(line.c_str() + at, &end);
    EXPECT_TRUE(end != line.c_str() + at && *end == '\0') << "not a sample: " << line;
    EXPECT_TRUE(samples.emplace(key, value).second) << "a sample twice: " << line;
  }
  return samples;
}

// --- the node exporter -------------------------------------------------------------------------

std::optional<std::string> onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A loopback port that nothing listens on just now.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = -1;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) close(fd);
  return port;
}

// A connection to 127.0.0.1:port, or -1.
int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

// The body of GET `path` on 127.0.0.1:port, read until the server closes, within `limit`;
// empty when it does not answer 200.
std::string httpGet(int port, const std::string& path, Clock::duration limit) {
  const int fd = connectTo(port);
  if (fd < 0) return "";
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
  std::string response;
  if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      pollfd ready{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[65536];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      response.append(buffer, static_cast<std::size_t>(n));
    }
  }
  close(fd);
  const std::size_t body = response.find("\r\n\r\n");
  if (!response.starts_with("HTTP/1.") || response.find(" 200 ") > response.find("\r\n") ||
      body == std::string::npos) {
    return "";
  }
  return response.substr(body + 4);
}

// The exporter with the textfile collector alone on `directory`, on a free loopback port, its
// output in `logFile`; killed when it goes.
class NodeExporter {
 public:
  NodeExporter(const std::string& program, const std::string& directory,
               const std::string& logFile) {
    // Another program may take the port between the look and the start: a few tries.
    for (int attempt = 0; attempt < 5 && port_ < 0; ++attempt) {
      const int port = freePort();
      if (port < 0) continue;
      start({program, "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory", directory, "--web.listen-address",
             "127.0.0.1:" + std::to_string(port)},
            logFile);
      if (answers(port)) port_ = port;
    }
  }
  ~NodeExporter() { stop(); }

  int port() const { return port_; }  // -1 when it never answered
  void stop() {
    if (pid_ > 0) detail::killAndReap(pid_);
    pid_ = -1;
  }

 private:
  void start(std::vector<std::string> argv, const std::string& logFile) {
    stop();
    detail::ExecPlan plan(std::move(argv), {}, "");
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int null = open("/dev/null", O_RDONLY);
      if (log < 0 || null < 0 || dup2(null, 0) < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0) {
        _exit(127);
      }
      plan.exec();
    }
    if (pid_ > 0) setpgid(pid_, pid_);
    if (log >= 0) close(log);
  }
  // Whether it answers on `port` within ten seconds, polled every few milliseconds; false at
  // once when it has ended (the port taken after all).
  bool answers(int port) {
    const auto deadline = Clock::now() + seconds(10);
    while (pid_ > 0 && Clock::now() < deadline) {
      if (detail::tryReap(pid_)) {
        pid_ = -1;
        return false;
      }
      const int fd = connectTo(port);
      if (fd >= 0) {
        close(fd);
        return true;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  }

  pid_t pid_ = -1;
  int port_ = -1;
};

// --- the logs ----------------------------------------------------------------------------------

// Three days of March 1993 in and out, GB7 mailboxes, others, and callsigns that begin with
// ALL; the latest incoming line is on the 17th at 22:05:33, the latest outgoing one on the 16th
// at 23:05:33, after it in the log; the latest incoming G4 one on the 16th at 10:05:33.
const std::vector<std::string> kLines = {
    logLine("930315", 8, "G4ABC", "CI"),  logLine("930315", 9, "GB7XYZ", "CO"),
    logLine("930315", 11, "M0XYZ", "CI"), logLine("930316", 10, "G4AAA", "CI"),
    logLine("930316", 12, "ALLEN", "CI"), logLine("930317", 22, "GB7ABC", "CI"),
    logLine("930316", 23, "G4ABC", "CO"), logLine("930315", 5, "ALLEN", "CO"),
    logLine("930317", 7, "GB7XYZ", "CI"),
};

PipeResult report(const TempDir& dir, std::vector<std::string> args,
                  const Environment& environment = {}) {
  std::vector<std::string> argv = {kBraxel, "report", "-f", "prom"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("LOG.0");
  return runPiped(argv, "", {.workingDirectory = dir.path(), .environment = environment});
}

TEST(ReportMetricsTest, TheNodeExporterReadsFilesOfEveryOptionsTogetherWithoutAnError) {
  const std::optional<std::string> exporter = onPath("prometheus-node-exporter");
  if (!exporter) {
    GTEST_SKIP() << "the node exporter (Debian's prometheus-node-exporter) is not installed";
  }
  TempDir dir;
  dir.write("LOG.0", logFile(kLines));
  dir.write("metrics/.keep", "");
  const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
      {"hours", {}},
      {"days", {"-x", "days"}},
      {"hours-mean", {"--mean"}},
      {"days-mean", {"-x", "days", "--mean"}},
      {"top", {"--top", "5"}},
      {"top-days-mean", {"--top", "3", "-x", "days", "--mean"}},
      {"in-out", {"-d", "in", "-d", "out"}},
      {"in", {"-d", "in"}},
      {"all-and-prefix-all", {"-x", "dates", "-c", "all", "-p", "ALL"}},
      {"nine", {"--all", "-x", "week-hours"}},
      // The same options but the dates, told apart by a label of the user's.
      {"day-15", {"--from", "1993-03-15", "--to", "1993-03-15", "--label", "day=15"}},
      {"day-16", {"--from", "1993-03-16", "--to", "1993-03-16", "--label", "day=16"}},
      {"note", {"-x", "months", "--label", "note=say \"hi\"\\ and\nbye", "--label", "site=x"}},
  };
  const bool promtool = onPath("promtool").has_value();
  std::map<SampleKey, std::pair<double, std::string>> written;  // each sample: value, file
  for (const auto& [name, args] : files) {
    std::vector<std::string> argv = {"-o", "metrics/" + name + ".prom"};
    argv.insert(argv.end(), args.begin(), args.end());
    const PipeResult run = report(dir, argv);
    ASSERT_EQ(run.exitStatus, 0) << name << ": " << run.err;
    const std::string text = dir.read("metrics/" + name + ".prom");
    for (const auto& [key, value] : samplesOf(text)) {
      const auto [at, added] = written.emplace(key, std::pair{value, name});
      EXPECT_TRUE(added) << keyText(key) << " of " << name << " is also in " << at->second.second;
    }
    if (promtool) {
      const PipeResult check =
          runPiped({"/bin/sh", "-c", "promtool check metrics < metrics/" + name + ".prom"}, "",
                   {.workingDirectory = dir.path()});
      EXPECT_EQ(check.exitStatus, 0) << name << ": " << check.out << check.err;
      EXPECT_EQ(check.out + check.err, "") << name;
    }
  }
  ASSERT_GT(written.size(), 1000u);

  const std::string log = dir.file("exporter.log");
  NodeExporter node(*exporter, dir.file("metrics"), log);
  ASSERT_GE(node.port(), 0) << "the node exporter did not answer; its log:\n"
                            << dir.read("exporter.log");
  const std::string exposed = httpGet(node.port(), "/metrics", seconds(20));
  node.stop();
  ASSERT_NE(exposed, "") << "no answer to GET /metrics";

  std::istringstream lines(dir.read("exporter.log"));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find("level=error"), std::string::npos) << line;
  }
  const std::map<SampleKey, double> got = samplesOf(exposed);
  EXPECT_EQ(got.at({"node_textfile_scrape_error", {}}), 0);
  std::size_t braxel = 0;
  for (const auto& [key, value] : got) braxel += key.name.starts_with("braxel_");
  EXPECT_EQ(braxel, written.size());
  for (const auto& [key, value] : written) {
    const auto at = got.find(key);
    if (at == got.end()) {
      ADD_FAILURE() << keyText(key) << " of " << value.second << " is not exposed";
    } else {
      EXPECT_EQ(at->second, value.first) << keyText(key) << " of " << value.second;
    }
  }
}

TEST(ReportMetricsTest, TheLatestConnectionOfEachSeriesInTheLocalTimeOfTz) {
  TempDir dir;
  dir.write("LOG.0", logFile(kLines));
  // 1993-03-17 is day 8476 after 1970-01-01 (8401 to 1993, 59 to March, 16 more).
  constexpr long kMarch17 = 8476L * 86400;
  const struct {
    const char* zone;
    long in;    // 1993-03-17 22:05:33 local
    long inG4;  // 1993-03-16 10:05:33 local
    long out;   // 1993-03-16 23:05:33 local
  } zones[] = {
      {"UTC0", kMarch17 + 22 * 3600 + 333, kMarch17 - 14 * 3600 + 333, kMarch17 - 3600 + 333},
      // Two hours east of UTC.
      {"XST-2", kMarch17 + 20 * 3600 + 333, kMarch17 - 16 * 3600 + 333, kMarch17 - 3 * 3600 + 333},
      // Five hours west, four in summer time from the second Sunday of March (the 14th).
      {"EST5EDT,M3.2.0,M11.1.0", kMarch17 + 26 * 3600 + 333, kMarch17 - 10 * 3600 + 333,
       kMarch17 + 3 * 3600 + 333},
  };
  for (const auto& z : zones) {
    const PipeResult run = report(
        dir, {"-d", "in", "-d", "out", "-c", "all", "-p", "G4", "-p", "ZZ"}, {{"TZ", z.zone}});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::map<std::string, double> last;  // by direction and callsigns
    for (const auto& [key, value] : samplesOf(run.out)) {
      if (key.name != "braxel_series_last_connection_timestamp_seconds") continue;
      last[key.labels.at("direction") + " " + key.labels.at("calls")] = value;
    }
    // No ZZ line at all: no sample.
    EXPECT_EQ(last,
              (std::map<std::string, double>{
                  {"in ALL", z.in}, {"in G4", z.inG4}, {"out ALL", z.out}, {"out G4", z.out}}))
        << z.zone;
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
