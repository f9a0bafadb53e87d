#pragma once

#include "menu/program.h"

namespace braxel {

// Writes the report of the last scan (heading, covered period, peak, then the bar graph or the
// no-connections message) to the console and to the destination that is set.
void writeReport(Program& program);

}  // namespace braxel
