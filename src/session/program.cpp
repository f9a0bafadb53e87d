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
  s.xAxisLabel = kHoursAxis;
  s.bothDirections = false;
  s.specifiedCallsign = false;
  s.automaticMode = false;
}

void clearCounts(Program& program) {
  ConnectionCounts& c = program.counts;
  c.firstLineSeen = false;
  c.connectionTotal = 0;
  c.peakCount = 0;
  c.hourCounts.fill(0);
  for (std::size_t day = 1; day < c.dayCounts.size(); ++day) c.dayCounts[day] = 0;
}

}  // namespace braxel
