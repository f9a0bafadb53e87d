#include "graph/draw_graph.h"

#include <mutex>
#include <optional>

#include "analysis/log_scan.h"
#include "analysis/weekday_lookup.h"
#include "base/fields.h"
#include "core/log_columns.h"
#include "platform/errors.h"
#include "report/report.h"

namespace braxel {

namespace {

// Adds what one scan counted to the graph's counts.
void addToCounts(ConnectionCounts& counts, const ScanResult& result, bool hours) {
  for (std::size_t hour = 0; hour < counts.hourCounts.size(); ++hour) {
    counts.hourCounts[hour] += result.hourCounts[hour];
  }
  for (std::size_t day = 1; day < counts.dayCounts.size(); ++day) {
    counts.dayCounts[day] += result.dayCounts[day];
  }
  counts.connectionTotal += result.total;
  // Counts only grow, so the highest value any of them reached is the largest.
  std::int64_t peak = counts.peakCount;
  if (hours) {
    for (std::int64_t count : counts.hourCounts) peak = count > peak ? count : peak;
  } else {
    for (std::size_t day = 1; day < counts.dayCounts.size(); ++day) {
      peak = counts.dayCounts[day] > peak ? counts.dayCounts[day] : peak;
    }
  }
  counts.peakCount = peak;
}

// Removes the weekday lookup's two files under the directory lock.
void removeLookupFiles(FileSystem& files) {
  files.removeScratch(kLookupInputFile, kLocTempDelete);
  files.removeScratch(kLookupOutputFile, kLocTempDelete);
}

// For a days-of-the-week graph: whatever way the graph is left (a break, SIGTERM, SIGHUP, a
// fatal error), the lookup's files go with it. On such a way out the lock is waited for only
// briefly, deaf to the break that may be the reason: a run that holds it is in the middle of a
// days graph of its own, which uses the two files now and removes them at its end.
class LookupFilesRemoval {
 public:
  explicit LookupFilesRemoval(Platform& platform) : platform_(platform) {}
  ~LookupFilesRemoval() {
    if (done_ || !platform_.directoryLock.tryLockFor(kWaitOnTheWayOutMs)) return;
    try {
      removeLookupFiles(platform_.files);
    } catch (const FatalError&) {
      // The program is stopping already, for a reason of its own.
    }
    platform_.directoryLock.unlock();
  }
  LookupFilesRemoval(const LookupFilesRemoval&) = delete;
  LookupFilesRemoval& operator=(const LookupFilesRemoval&) = delete;

  void removeNow() {
    std::lock_guard<RunLock> hold(platform_.directoryLock);
    removeLookupFiles(platform_.files);
    done_ = true;
  }

 private:
  static constexpr int kWaitOnTheWayOutMs = 200;
  Platform& platform_;
  bool done_ = false;
};

}  // namespace

void scanLog(Program& program) {
  Console& console = program.console;
  const Settings& settings = program.settings;
  ScanState& scan = program.scan;

  console.printText("Reading ");
  console.printText(settings.logFilePath);
  console.endLine();
  console.flush();  // the reading line and the dots show while the scan runs

  auto file = program.platform.files.openRead(settings.logFilePath, kLocLogFile);
  std::int64_t dotsShown = 0;
  // A dot for every hundredth line, shown as each block is done.
  const auto showDots = [&](std::int64_t linesSoFar) {
    for (; dotsShown < linesSoFar / 100; ++dotsShown) console.printText(".");
    console.flush();
  };
  DateCommandWeekdays weekdays(program.platform.files, program.platform.interpreter,
                               program.platform.directoryLock);
  ScanOptions options;
  options.hours = settings.xAxisLabel == kHoursAxis;
  options.weekdays = &weekdays;
  options.weekdayMemory = {scan.lastLookedUpDate, scan.weekdayIndex};
  options.progress = showDots;
  ScanResult result;
  try {
    result = scanLog(*file, LineFilter(settings), options);
  } catch (const FatalError&) {
    scan.lookupsMade += weekdays.lookupsMade();
    throw;
  }
  scan.lookupsMade += weekdays.lookupsMade();
  if (!options.hours) {
    scan.lastLookedUpDate = result.weekdays.lastLookedUpDate;
    scan.weekdayIndex = result.weekdays.weekdayIndex;
  }
  addToCounts(program.counts, result, options.hours);
  scan.linesRead = result.linesRead;
  showDots(scan.linesRead);  // a last line at the very end of the file comes after every block
  if (scan.linesRead > 0 && !program.counts.firstLineSeen) {
    scan.firstLogLine = result.firstLine;
    program.counts.firstLineSeen = true;
  }
  scan.lastDateField = result.lastDateField;
  console.endLine();
  file.reset();

  // A file without a line covers no period, whatever an earlier scan read.
  const bool anyLine = scan.linesRead > 0;
  scan.coveredFrom =
      rearrangeDate(anyLine ? std::string_view(scan.firstLogLine).substr(0, kDateWidth) : "", '/');
  scan.coveredTo = rearrangeDate(anyLine ? std::string_view(scan.lastDateField) : "", '/');
}

void drawGraph(Program& program) {
  const Settings& settings = program.settings;
  const bool hours = settings.xAxisLabel == kHoursAxis;
  std::optional<LookupFilesRemoval> lookupFiles;
  if (!hours) lookupFiles.emplace(program.platform);
  scanLog(program);
  const ReportLabels labels{settings.directionLabel, settings.callsignSelection,
                            program.scan.coveredFrom, program.scan.coveredTo, hours};
  writeReport(labels, program.counts, program.console,
              {settings.destinationIndex, settings.reportFileName, program.platform.files,
               program.platform.printer, program.printJob});
  if (lookupFiles) lookupFiles->removeNow();
  if (settings.automaticMode) return;
  program.keyboardEntry = takeTextField(program.console.askLine("Type <CR> to continue"));
}

}  // namespace braxel
