#include "automatic/automatic_mode.h"

#include <array>

#include "analysis/log_scan.h"
#include "console/number_text.h"
#include "platform/errors.h"

namespace braxel {

namespace {

struct Direction {
  std::string_view code;
  std::string_view label;
  bool both;
};

constexpr std::array<std::string_view, 2> kAxes = {kHoursAxis, kDaysAxis};
constexpr std::array<std::string_view, 3> kCallsignSets = {"ALL", "GB7", "NON-GB7"};
constexpr std::array<Direction, 3> kDirections = {Direction{"CI", "Incoming ", false},
                                                  Direction{"CO", "Outgoing ", false},
                                                  Direction{"CI", "Incoming & outgoing ", true}};

}  // namespace

TimeOfDay elapsedTime(const TimeOfDay& start, const TimeOfDay& end) {
  TimeOfDay from = start;
  TimeOfDay taken;
  taken.seconds = end.seconds - from.seconds;
  if (taken.seconds < 0) {
    taken.seconds += 60;
    from.minutes += 1;
  }
  taken.minutes = end.minutes - from.minutes;
  if (taken.minutes < 0) {
    taken.minutes += 60;
    from.hours += 1;
  }
  taken.hours = end.hours - from.hours;
  if (taken.hours < 0) taken.hours += 24;
  return taken;
}

std::string timingLine(const TimeOfDay& elapsed) {
  std::string line = "Time taken to scan and then print the last 18 graphs was";
  if (elapsed.hours != 0) line += paddedNumberText(elapsed.hours) + "hrs,";
  if (elapsed.minutes != 0) line += paddedNumberText(elapsed.minutes) + "mins,";
  line += paddedNumberText(elapsed.seconds) + "secs.";
  return line;
}

void runAutomaticMode(Program& program) {
  Settings& settings = program.settings;
  settings.automaticMode = true;
  const TimeOfDay startTime = program.platform.clock.timeOfDay();

  for (std::string_view axis : kAxes) {
    for (std::string_view callsigns : kCallsignSets) {
      for (const Direction& direction : kDirections) {
        clearCounts(program);
        settings.xAxisLabel = axis;
        settings.callsignSelection = callsigns;
        settings.specifiedCallsign = false;
        settings.directionCode = direction.code;
        settings.directionLabel = direction.label;
        settings.bothDirections = direction.both;
        drawGraph(program);
      }
    }
  }

  settings.xAxisLabel = kHoursAxis;
  settings.directionCode = "CI";
  settings.directionLabel = "Incoming ";
  settings.specifiedCallsign = false;
  settings.callsignSelection = "ALL";
  settings.bothDirections = false;
  const TimeOfDay endTime = program.platform.clock.timeOfDay();

  auto file = program.platform.files.openWrite(settings.reportFileName, WriteMode::kAppend,
                                               kLocTimingFile);
  file->write(timingLine(elapsedTime(startTime, endTime)) + "\r\n\r\n");
  file->close();
  settings.automaticMode = false;
}

}  // namespace braxel
