#include "graph/draw_graph.h"

#include <mutex>
#include <optional>

#include "analysis/weekday_lookup.h"
#include "base/fields.h"
#include "core/fixed_column_format.h"
#include "platform/errors.h"
#include "report/report.h"

namespace braxel {

namespace {

// Removes the weekday lookup's two files under the directory lock.
void removeLookupFiles(FileSystem& files) {
  files.removeScratch(kLookupInputFile, kLocTempDelete);
  files.removeScratch(kLookupOutputFile, kLocTempDelete);
}

}  // namespace

LookupFilesRemoval::~LookupFilesRemoval() {
  if (done_ || !platform_.directoryLock.tryLockFor(kWaitOnTheWayOutMs)) return;
  try {
    removeLookupFiles(platform_.files);
  } catch (const FatalError&) {
    // The program is stopping already, for a reason of its own.
  }
  platform_.directoryLock.unlock();
}

void LookupFilesRemoval::removeNow() {
  std::lock_guard<RunLock> hold(platform_.directoryLock);
  removeLookupFiles(platform_.files);
  done_ = true;
}

CoveredPeriod coveredPeriodOf(const ScanResult& scan) {
  // A file without a line covers no period.
  const bool anyLine = scan.linesRead > 0;
  using Format = FixedColumnFormat;
  return {Format::rearrangeDate(anyLine ? Format::dateField(scan.firstLine) : "", '/'),
          Format::rearrangeDate(anyLine ? std::string_view(scan.lastDateField) : "", '/')};
}

void showReadingLine(Program& program) {
  Console& console = program.console;
  console.printText("Reading ");
  console.printText(program.settings.logFilePath);
  console.endLine();
  console.flush();  // the reading line and the dots show while the scan runs
}

ScanResult readLog(Program& program, const LogScanner& scan) {
  showReadingLine(program);
  return scanWithDots(program, scan);
}

ScanResult scanWithDots(Program& program, const LogScanner& scan) {
  Console& console = program.console;
  auto file = program.platform.files.openRead(program.settings.logFilePath, kLocLogFile);
  std::int64_t dotsShown = 0;
  // A dot for every hundredth line, shown as each block is done.
  const auto showDots = [&](std::int64_t linesSoFar) {
    for (; dotsShown < linesSoFar / 100; ++dotsShown) console.printText(".");
    console.flush();
  };
  ScanOptions options;
  options.progress = showDots;
  ScanResult result = scan(*file, options);
  showDots(result.linesRead);  // a last line at the very end of the file comes after every block
  console.endLine();
  return result;
}

void writeGraphReport(Program& program, const CoveredPeriod& covered, const GraphRun& run) {
  const Settings& settings = program.settings;
  const ReportLabels labels{settings.directionLabel, settings.callsignSelection, covered.from,
                            covered.to};
  writeReport(labels, program.counts, program.console,
              {settings.destinationIndex, settings.reportFileName, program.platform.files,
               program.platform.printer, run.printJob});
}

CoveredPeriod countGraph(Program& program) {
  const Settings& settings = program.settings;
  const Axis axis = settings.xAxis;
  const LineClassifier classes({selectionOf(settings)});
  DateCommandWeekdays weekdays(program.platform.files, program.platform.interpreter,
                               program.platform.directoryLock);
  ScanState& state = program.scan;
  ScanResult scan;
  try {
    scan = readLog(program, [&](InputFile& file, ScanOptions options) {
      if (axis == Axis::kWeekdays) {
        options.liveWeekdays = &weekdays;
        options.weekdayMemory = {state.lastLookedUpDate, state.weekdayIndex};
      }
      return scanLog(file, classes, options);
    });
  } catch (const FatalError&) {
    state.lookupsMade += weekdays.lookupsMade();
    throw;
  }
  state.lookupsMade += weekdays.lookupsMade();
  if (axis == Axis::kWeekdays) {
    state.lastLookedUpDate = scan.weekdays.lastLookedUpDate;
    state.weekdayIndex = scan.weekdays.weekdayIndex;
    program.counts = liveWeekdayCounts(scan, classes);
  } else {
    program.counts = countsOn(scan, classes, 0, axis);
  }
  return coveredPeriodOf(scan);
}

void drawGraph(Program& program, const GraphRun& run) {
  std::optional<LookupFilesRemoval> lookupFiles;
  if (program.settings.xAxis == Axis::kWeekdays) lookupFiles.emplace(program.platform);
  const CoveredPeriod covered = countGraph(program);
  writeGraphReport(program, covered, run);
  if (lookupFiles) lookupFiles->removeNow();
  if (!run.pause) return;
  program.console.askLine("Type <CR> to continue");
}

}  // namespace braxel
