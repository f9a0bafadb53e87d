#include "analysis/log_scan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "analysis/weekday_lookup.h"
#include "analysis/weekday_tally.h"
#include "console/fields.h"
#include "platform/calendar.h"
#include "platform/errors.h"
#include "report/report.h"

namespace braxel {

namespace {

constexpr std::size_t kDateColumns = 6;
constexpr std::size_t kHourColumn = 7;      // 0-based: columns 8-9
constexpr std::size_t kCallsignColumn = 17;  // 0-based: columns 18-23
constexpr std::size_t kCallsignWidth = 6;

bool beginsWith(std::string_view field, std::string_view text) {
  return field.size() >= text.size() && field.compare(0, text.size(), text) == 0;
}

// Counts only grow during a scan, so the highest value any of them reached is the largest.
void setPeak(ConnectionCounts& counts, bool hours) {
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

// What one scan counted: the lines that pass the filters, and on the hours axis those per hour,
// the last bin taking those whose hour is outside 0 to 23.
struct LineTally {
  std::int64_t counted = 0;
  std::array<std::int64_t, 25> hourBins{};
};

// The counting loop for one axis and filter, fixed at compile time so that no line tests the
// settings. Its counters are its own locals, which keeps them in registers. The log is in time
// order, so long runs of lines share an hour: a run is counted in a register and added to its
// bin when the hour changes, rather than every line adding to the same bin in memory.
template <bool kHours, bool kBothDirections, bool kCallsignTest, typename AfterBlock>
LineTally countLines(LogReader& reader, const LineFilter& filter, WeekdayTally* weekdays,
                     AfterBlock& afterBlock) {
  LineTally tally;
  std::int64_t counted = 0;
  unsigned runHour = 24;
  std::int64_t runCount = 0;
  reader.forEachLine(
      [&](const LogLine& line) {
        const bool passes = filter.passesAs<kBothDirections, kCallsignTest>(line);
        if constexpr (kHours) {
          const auto hour = static_cast<unsigned>(hourOfLine(line.head));
          const unsigned bin = hour < 24 ? hour : 24;
          if (bin != runHour) [[unlikely]] {
            tally.hourBins[runHour] += runCount;
            runHour = bin;
            runCount = 0;
          }
          runCount += passes;
        } else {
          counted += passes;
          if (passes) weekdays->count(line.head);
        }
      },
      afterBlock);
  if constexpr (kHours) {
    tally.hourBins[runHour] += runCount;
    for (std::int64_t bin : tally.hourBins) counted += bin;  // every passing line has a bin
  }
  tally.counted = counted;
  return tally;
}

template <bool kHours, typename AfterBlock>
LineTally countOnAxis(LogReader& reader, const LineFilter& filter, WeekdayTally* weekdays,
                      AfterBlock& afterBlock) {
  if (filter.bothDirections()) {
    return filter.testsCallsign()
               ? countLines<kHours, true, true>(reader, filter, weekdays, afterBlock)
               : countLines<kHours, true, false>(reader, filter, weekdays, afterBlock);
  }
  return filter.testsCallsign()
             ? countLines<kHours, false, true>(reader, filter, weekdays, afterBlock)
             : countLines<kHours, false, false>(reader, filter, weekdays, afterBlock);
}

}  // namespace

LineFilter::LineFilter(const Settings& settings)
    : bothDirections_(settings.bothDirections),
      wantedCode_(directionCodeOf(settings.directionCode)),
      onlyGb7_(settings.callsignSelection == "GB7"),
      notGb7_(settings.callsignSelection == "NON-GB7"),
      prefixTest_(settings.specifiedCallsign),
      callsignTest_(onlyGb7_ || notGb7_ || prefixTest_),
      prefix_(settings.callsignSelection) {}

bool LineFilter::passesCallsign(std::string_view head) const {
  const std::string_view callsign =
      head.size() > kCallsignColumn ? head.substr(kCallsignColumn, kCallsignWidth)
                                    : std::string_view();
  const bool gb7 = beginsWith(callsign, "GB7");
  if (onlyGb7_ && !gb7) return false;
  if (notGb7_ && gb7) return false;
  return !prefixTest_ || beginsWith(callsign, prefix_);
}

int hourOfUnusualLine(std::string_view head) {
  const std::string_view field =
      head.size() > kHourColumn ? head.substr(kHourColumn, 2) : std::string_view();
  return roundHalfEven(takeNumberField(field)).value_or(0);
}

std::string rearrangeDate(std::string_view dateField, char separator) {
  auto piece = [&](std::size_t at) {
    return at < dateField.size() ? dateField.substr(at, 2) : std::string_view();
  };
  std::string text(piece(4));
  text += separator;
  text += piece(2);
  text += separator;
  text += piece(0);
  return text;
}

void scanLog(Program& program) {
  Console& console = program.console;
  const Settings& settings = program.settings;
  ScanState& scan = program.scan;
  ConnectionCounts& counts = program.counts;

  console.printText("Reading ");
  console.printText(settings.logFilePath);
  console.endLine();
  console.flush();  // the reading line and the dots show while the scan runs

  auto file = program.platform.files.openRead(settings.logFilePath, kLocLogFile);
  const LineFilter filter(settings);
  const bool hours = settings.xAxisLabel == kHoursAxis;
  LogReader reader(*file);
  std::int64_t dotsShown = 0;
  // A dot for every hundredth line, shown as each block is done.
  const auto showDots = [&](std::int64_t linesSoFar) {
    for (; dotsShown < linesSoFar / 100; ++dotsShown) console.printText(".");
    console.flush();
  };
  LineTally tally;
  if (hours) {
    tally = countOnAxis<true>(reader, filter, nullptr, showDots);
  } else {
    // The weekday lookups run beside the scan; the dots of a block wait for its lookups.
    WeekdayTally weekdays(program, showDots);
    const auto afterBlock = [&](std::int64_t linesSoFar) {
      weekdays.endBlock(linesSoFar, !reader.blockWasFull());
    };
    try {
      tally = countOnAxis<false>(reader, filter, &weekdays, afterBlock);
    } catch (const FatalError&) {
      weekdays.settleBeforeScanFailure();
      throw;
    }
    weekdays.finish();
  }
  for (std::size_t hour = 0; hour < counts.hourCounts.size(); ++hour) {
    counts.hourCounts[hour] += tally.hourBins[hour];
  }
  counts.connectionTotal += tally.counted;
  scan.linesRead = reader.linesRead();
  showDots(scan.linesRead);  // a last line at the very end of the file comes after every block
  if (scan.linesRead > 0 && !counts.firstLineSeen) {
    scan.firstLogLine = reader.firstLine();
    counts.firstLineSeen = true;
  }
  scan.lastDateField = std::string_view(reader.lastLine()).substr(0, kDateColumns);
  setPeak(counts, hours);
  console.endLine();
  file.reset();

  // A file without a line covers no period, whatever an earlier scan read.
  const bool anyLine = scan.linesRead > 0;
  scan.coveredFrom =
      rearrangeDate(anyLine ? std::string_view(scan.firstLogLine).substr(0, kDateColumns) : "", '/');
  scan.coveredTo = rearrangeDate(anyLine ? std::string_view(scan.lastDateField) : "", '/');
}

void drawGraph(Program& program) {
  scanLog(program);
  writeReport(program);
  if (program.settings.xAxisLabel != kHoursAxis) {
    program.platform.files.remove(kLookupInputFile, kLocTempDelete);
    program.platform.files.remove(kLookupOutputFile, kLocTempDelete);
  }
  if (program.settings.automaticMode) return;
  program.keyboardEntry = takeTextField(program.console.askLine("Type <CR> to continue"));
}

}  // namespace braxel
