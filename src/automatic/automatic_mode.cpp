#include "automatic/automatic_mode.h"

#include <array>
#include <exception>
#include <optional>
#include <vector>

#include "analysis/log_scan.h"
#include "analysis/record_answers.h"
#include "base/calendar.h"
#include "base/number_text.h"
#include "graph/draw_graph.h"
#include "platform/errors.h"

namespace braxel {

namespace {

constexpr std::array<Axis, 2> kAxes = {Axis::kHours, Axis::kWeekdays};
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
class AutomaticPrintJob {
 public:
  explicit AutomaticPrintJob(Program& program) : program_(program) {
    if (program.settings.destinationIndex != kPrinter) return;
    job_ = program.platform.printer.startJob(kAutomaticJobTitle);
  }
  PrintJob* job() const { return job_.get(); }
  void finish() {
    if (!job_) return;
    program_.console.flush();
    job_->finish();
  }

 private:
  Program& program_;
  std::unique_ptr<PrintJob> job_;
};

// The weekdays as the cache has them, a lookup that failed failing again in its place, and the
// lookups of any other date made anew: for the scan that shows where a failed lookup stops.
class ReplayedWeekdays : public WeekdaySource {
 public:
  ReplayedWeekdays(WeekdayCache& cache, WeekdaySource& source, int failedKey,
                   std::exception_ptr failure)
      : cache_(cache), source_(source), failedKey_(failedKey), failure_(std::move(failure)) {}
  int weekdayOf(std::string_view date) override {
    const std::optional<CalendarDate> parsed = parseLogDate(date);
    const int key = parsed ? dateKey(*parsed) : 0;
    if (key == failedKey_ && !cache_.knows(key)) std::rethrow_exception(failure_);
    return cache_.knows(key) ? cache_.weekdayOf(key) : source_.weekdayOf(date);
  }

 private:
  WeekdayCache& cache_;
  WeekdaySource& source_;
  int failedKey_;
  std::exception_ptr failure_;
};

// The settings of the graph: as the graph command would find them.
void setGraphSettings(Settings& settings, Axis axis, std::string_view callsigns,
                      const Direction& direction) {
  settings.xAxis = axis;
  settings.callsignSelection = callsigns;
  settings.specifiedCallsign = false;
  setDirection(settings, direction);
}

// The log counted once for all eighteen graphs, and the weekdays of its dates, each looked up
// once, as the graphs come to them.
class AutomaticCounts {
 public:
  explicit AutomaticCounts(Program& program)
      : program_(program),
        weekdays_(program.platform.files, program.platform.interpreter,
                  program.platform.directoryLock),
        cache_(weekdays_),
        selections_(selections()),
        classes_(selections_) {}
  ~AutomaticCounts() { program_.scan.lookupsMade += weekdays_.lookupsMade(); }
  AutomaticCounts(const AutomaticCounts&) = delete;
  AutomaticCounts& operator=(const AutomaticCounts&) = delete;

  // The first graph reads the log, with the dots as they come; the others show the reading
  // line and the dots of the same lines.
  void read() {
    scan_ = readLog(program_, [&](InputFile& file, ScanOptions options) {
      // The hours graphs sum the hours of every date; the weekdays graphs need of each date
      // only the lines of each kind.
      options.oneDate = true;
      options.dateTotals = &dateTotals_;
      options.lastDated = &lastDated_;
      return scanLog(file, classes_, options);
    });
    covered_ = coveredPeriodOf(scan_.read);
  }
  // The counts of graph `series` (0 to 8, in the order of the graphs of each axis) on `axis`,
  // after the reading line and the dots its own scan would show.
  BinCounts countsOf(std::size_t series, Axis axis) {
    showReadingLine(program_);
    BinCounts counts;
    try {
      counts = countsOn(axis, series);
    } catch (const FatalError&) {
      return countsOfFailedLookup(series, std::current_exception());
    }
    Console& console = program_.console;
    for (std::int64_t dot = 0; dot < scan_.read.linesRead / 100; ++dot) console.printText(".");
    console.flush();
    console.endLine();
    return counts;
  }
  BinCounts firstCounts(Axis axis) { return countsOn(axis, 0); }

  // Leaves the weekday memory as the last graph's own scan would have left it: the date of its
  // last line with a valid date, and that date's weekday.
  void rememberLastLookup(std::size_t series) {
    const int last = lastDated_.lastDateOf(kindsOf(selections_[series]));
    if (last == 0) return;
    ScanState& state = program_.scan;
    state.lastLookedUpDate = dateFieldOf(last);
    state.weekdayIndex = cache_.weekdayOf(last);
  }
  const CoveredPeriod& covered() const { return covered_; }

 private:
  static std::vector<Selection> selections() {
    std::vector<Selection> all;
    Settings settings;
    for (std::string_view callsigns : kCallsignSets) {
      for (const Direction& direction : kDirections) {
        setGraphSettings(settings, Axis::kHours, callsigns, direction);
        all.push_back(selectionOf(settings));
        all.back().direction = direction;  // the views of a constant, not of `settings`
      }
    }
    return all;
  }

  // The counts of `series` on `axis`, the weekdays each looked up once.
  BinCounts countsOn(Axis axis, std::size_t series) {
    const unsigned kinds = kindsOf(selections_[series]);
    if (axis == Axis::kWeekdays) return weekdayCountsOf(dateTotals_, kinds, cache_);
    return std::move(braxel::countsOn(scan_.record, {kinds}, axis, {})[0]);
  }

  // A lookup failed: the graph's own scan, with the weekdays found so far, shows the dots up to
  // the line of the failing lookup and stops there, as the graph command does.
  BinCounts countsOfFailedLookup(std::size_t series, std::exception_ptr failure) {
    const int failedKey = failedLookupKey(series);
    ReplayedWeekdays replayed(cache_, weekdays_, failedKey, failure);
    const LineClassifier one({selections_[series]});
    LiveWeekdays found;
    const ScanResult scan = scanWithDots(program_, [&](InputFile& file, ScanOptions options) {
      return scanWithLiveWeekdays(file, one, options, replayed,
                                  {program_.scan.lastLookedUpDate, program_.scan.weekdayIndex},
                                  found);
    });
    // The lookup that failed before did not fail this time: its graph goes on with this count.
    return graphCounts(scan, one, selections_[series], &found);
  }
  // The first date of the series that the cache does not know: the one whose lookup failed, as
  // the dates are looked up in their order.
  int failedLookupKey(std::size_t series) const {
    const unsigned kinds = kindsOf(selections_[series]);
    for (std::size_t i = 0; i < dateTotals_.size(); ++i) {
      const int date = dateTotals_.date(i);
      if (date != 0 && !cache_.knows(date) && dateTotals_.hasLinesOf(i, kinds)) return date;
    }
    return 0;
  }

  Program& program_;
  DateCommandWeekdays weekdays_;
  WeekdayCache cache_;
  std::vector<Selection> selections_;  // the nine of each axis, in the graphs' order
  LineClassifier classes_;
  ScanResult scan_;  // the hours of every date under one
  DateKindTotals dateTotals_;
  LastDatedRuns lastDated_;
  CoveredPeriod covered_;
};

}  // namespace

void runAutomaticMode(Program& program) {
  Settings& settings = program.settings;
  const TimeOfDay startTime = program.platform.clock.timeOfDay();
  AutomaticPrintJob printJob(program);
  const GraphRun run{printJob.job(), false};
  AutomaticCounts counts(program);

  bool first = true;
  for (Axis axis : kAxes) {
    std::size_t series = 0;
    for (std::string_view callsigns : kCallsignSets) {
      for (const Direction& direction : kDirections) {
        clearCounts(program);
        setGraphSettings(settings, axis, callsigns, direction);
        std::optional<LookupFilesRemoval> lookupFiles;
        if (axis == Axis::kWeekdays) lookupFiles.emplace(program.platform);
        if (first) {
          counts.read();
          program.counts = counts.firstCounts(axis);
          first = false;
        } else {
          program.counts = counts.countsOf(series, axis);
        }
        if (axis == Axis::kWeekdays) counts.rememberLastLookup(series);
        writeGraphReport(program, counts.covered(), run);
        if (lookupFiles) lookupFiles->removeNow();
        ++series;
      }
    }
  }
  printJob.finish();

  setGraphSettings(settings, Axis::kHours, kAllCallsigns, kIncoming);
  const TimeOfDay endTime = program.platform.clock.timeOfDay();

  auto file = program.platform.files.openLockedWrite(settings.reportFileName, WriteMode::kAppend,
                                                     kLocTimingFile);
  file->write(timingLine(elapsedTime(startTime, endTime)) + "\r\n\r\n");
  file->close();
}

}  // namespace braxel
