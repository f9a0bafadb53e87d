#pragma once

#include <string>

#include "platform/clock.h"
#include "session/program.h"

namespace braxel {

// The run's length from two times of day, with the borrow added to the start value; a run that
// passes midnight, or lasts a day or more, comes out modulo 24 hours.
TimeOfDay elapsedTime(const TimeOfDay& start, const TimeOfDay& end);

// "Time taken to scan and then print the last 18 graphs was", then the hours and minutes when
// they are not 0, and always the seconds.
std::string timingLine(const TimeOfDay& elapsed);

// The title of the automatic mode's print job, which holds all eighteen reports.
inline constexpr const char* kAutomaticJobTitle = "BRAXEL: Automatic mode, 18 graphs";

// Menu choice 8: the eighteen graphs in their fixed order, without pausing, then the timing
// line and an empty line appended to the report file. With the printer destination the
// eighteen reports go as one print job.
void runAutomaticMode(Program& program);

}  // namespace braxel
