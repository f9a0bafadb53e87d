#pragma once

#include "base/calendar.h"

namespace braxel {

// The machine's local clock, only ever read.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay timeOfDay() = 0;
  virtual CalendarDate today() = 0;
};

}  // namespace braxel
