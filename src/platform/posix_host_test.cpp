#include "platform/posix_host.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "platform/break_flag.h"

namespace braxel {
namespace {

// The processors are those the process may run on, not those the machine has: a thread pinned to
// one of them counts one.
TEST(PosixHostTest, CountsTheProcessorsOfTheAffinityMask) {
  PosixHost host;
  EXPECT_GE(host.processorCount(), 1);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  int pinned = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) pinned = host.processorCount();
  }).join();
  EXPECT_EQ(pinned, 1);
}

TEST(PosixHostTest, TellsTheBreakTheSignalHandlersSet) {
  PosixHost host;
  EXPECT_FALSE(host.breakRequested());
  requestBreak();
  EXPECT_TRUE(host.breakRequested());
  clearBreak();
  EXPECT_FALSE(host.breakRequested());
}

}  // namespace
}  // namespace braxel
