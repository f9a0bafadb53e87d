/*
 * Runs the graph command: reads the log, counts the lines of one selection by hour or by weekday,
 * and writes the report. drawGraph calls countGraph, which leaves the counts in the program for
 * writeGraphReport. An hours graph needs only the scan, while a days graph also looks up weekdays
 * as the scan goes and remembers the last one for the next graph. The lookup works through two
 * scratch files, which are removed under the directory lock however the graph ends.
 */
#include "graph/draw_graph.h"

#include <mutex>
#include <optional>

#include "analysis/record_answers.h"
#include "analysis/weekday_lookup.h"
#include "analysis/weekday_tally.h"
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

// Does nothing after a successful removeNow. If the lock is not free within the wait, the files
// are left to the run that holds it.
LookupFilesRemoval::~LookupFilesRemoval() {
  if (done_ || !platform_.directoryLock.tryLockFor(kWaitOnTheWayOutMs)) return;
  // An exception that left a destructor would end the program at once, so a failed removal is
  // dropped here.
  try {
    removeLookupFiles(platform_.files);
  } catch (const FatalError&) {
    // The program is stopping already, for a reason of its own.
  }
  platform_.directoryLock.unlock();
}

// Unlike the destructor, this lets a failed removal reach the caller.
void LookupFilesRemoval::removeNow() {
  std::lock_guard<RunLock> hold(platform_.directoryLock);
  removeLookupFiles(platform_.files);
  // Set last: if a removal throws, the destructor still tries once more.
  done_ = true;
}

CoveredPeriod coveredPeriodOf(const ReadFacts& read) {
  // A file without a line covers no period.
  const bool anyLine = read.linesRead > 0;
  using Format = FixedColumnFormat;
  // A date field 910312 is shown as 12/03/91.
  return {Format::rearrangeDate(anyLine ? Format::dateField(read.firstLine) : "", '/'),
          Format::rearrangeDate(anyLine ? std::string_view(read.lastDateField) : "", '/')};
}

ScanResult scanWithLiveWeekdays(InputFile& file, const LineClassifier& classes, ScanOptions options,
                                WeekdaySource& source, const WeekdayMemory& memory,
                                LiveWeekdays& found, bool ownThread) {
  const std::function<void(std::int64_t)> progress = options.progress;
  const auto showDots = [&progress](std::int64_t linesSoFar) {
    // The options may come without a progress function, and calling an empty std::function throws.
    if (progress) progress(linesSoFar);
  };
  WeekdayTally weekdays(source, memory, showDots, ownThread);
  // The options are this function's own copy, so the pointer to the local tally does not reach the
  // caller's.
  options.weekdays = &weekdays;
  ScanResult scan;
  try {
    scan = scanLog(file, classes, options);
  } catch (const FatalError&) {
    // The dots of the blocks read, once their lookups are done; a lookup's failure first.
    weekdays.settleBeforeScanFailure();
    throw;
  }
  // The tally must be finished before its counts and memory are taken, as lookups may still lag
  // behind the scan.
  weekdays.finish();
  found.dayCounts = weekdays.dayCounts();
  found.memory = weekdays.memory();
  return scan;
}

BinCounts graphCounts(const ScanResult& scan, const LineClassifier& classes,
                      const Selection& selection, const LiveWeekdays* weekdays) {
  const CountRecord& record = recordOf(scan, classes, selection);
  // The hours counts are made for a days graph too, which takes its total from them.
  BinCounts counts = std::move(countsOn(record, {kindsOf(selection)}, Axis::kHours, {})[0]);
  if (!weekdays) return counts;
  BinCounts days(Axis::kWeekdays);
  for (std::size_t day = 1; day < weekdays->dayCounts.size(); ++day) {
    // Weekdays run from 1 for Monday, bins from 0, so Monday's count goes to bin 0.
    days.bins[day - 1] = weekdays->dayCounts[day];
  }
  // Not the sum of the bins: a line whose date is invalid has no weekday but still counts in the
  // total.
  days.total = counts.total;
  days.setPeak();
  return days;
}

void showReadingLine(Program& program) {
  Console& console = program.console;
  console.printText("Reading ");
  console.printText(program.settings.logFilePath);
  console.endLine();
  console.flush();  // the reading line and the dots show while the scan runs
}

ScanResult readLog(Program& program, const LogScanner& scan) {
  // Comes before the log is opened, so the line is on the screen even if opening fails.
  showReadingLine(program);
  return scanWithDots(program, scan);
}

ScanResult scanWithDots(Program& program, const LogScanner& scan) {
  Console& console = program.console;
  auto file = program.platform.files.openRead(program.settings.logFilePath, kLocLogFile);
  std::int64_t dotsShown = 0;
  // A dot for every hundredth line, shown as each block is done.
  const auto showDots = [&](std::int64_t linesSoFar) {
    // Takes the running number of lines, not an increment: at 250 lines two dots are out, and at
    // 300 one more follows. Repeating a number adds none, which lets the call after the scan be
    // made unconditionally.
    for (; dotsShown < linesSoFar / 100; ++dotsShown) console.printText(".");
    console.flush();
  };
  ScanOptions options;
  options.progress = showDots;
  ScanResult result = scan(*file, options);
  // A last line at the very end of the file comes after every block.
  showDots(result.read.linesRead);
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
  const Selection selection = selectionOf(settings);
  // The only selection is also the first, the one whose weekdays are looked up.
  const LineClassifier classes({selection});
  DateCommandWeekdays weekdays(program.platform.files, program.platform.interpreter,
                               program.platform.directoryLock);
  ScanState& state = program.scan;
  const bool days = settings.xAxis == Axis::kWeekdays;
  LiveWeekdays found;
  ScanResult scan;
  try {
    scan = readLog(program, [&](InputFile& file, ScanOptions options) {
      // The graph sums the hours of every date (its weekdays are the weekday tally's).
      options.oneDate = true;
      if (!days) return scanLog(file, classes, options);
      return scanWithLiveWeekdays(file, classes, options, weekdays,
                                  {state.lastLookedUpDate, state.weekdayIndex}, found);
    });
  } catch (const FatalError&) {
    // Lookups made before the failure still count, but the remembered date and weekday keep their
    // old values.
    state.lookupsMade += weekdays.lookupsMade();
    throw;
  }
  state.lookupsMade += weekdays.lookupsMade();
  // An hours graph looks nothing up, so it must not overwrite the memory with the empty one in
  // `found`.
  if (days) {
    state.lastLookedUpDate = found.memory.lastLookedUpDate;
    state.weekdayIndex = found.memory.weekdayIndex;
  }
  program.counts = graphCounts(scan, classes, selection, days ? &found : nullptr);
  return coveredPeriodOf(scan.read);
}

void drawGraph(Program& program, const GraphRun& run) {
  // Set up before the scan, so that an exception from the scan or from the report also removes the
  // files.
  std::optional<LookupFilesRemoval> lookupFiles;
  if (program.settings.xAxis == Axis::kWeekdays) lookupFiles.emplace(program.platform);
  const CoveredPeriod covered = countGraph(program);
  writeGraphReport(program, covered, run);
  // Done before the pause, so the files do not lie about while the program waits for a key.
  if (lookupFiles) lookupFiles->removeNow();
  if (!run.pause) return;
  program.console.askLine("Type <CR> to continue");
}

}  // namespace braxel
