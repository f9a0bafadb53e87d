#include "report_mode/report_command.h"

#include <sched.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "analysis/callsign_tally.h"
#include "analysis/log_scan.h"
#include "analysis/range_scan.h"
#include "analysis/weekday_lookup.h"
#include "base/calendar.h"
#include "base/screen_safe.h"
#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/mapped_file.h"
#include "platform/posix_report_file.h"
#include "platform/stream_files.h"
#include "platform/system_clock.h"
#include "report/report_formats.h"

namespace braxel {

namespace {

// A regular file is counted on several threads when each has at least this much: below it,
// starting the threads costs more than they save (measured: a 3.9 MB log takes as long on 2
// threads as on 1, a 7.7 MB one is fastest on 4).
constexpr std::int64_t kMinRangeBytes = 2 << 20;
// The threads share the file in ranges of about this much, so that one that starts late or
// runs on a slower core takes fewer of them rather than keep the others waiting; no more than
// so many a thread, which bounds the memory their counts take.
constexpr std::int64_t kRangeBytes = 8 << 20;
constexpr std::int64_t kMostRangesPerThread = 16;
// A mapped file's pages are let go behind the readers, and the threads keep this much of it
// mapped between them at most.
constexpr std::int64_t kMappedBytes = 8 << 20;
// Letting pages go stops every other thread of the process for a flush of its address cache,
// which costs more the more threads there are: past two, the threads read their ranges with
// reads at offsets instead of from the mapping (measured on the 10M-line log, median of 21
// runs: on 1 and 2 threads the mapping takes 4 % and 9 % less time than the reads, on 3 the
// reads 7 % less, on 8 the reads 25 % less).
constexpr int kMostMappedThreads = 2;

int coresAvailable() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
  return std::max(1, CPU_COUNT(&cpus));
}

ScanResult countLog(const std::string& name, const LineClassifier& classes,
                    const ScanOptions& options, int threads) {
  LogInput input = openLogInput(name);
  if (input.regularFd < 0) return scanLog(*input.file, classes, options);
  const auto used = static_cast<int>(
      std::max<std::int64_t>(1, std::min<std::int64_t>(threads, input.size / kMinRangeBytes)));
  // A regular file is read where the page cache holds it, or else with reads at offsets.
  const std::unique_ptr<MappedFile> mapped =
      used <= kMostMappedThreads ? MappedFile::map(input.regularFd, input.size) : nullptr;
  const std::int64_t keptBehind = kMappedBytes / used;
  const int fd = input.regularFd;
  const RangeOpener open = [&](std::int64_t offset, std::int64_t size) {
    if (mapped) {
      return std::unique_ptr<InputFile>(
          std::make_unique<MappedRange>(*mapped, offset, size, keptBehind));
    }
    return std::unique_ptr<InputFile>(std::make_unique<RangeFile>(fd, name, offset, size));
  };
  ScanResult result;
  if (used < 2) {
    const std::unique_ptr<InputFile> whole = open(0, input.size);
    result = scanLog(*whole, classes, options);
  } else {
    const auto ranges = static_cast<int>(
        std::clamp<std::int64_t>(input.size / kRangeBytes, used, used * kMostRangesPerThread));
    result = scanInRanges(input.size, ranges, used, open, classes, options);
  }
  if (mapped && mapped->cutShort()) throw StreamError(name, kCutShort);
  return result;
}

// The date detail that an axis needs of the scan.
DateDetail detailFor(Axis axis) {
  if (axis == Axis::kWeekHours) return DateDetail::kDatesAndHours;
  return axis == Axis::kHours ? DateDetail::kNone : DateDetail::kDates;
}

std::optional<CalendarDate> dateOf(int key) {
  if (key == 0) return std::nullopt;
  return dateOfKey(key);
}

// The days that bin `bin` of `axis` spreads over within `span` (first and last included), for
// the mean per day.
std::vector<std::int64_t> meanDaysOf(Axis axis, const std::optional<DaySpan>& axisSpan,
                                     const DaySpan& span) {
  const auto bins = static_cast<std::size_t>(binCount(axis, axisSpan));
  std::vector<std::int64_t> days(bins, 0);
  for (long day = daysFromCivil(span.first); day <= daysFromCivil(span.last); ++day) {
    const CalendarDate date = civilFromDays(day);
    const int weekday = isoWeekday(date);
    if (axis == Axis::kHours) {
      for (std::int64_t& d : days) ++d;
    } else if (axis == Axis::kWeekHours) {
      for (int hour = 0; hour < 24; ++hour)
        ++days[static_cast<std::size_t>((weekday - 1) * 24 + hour)];
    } else {
      const int bin = binOf(axis, date, 0, weekday, axisSpan);
      if (bin >= 0) ++days[static_cast<std::size_t>(bin)];
    }
  }
  return days;
}

// The selections the scan counts: the series asked, then for a picture the incoming and the
// outgoing part of each series of both directions, which it draws stacked.
std::vector<Selection> selectionsFor(const ReportRequest& request, bool stacked) {
  std::vector<Selection> selections;
  for (const SeriesRequest& series : request.series) selections.push_back(series.selection);
  if (!stacked) return selections;
  for (const SeriesRequest& series : request.series) {
    if (!series.selection.direction.both) continue;
    for (const Direction& direction : {kIncoming, kOutgoing}) {
      Selection part = series.selection;
      part.direction = direction;
      selections.push_back(part);
    }
  }
  return selections;
}

// One count of the logs, for the report's views: what was read, and the classes of its lines.
struct Counted {
  LineClassifier classes;
  ScanResult scan;
};

Counted countLogs(const ReportRequest& request, bool stacked, DateDetail detail, bool callsigns) {
  Counted counted{LineClassifier(selectionsFor(request, stacked)), {}};
  ScanOptions options;
  options.lineEnds = LineEnds::kAny;
  options.dates.limited = request.from || request.to;
  if (request.from) options.dates.from = dateKey(*request.from);
  if (request.to) options.dates.to = dateKey(*request.to);
  options.dateDetail = detail;
  options.callsigns = callsigns;
  options.progress = [](std::int64_t) {
    if (breakRequested()) throw StreamInterrupted{};
  };
  const int threads = request.threads > 0 ? request.threads : coresAvailable();
  for (const std::string& log : request.logs) {
    addScan(counted.scan, countLog(log, counted.classes, options, threads));
  }
  return counted;
}

// The report of the count on `axis`: every series (with its parts when `stacked`), the mean per
// day when asked, the `top` busiest callsigns.
ReportSummary summaryOn(const ReportRequest& request, const Counted& counted, Axis axis,
                        bool stacked, bool mean, int top) {
  const ScanResult& scan = counted.scan;
  const LineClassifier& classes = counted.classes;
  ReportSummary summary;
  summary.axis = axis;
  summary.logs = request.logs;
  summary.from = request.from;
  summary.to = request.to;
  summary.title = request.title;
  summary.coveredFrom = dateOf(scan.earliestDate);
  summary.coveredTo = dateOf(scan.latestDate);

  // The bins of a calendar axis run from --from, else the first date counted, to --to, else the
  // last.
  std::optional<DaySpan> span;
  if (isCalendarAxis(axis)) {
    int first = 0;
    int last = 0;
    for (std::size_t d = 0; d < scan.dates.size(); ++d) {
      if (scan.dates[d] == 0 || scan.linesOfDate(d, classes.anyClass()) == 0) continue;
      first = first == 0 ? scan.dates[d] : std::min(first, scan.dates[d]);
      last = std::max(last, scan.dates[d]);
    }
    const std::optional<CalendarDate> from = request.from ? request.from : dateOf(first);
    const std::optional<CalendarDate> to = request.to ? request.to : dateOf(last);
    if (from && to) span = DaySpan{*from, *to};
  }
  CalendarWeekdays calendar;
  WeekdayCache weekdays(calendar);
  std::size_t extra = request.series.size();
  for (std::size_t s = 0; s < request.series.size(); ++s) {
    SeriesReport series{request.series[s].direction, request.series[s].selection,
                        countsOn(scan, classes, s, axis, span, &weekdays), std::nullopt,
                        std::nullopt};
    if (stacked && series.selection.direction.both) {
      series.incoming = countsOn(scan, classes, extra++, axis, span, &weekdays);
      series.outgoing = countsOn(scan, classes, extra++, axis, span, &weekdays);
    }
    summary.series.push_back(std::move(series));
  }
  if (mean) {
    const std::optional<CalendarDate> from = request.from ? request.from : summary.coveredFrom;
    const std::optional<CalendarDate> to = request.to ? request.to : summary.coveredTo;
    const std::size_t bins = summary.series.front().counts.bins.size();
    summary.meanDays = from && to ? meanDaysOf(axis, span, DaySpan{*from, *to})
                                  : std::vector<std::int64_t>(bins, 0);
    if (summary.meanDays.empty() && bins == 0) summary.meanDays.assign(1, 0);
  }
  if (top > 0) {
    if (scan.callsigns.overflowed()) {
      throw StreamError("--top", "more than " + std::to_string(CallsignTally::kMostCallsigns) +
                                     " different callsigns: the table would not be exact");
    }
    summary.top = TopCallsigns{scan.callsigns.top(static_cast<std::size_t>(top)),
                               scan.callsigns.distinct()};
  }
  return summary;
}

ReportSummary count(const ReportRequest& request) {
  const bool stacked = request.format == ReportFormat::kSvg;
  DateDetail detail = detailFor(request.axis);
  if (request.mean && request.axis == Axis::kHours) detail = DateDetail::kNone;
  const Counted counted = countLogs(request, stacked, detail, request.top > 0);
  return summaryOn(request, counted, request.axis, stacked, request.mean, request.top);
}

// The busiest callsigns a page shows unless --top says otherwise.
constexpr int kPageTop = 20;
// A trend over a longer period than this is drawn per week.
constexpr long kMostTrendDays = 400;

// A page's views, all from one count: the trend per day (per week over a longer period), the
// hours and the weekdays (means with --mean), the hours of the week.
std::vector<ReportSummary> pageViews(const ReportRequest& request) {
  const int top = request.top > 0 ? request.top : kPageTop;
  const Counted counted = countLogs(request, true, DateDetail::kDatesAndHours, true);
  std::vector<ReportSummary> views;
  ReportSummary trend = summaryOn(request, counted, Axis::kDates, true, false, top);
  if (trend.coveredFrom && trend.coveredTo &&
      daysFromCivil(*trend.coveredTo) - daysFromCivil(*trend.coveredFrom) > kMostTrendDays) {
    trend = summaryOn(request, counted, Axis::kWeeks, true, false, top);
  }
  views.push_back(std::move(trend));
  for (Axis axis : {Axis::kHours, Axis::kWeekdays, Axis::kWeekHours}) {
    views.push_back(summaryOn(request, counted, axis, true, request.mean, 0));
  }
  return views;
}

// "1993-03-31 14:05 local time": when the page was made.
std::string madeAtText() {
  SystemClock clock;
  const CalendarDate date = clock.today();
  const TimeOfDay time = clock.timeOfDay();
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d local time", date.year, date.month,
                date.day, time.hours, time.minutes);
  return text;
}

// Which files the logs are, so that the report is never written over one of them; a log that
// cannot be found is left to its reading to tell of.
std::vector<FileIdentity> identitiesOf(const std::vector<std::string>& logs) {
  std::vector<FileIdentity> identities;
  for (const std::string& log : logs) {
    struct stat info {};
    if ((log == "-" ? ::fstat(0, &info) : ::stat(log.c_str(), &info)) == 0) {
      identities.push_back({info.st_dev, info.st_ino});
    }
  }
  return identities;
}

std::string render(const ReportSummary& summary, ReportFormat format, bool terminal) {
  switch (format) {
    case ReportFormat::kText:
      return textReport(summary, terminal);
    case ReportFormat::kCsv:
      return csvReport(summary);
    case ReportFormat::kJson:
#if defined(BRAXEL_HAVE_JSON)
      return jsonReport(summary);
#else
      break;  // not offered by the parser
#endif
    case ReportFormat::kProm:
      return promReport(summary);
    case ReportFormat::kSvg:
      return svgReport(summary);
    case ReportFormat::kHtml:
      break;  // made from views of its own
  }
  return {};
}

}  // namespace

int runReport(const ReportRequest& request) {
  installBreakHandlers();
  try {
    const std::unique_ptr<ReportFile> output =
        openPosixReport(request.output, identitiesOf(request.logs));
    if (request.format == ReportFormat::kHtml) {
      output->commit(htmlReport(pageViews(request), madeAtText()));
    } else {
      output->commit(render(count(request), request.format, output->isTerminal()));
    }
    return 0;
  } catch (const StreamError& error) {
    std::fprintf(stderr, "braxel: %s\n", screenSafe(error.what()).c_str());
    return 1;
  } catch (const FatalError& error) {
    std::fprintf(stderr, "braxel: %s\n", screenSafe(error.detail()).c_str());
    return 1;
  } catch (const ProgramEnd&) {
    std::fputs("braxel: interrupted\n", stderr);
    return 130;
  } catch (const StreamInterrupted&) {
    std::fputs("braxel: interrupted\n", stderr);
    return 130;
  } catch (const std::bad_alloc&) {
    std::fputs("braxel: out of memory\n", stderr);
    return 1;
  }
}

}  // namespace braxel
