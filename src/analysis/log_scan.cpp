#include "analysis/log_scan.h"

#include "analysis/weekday_lookup.h"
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

void countInHour(ConnectionCounts& counts, std::string_view head) {
  const int hour = hourOfLine(head);
  if (hour < 0 || hour >= static_cast<int>(counts.hourCounts.size())) return;
  const std::int64_t count = ++counts.hourCounts[static_cast<std::size_t>(hour)];
  if (counts.peakCount < count) counts.peakCount = count;
}

void countOnWeekday(Program& program, std::string_view head) {
  ScanState& scan = program.scan;
  const std::string_view date = head.substr(0, kDateColumns);
  if (date != scan.lastLookedUpDate) {
    if (!parseLogDate(date)) return;
    scan.lastLookedUpDate.assign(date);
    scan.lookupDate = rearrangeDate(date, '-');
    lookUpWeekday(program);
    ++scan.lookupsMade;
    scan.weekdayIndex = 0;
    for (std::size_t day = 1; day < dayNames.size(); ++day) {
      if (dayNames[day] == scan.weekdayName) scan.weekdayIndex = static_cast<int>(day);
    }
  }
  if (scan.weekdayIndex == 0) return;
  ConnectionCounts& counts = program.counts;
  const std::int64_t count = ++counts.dayCounts[static_cast<std::size_t>(scan.weekdayIndex)];
  if (counts.peakCount < count) counts.peakCount = count;
}

}  // namespace

LineFilter::LineFilter(const Settings& settings)
    : bothDirections_(settings.bothDirections),
      directionCode_(settings.directionCode),
      onlyGb7_(settings.callsignSelection == "GB7"),
      notGb7_(settings.callsignSelection == "NON-GB7"),
      prefixTest_(settings.specifiedCallsign),
      prefix_(settings.callsignSelection) {}

bool LineFilter::passes(const LogLine& line) const {
  if (bothDirections_) {
    if (line.direction != "CI" && line.direction != "CO") return false;
  } else if (line.direction != directionCode_) {
    return false;
  }
  if (!onlyGb7_ && !notGb7_ && !prefixTest_) return true;
  const std::string_view callsign = line.head.size() > kCallsignColumn
                                        ? line.head.substr(kCallsignColumn, kCallsignWidth)
                                        : std::string_view();
  if (onlyGb7_ && !beginsWith(callsign, "GB7")) return false;
  if (notGb7_ && beginsWith(callsign, "GB7")) return false;
  if (prefixTest_ && !beginsWith(callsign, prefix_)) return false;
  return true;
}

int hourOfLine(std::string_view head) {
  if (head.size() > kHourColumn + 1) {
    const char tens = head[kHourColumn];
    const char ones = head[kHourColumn + 1];
    if (tens >= '0' && tens <= '9' && ones >= '0' && ones <= '9') {
      return (tens - '0') * 10 + (ones - '0');
    }
  }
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
  scan.linesRead = 0;
  const LineFilter filter(settings);
  const bool hours = settings.xAxisLabel == kHoursAxis;
  LogReader reader(*file);
  LogLine line;
  std::int64_t untilDot = 100;
  while (!reader.atEnd()) {
    ++scan.linesRead;
    if (--untilDot == 0) {
      console.printText(".");
      console.flush();
      untilDot = 100;
    }
    reader.readLine(line);
    if (!counts.firstLineSeen) {
      scan.firstLogLine.assign(line.head);
      counts.firstLineSeen = true;
    }
    scan.lastDateField.assign(line.head.substr(0, kDateColumns));
    if (!filter.passes(line)) continue;
    if (hours) {
      countInHour(counts, line.head);
    } else {
      countOnWeekday(program, line.head);
    }
    ++counts.connectionTotal;
  }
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
