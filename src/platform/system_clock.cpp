/*
 * Serves time and date from one cached local breakdown, refreshed when the second changes.
 */
#include "platform/system_clock.h"

namespace braxel {

const std::tm& SystemClock::localNow() {
  const std::time_t now = std::time(nullptr);
  if (now != cachedSecond_) {
    localtime_r(&now, &cached_);
    cachedSecond_ = now;
  }
  return cached_;
}

TimeOfDay SystemClock::timeOfDay() {
  const std::tm& parts = localNow();
  return {parts.tm_hour, parts.tm_min, parts.tm_sec};
}

CalendarDate SystemClock::today() {
  const std::tm& parts = localNow();
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give 2024 and 1.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

}  // namespace braxel
