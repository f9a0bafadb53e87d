#pragma once

#include "platform/clock.h"

namespace braxel {

class SystemClock : public Clock {
 public:
  TimeOfDay timeOfDay() override;
  CalendarDate today() override;
};

}  // namespace braxel
