// The limit of every wait for an event in the tests.
#ifndef BRAXEL_TESTS_SUPPORT_HANG_GUARD_H_
#define BRAXEL_TESTS_SUPPORT_HANG_GUARD_H_

#include <chrono>

namespace braxel::testing {

// Far beyond what any awaited event takes on a loaded machine or under the sanitizers, so that
// it is reached only when the event never comes: it turns a hang into a failure and never
// decides a result by itself.
inline constexpr std::chrono::milliseconds kHangGuard{30000};

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_HANG_GUARD_H_
