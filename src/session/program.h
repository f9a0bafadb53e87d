#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace braxel {

// What the log scan keeps, within a scan and from one scan to the next.
struct ScanState {
  std::string firstLogLine;   // the first line of the most recent scan (its first 255 chars)
  std::string lastDateField;  // date field of the last line read
  std::int64_t linesRead = 0;
  std::string lastLookedUpDate;  // survives between scans, with weekdayIndex
  int weekdayIndex = 0;          // 1 to 7, or 0 when the lookup gave no weekday name
  std::string coveredFrom;
  std::string coveredTo;
  std::int64_t lookupsMade = 0;  // weekday lookups in this run
};

// The whole program's state, from start-up to the end of the run.
struct Program {
  Program(Console& console, Platform& platform) : console(console), platform(platform) {}

  Settings settings;
  ConnectionCounts counts;
  ScanState scan;
  std::string keyboardEntry;
  // The automatic mode's one print job, which each of its reports is added to; null outside it.
  PrintJob* printJob = nullptr;
  Console& console;
  Platform& platform;
};

void startUp(Program& program);
void clearCounts(Program& program);

}  // namespace braxel
