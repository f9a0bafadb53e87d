/*
 * Sets a Program's start settings and makes its counts anew for the axis those settings hold;
 * neither function touches the scan state.
 */
#include "session/program.h"

namespace braxel {

void startUp(Program& program) {
  Settings& s = program.settings;
  s = Settings{};
  s.version = "V1.0";
  s.destinationIndex = kAppendedReportFile;
  s.logFilePath = "E:\\VTR\\LOG\\LOG.0";
  s.reportFileName = "BRAXEL.DAT";
  s.callsignSelection = kAllCallsigns;
  s.xAxis = Axis::kHours;
  s.bothDirections = false;
  s.specifiedCallsign = false;
}

void clearCounts(Program& program) { program.counts = BinCounts(program.settings.xAxis); }

}  // namespace braxel
