#include "automatic/automatic_mode.h"

#include <array>

#include "base/number_text.h"
#include "graph/draw_graph.h"
#include "platform/errors.h"

namespace braxel {

namespace {

constexpr std::array<std::string_view, 2> kAxes = {kHoursAxis, kDaysAxis};
constexpr std::array<std::string_view, 3> kCallsignSets = {kAllCallsigns, kGb7Callsigns,
                                                           kNonGb7Callsigns};
constexpr std::array<Direction, 3> kDirections = {kIncoming, kOutgoing, kBothWays};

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

namespace {

// The eighteen reports' one print job, for the printer destination: one continuous print-out.
// The job is known to the program only while this lives.
class AutomaticPrintJob {
 public:
  explicit AutomaticPrintJob(Program& program) : program_(program) {
    if (program.settings.destinationIndex != kPrinter) return;
    job_ = program.platform.printer.startJob(kAutomaticJobTitle);
    program.printJob = job_.get();
  }
  ~AutomaticPrintJob() { program_.printJob = nullptr; }
  AutomaticPrintJob(const AutomaticPrintJob&) = delete;
  AutomaticPrintJob& operator=(const AutomaticPrintJob&) = delete;

  void finish() {
    program_.printJob = nullptr;
    if (!job_) return;
    program_.console.flush();
    job_->finish();
  }

 private:
  Program& program_;
  std::unique_ptr<PrintJob> job_;
};

}  // namespace

void runAutomaticMode(Program& program) {
  Settings& settings = program.settings;
  settings.automaticMode = true;
  const TimeOfDay startTime = program.platform.clock.timeOfDay();
  AutomaticPrintJob printJob(program);

  for (std::string_view axis : kAxes) {
    for (std::string_view callsigns : kCallsignSets) {
      for (const Direction& direction : kDirections) {
        clearCounts(program);
        settings.xAxisLabel = axis;
        settings.callsignSelection = callsigns;
        settings.specifiedCallsign = false;
        setDirection(settings, direction);
        drawGraph(program);
      }
    }
  }
  printJob.finish();

  settings.xAxisLabel = kHoursAxis;
  setDirection(settings, kIncoming);
  settings.specifiedCallsign = false;
  settings.callsignSelection = kAllCallsigns;
  const TimeOfDay endTime = program.platform.clock.timeOfDay();

  auto file = program.platform.files.openLockedWrite(settings.reportFileName, WriteMode::kAppend,
                                                     kLocTimingFile);
  file->write(timingLine(elapsedTime(startTime, endTime)) + "\r\n\r\n");
  file->close();
  settings.automaticMode = false;
}

}  // namespace braxel
