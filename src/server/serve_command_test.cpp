/*
 * Feeds command lines to the serve parser and compares the resulting store, addresses, logs or
 * usage error; no server is started. The last test checks which addresses count as loopback, on
 * which the server's warning about outside access depends.
 */
#include "server/serve_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace braxel {
namespace {

ServeArguments parse(std::vector<std::string> args) {
  args.insert(args.begin(), "serve");
  std::vector<char*> argv;
  // The pointers lead into args, so args must not change from here until the parser returns.
  for (std::string& a : args) argv.push_back(a.data());
  // Ends the array as main's argv ends, and is not counted in argc.
  argv.push_back(nullptr);
  return parseServeArguments(static_cast<int>(args.size()), argv.data());
}

TEST(ServeCommandTest, ListenAddressesStoreAndLogs) {
  // Logs may stand between options and keep their order; both spellings of --listen add to one
  // list.
  const ServeArguments a = parse(
      {"--store", "h.db", "LOG.0", "--listen", "[::1]:0", "--listen=127.0.0.2:8080", "LOG.1"});
  ASSERT_EQ(a.usageError, "");
  EXPECT_EQ(a.store, "h.db");
  EXPECT_EQ(a.logs, (std::vector<std::string>{"LOG.0", "LOG.1"}));
  ASSERT_EQ(a.listen.size(), 2u);
  EXPECT_EQ(a.listen[0].text(), "[::1]:0");
  EXPECT_TRUE(a.listen[0].loopback());
  EXPECT_EQ(a.listen[1].text(), "127.0.0.2:8080");
  EXPECT_TRUE(a.listen[1].loopback());
  // Help ends the parsing at once, before the check that a log is named.
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({}).listen.empty());
}

TEST(ServeCommandTest, BadArgumentsAreUsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "no log file named"},
      {{"-"}, "serve follows logs by name, not standard input"},
      {{"--store"}, "option --store needs a value"},
      {{"--store=", "L"}, "--store: an empty file name"},
      {{"--colour", "L"}, "unknown option --colour"},
      {{"--listen", "localhost:7473", "L"},
       "--listen 'localhost:7473': not a numeric IPv4 or IPv6 address: 'localhost'"},
      {{"--listen", "127.0.0.1", "L"},
       "--listen '127.0.0.1': an address is HOST:PORT or [IPV6]:PORT"},
      {{"--listen", "::1:7473", "L"},
       "--listen '::1:7473': an address is HOST:PORT or [IPV6]:PORT"},
      {{"--listen", "127.0.0.1:65536", "L"},
       "--listen '127.0.0.1:65536': a port is a number from 0 to 65535: '65536'"},
      {{"--listen", "127.0.0.1:-1", "L"},
       "--listen '127.0.0.1:-1': a port is a number from 0 to 65535: '-1'"},
      {{"--listen", "[::1]7473", "L"},
       "--listen '[::1]7473': an address is HOST:PORT or [IPV6]:PORT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(parse(c.args).usageError, c.error);
  }
}

TEST(ServeCommandTest, OnlyLoopbackAddressesAreLoopback) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {{"127.0.0.1:1", true},          {"127.255.0.9:1", true}, {"[::1]:1", true},
               {"0.0.0.0:1", false},           {"10.0.0.1:1", false},   {"[::]:1", false},
               {"[::ffff:127.0.0.1]:1", false}};
  for (const auto& c : cases) {
    std::string why;
    const std::optional<ListenAddress> address = parseListenAddress(c.address, why);
    ASSERT_TRUE(address.has_value()) << c.address << ": " << why;
    EXPECT_EQ(address->loopback(), c.loopback) << c.address;
  }
}

}  // namespace
}  // namespace braxel
