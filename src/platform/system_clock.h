#pragma once

#include <ctime>

#include "platform/clock.h"

namespace braxel {

// The local clock. The broken-down time is worked out at most once a second: the weekday
// lookup asks for the date several times per log date, and each working-out reads the time
// zone file again.
class SystemClock : public Clock {
 public:
  TimeOfDay timeOfDay() override;
  CalendarDate today() override;

 private:
  const std::tm& localNow();

  std::time_t cachedSecond_ = -1;
  std::tm cached_{};
};

}  // namespace braxel
