#pragma once

#include <cstdint>
#include <optional>

#include "base/calendar.h"

namespace braxel {

// The machine's local clock, only ever read.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay timeOfDay() = 0;
  virtual CalendarDate today() = 0;
  // The Unix time of `date` at `time` on this clock, in its time zone; none where there is no
  // such time.
  virtual std::optional<std::int64_t> unixTimeOf(const CalendarDate& date,
                                                 const TimeOfDay& time) = 0;
};

}  // namespace braxel
