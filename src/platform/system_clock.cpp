#include "platform/system_clock.h"

#include <ctime>

namespace braxel {

namespace {
std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts;
}
}  // namespace

TimeOfDay SystemClock::timeOfDay() {
  const std::tm parts = localNow();
  return {parts.tm_hour, parts.tm_min, parts.tm_sec};
}

CalendarDate SystemClock::today() {
  const std::tm parts = localNow();
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

}  // namespace braxel
