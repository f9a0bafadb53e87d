#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

#include "platform/clock.h"

namespace braxel {

// The Unix time of a date and a time of day on the local clock, in the process's time zone (TZ).
// A time that the end of summer time repeats is one of the two, one that its start skips is
// moved past the change, as the C library's mktime takes them; none when it gives no time.
// Safe to call from several threads at once.
std::optional<std::int64_t> unixTimeOfLocal(const CalendarDate& date, const TimeOfDay& time);

// The local clock. The broken-down time is worked out at most once a second: the weekday
// lookup asks for the date several times per log date, and each working-out reads the time
// zone file again.
class SystemClock : public Clock {
 public:
  TimeOfDay timeOfDay() override;
  CalendarDate today() override;
  std::optional<std::int64_t> unixTimeOf(const CalendarDate& date, const TimeOfDay& time) override {
    return unixTimeOfLocal(date, time);
  }

 private:
  const std::tm& localNow();

  std::time_t cachedSecond_ = -1;
  std::tm cached_{};
};

}  // namespace braxel
