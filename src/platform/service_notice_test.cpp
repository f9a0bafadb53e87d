#include "platform/service_notice.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace braxel {
namespace {

// A service manager's notification socket, as systemd makes one for a Type=notify unit: a
// datagram socket whose path is in NOTIFY_SOCKET while the test runs.
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }
  // The datagrams that arrive, up to `count` of them, each within `timeoutMs` of the one before.
  std::vector<std::string> received(size_t count, int timeoutMs) const {
    std::vector<std::string> messages;
    pollfd ready{fd_, POLLIN, 0};
    while (messages.size() < count && ::poll(&ready, 1, timeoutMs) == 1) {
      char buffer[512];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) break;
      messages.emplace_back(buffer, static_cast<size_t>(n));
    }
    return messages;
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

TEST(ServiceNotice, TellsTheManagerReadyThenStoppingOrNothingWithoutLibsystemd) {
  testing::TempDir dir;
  NotifySocket manager(dir.file("notify"));
  ASSERT_TRUE(manager.bound());
  notifyReady();
  notifyStopping();
  // Both messages, in order, each a datagram; the socket stays named for the second.
  std::vector<std::string> messages = manager.received(2, canNotifyServiceManager() ? 2000 : 200);
  if (!canNotifyServiceManager()) {
    EXPECT_TRUE(messages.empty());
    return;
  }
  ASSERT_EQ(messages.size(), 2u);
  // The manager needs no more than this; the status line is for `systemctl status`.
  EXPECT_EQ(messages[0].rfind("READY=1\n", 0), 0u) << messages[0];
  EXPECT_EQ(messages[1], "STOPPING=1");
  EXPECT_NE(std::getenv("NOTIFY_SOCKET"), nullptr);
}

}  // namespace
}  // namespace braxel
