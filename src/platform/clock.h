#pragma once

namespace braxel {

struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
};

struct CalendarDate {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// The machine's local clock, only ever read.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeOfDay timeOfDay() = 0;
  virtual CalendarDate today() = 0;
};

}  // namespace braxel
