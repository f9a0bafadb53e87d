#pragma once

#include "session/program.h"

namespace braxel {

// The menu cycle: clear the counts, draw the menu, ask for a choice and carry it out, until the
// user chooses 9. Returns then, with the screen left as it stands.
void runMainMenu(Program& program);

// One step each of the setting commands 5, 6 and 7.
void cycleCallsignSelection(Program& program);
void toggleXAxis(Program& program);
void cycleDestination(Program& program);

// The "Callsign" entry, reached when the selection stands at "SPECIFIED".
void enterSpecifiedCallsign(Program& program);

}  // namespace braxel
