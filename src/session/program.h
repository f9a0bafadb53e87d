#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "core/bin_counts.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace braxel {

// What the menu's scans keep from one to the next: the weekday lookup's memory, and how many
// lookups the run made.
struct ScanState {
  std::string lastLookedUpDate;  // survives between scans, with weekdayIndex
  int weekdayIndex = 0;          // 1 to 7, or 0 when the lookup gave no weekday name
  std::int64_t lookupsMade = 0;  // weekday lookups in this run
};

// The whole program's state, from start-up to the end of the run.
struct Program {
  Program(Console& console, Platform& platform) : console(console), platform(platform) {}

  Settings settings;
  BinCounts counts{Axis::kHours};  // of the graph being made
  ScanState scan;
  Console& console;
  Platform& platform;
};

void startUp(Program& program);
void clearCounts(Program& program);

}  // namespace braxel
