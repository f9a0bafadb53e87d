#include "platform/system_clock.h"

#include <mutex>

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

std::optional<std::int64_t> unixTimeOfLocal(const CalendarDate& date, const TimeOfDay& time) {
  std::tm parts{};
  parts.tm_year = date.year - 1900;
  parts.tm_mon = date.month - 1;
  parts.tm_mday = date.day;
  parts.tm_hour = time.hours;
  parts.tm_min = time.minutes;
  parts.tm_sec = time.seconds;
  parts.tm_isdst = -1;  // summer time or not, as the zone has it on that day
  // One at a time: mktime reads the time zone into the C library's globals, and the server's
  // threads ask for times at once (its metrics, its reports in the metrics format).
  static std::mutex zone;
  std::unique_lock lock(zone);
  const std::time_t seconds = std::mktime(&parts);
  lock.unlock();
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

}  // namespace braxel
