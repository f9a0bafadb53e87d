#include "report_mode/report_command.h"

#include <getopt.h>
#include <sched.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "analysis/log_scan.h"
#include "analysis/range_scan.h"
#include "analysis/weekday_lookup.h"
#include "base/calendar.h"
#include "platform/break_flag.h"
#include "platform/mapped_file.h"
#include "platform/stream_files.h"
#include "platform/system_clock.h"
#include "report/report_formats.h"

namespace braxel {

namespace {

constexpr int kFromOption = 1000;
constexpr int kToOption = 1001;
constexpr int kThreadsOption = 1002;
constexpr int kTitleOption = 1003;

// A date written YYYY-MM-DD that is a real calendar day.
std::optional<CalendarDate> parseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t widths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t at = starts[i]; at < starts[i] + widths[i]; ++at) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (text[at] - '0');
    }
  }
  const CalendarDate date{parts[0], parts[1], parts[2]};
  if (!isValidDate(date)) return std::nullopt;
  return date;
}

std::string quoted(std::string_view text) {
  std::string q = "'";
  q += text;
  q += '\'';
  return q;
}

// The option that getopt_long stopped at, as typed.
std::string optionName(int shortOption, const char* typed) {
  if (shortOption == 0) return quoted(typed);
  const char name[3] = {'-', static_cast<char>(shortOption), '\0'};
  return quoted(name);
}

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

ScanResult countLog(const std::string& name, const LineFilter& filter, const ScanOptions& options,
                    int threads) {
  LogInput input = openLogInput(name);
  if (input.regularFd < 0) return scanLog(*input.file, filter, options);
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
    result = scanLog(*whole, filter, options);
  } else {
    const auto ranges = static_cast<int>(
        std::clamp<std::int64_t>(input.size / kRangeBytes, used, used * kMostRangesPerThread));
    result = scanInRanges(input.size, ranges, used, open, filter, options);
  }
  if (mapped && mapped->cutShort()) throw StreamError(name, kCutShort);
  return result;
}

std::optional<CalendarDate> dateOfKey(int key) {
  if (key == 0) return std::nullopt;
  return CalendarDate{key / 10000, key / 100 % 100, key % 100};
}

ReportSummary count(const ReportRequest& request) {
  Settings settings;
  settings.callsignSelection = request.callsigns;
  settings.specifiedCallsign = request.prefix;
  setDirection(settings, request.direction);
  const LineFilter filter(settings);

  CalendarWeekdays calendar;
  ScanOptions options;
  options.hours = request.hours;
  options.lineEnds = LineEnds::kAny;
  options.dates.track = true;
  options.dates.limited = request.from || request.to;
  if (request.from) options.dates.from = dateKey(*request.from);
  if (request.to) options.dates.to = dateKey(*request.to);
  options.weekdays = &calendar;
  options.lookupThread = false;  // the arithmetic is far quicker than a hand-over
  options.progress = [](std::int64_t) {
    if (breakRequested()) throw StreamInterrupted{};
  };

  ReportSummary summary;
  summary.title = request.title;
  summary.direction = request.directionName;
  summary.directionLabel = request.direction.label;
  summary.callsigns = request.callsigns;
  summary.hours = request.hours;
  summary.logs = request.logs;
  summary.from = request.from;
  summary.to = request.to;
  const int threads = request.threads > 0 ? request.threads : coresAvailable();
  ScanResult all;
  for (const std::string& log : request.logs) {
    addScan(all, countLog(log, filter, options, threads));
  }
  setPeak(all, request.hours);
  ConnectionCounts& counts = summary.counts;
  counts.hourCounts = all.hourCounts;
  counts.dayCounts = all.dayCounts;
  counts.connectionTotal = all.total;
  counts.peakCount = all.peak;
  summary.coveredFrom = dateOfKey(all.earliestDate);
  summary.coveredTo = dateOfKey(all.latestDate);
  return summary;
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
      break;  // refused before the count
#endif
    case ReportFormat::kSvg:
      return svgReport(summary);
    case ReportFormat::kHtml:
      return htmlReport(summary, madeAtText());
  }
  return {};
}

}  // namespace

ReportArguments parseReportArguments(int argc, char** argv) {
  static const option kOptions[] = {
      {"direction", required_argument, nullptr, 'd'},
      {"calls", required_argument, nullptr, 'c'},
      {"prefix", required_argument, nullptr, 'p'},
      {"axis", required_argument, nullptr, 'x'},
      {"format", required_argument, nullptr, 'f'},
      {"output", required_argument, nullptr, 'o'},
      {"from", required_argument, nullptr, kFromOption},
      {"to", required_argument, nullptr, kToOption},
      {"threads", required_argument, nullptr, kThreadsOption},
      {"title", required_argument, nullptr, kTitleOption},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  ReportArguments result;
  ReportRequest& r = result.request;
  bool callsGiven = false;
  bool prefixGiven = false;
  const auto fail = [&](std::string message) {
    result.usageError = std::move(message);
    return result;
  };
  optind = 0;  // a fresh scan of a new argument vector
  opterr = 0;
  for (;;) {
    // "+": options come before the log files, and a log named like an option follows "--".
    const int c = getopt_long(argc, argv, "+:d:c:p:x:f:o:h", kOptions, nullptr);
    if (c == -1) break;
    const std::string_view value = optarg ? optarg : "";
    switch (c) {
      case 'd':
        if (value == "in") {
          r.direction = kIncoming;
        } else if (value == "out") {
          r.direction = kOutgoing;
        } else if (value == "both") {
          r.direction = kBothWays;
        } else {
          return fail("invalid direction " + quoted(value) + " (in, out or both)");
        }
        r.directionName = value;
        break;
      case 'c':
        if (value == "all") {
          r.callsigns = kAllCallsigns;
        } else if (value == "gb7") {
          r.callsigns = kGb7Callsigns;
        } else if (value == "non-gb7") {
          r.callsigns = kNonGb7Callsigns;
        } else {
          return fail("invalid callsign set " + quoted(value) + " (all, gb7 or non-gb7)");
        }
        callsGiven = true;
        break;
      case 'p':
        if (value.empty() || value.size() > kMaxPrefix) {
          return fail("a prefix has 1 to 6 characters: " + quoted(value));
        }
        r.callsigns = value;
        r.prefix = true;
        prefixGiven = true;
        break;
      case 'x':
        if (value != "hours" && value != "days") {
          return fail("invalid axis " + quoted(value) + " (hours or days)");
        }
        r.hours = value == "hours";
        break;
      case 'f':
        if (value == "text") {
          r.format = ReportFormat::kText;
        } else if (value == "csv") {
          r.format = ReportFormat::kCsv;
        } else if (value == "json") {
          r.format = ReportFormat::kJson;
        } else if (value == "svg") {
          r.format = ReportFormat::kSvg;
        } else if (value == "html") {
          r.format = ReportFormat::kHtml;
        } else {
          return fail("invalid format " + quoted(value) + " (text, csv, json, svg or html)");
        }
        break;
      case 'o':
        if (value.empty()) return fail("an empty output file name");
        r.output = value;
        break;
      case kFromOption:
      case kToOption: {
        const std::optional<CalendarDate> date = parseIsoDate(value);
        if (!date) return fail("invalid date " + quoted(value) + " (YYYY-MM-DD)");
        (c == kFromOption ? r.from : r.to) = date;
        break;
      }
      case kThreadsOption: {
        int threads = 0;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), threads);
        if (error != std::errc() || end != value.data() + value.size() || threads < 1 ||
            threads > 1024) {
          return fail("invalid thread count " + quoted(value) + " (1 to 1024)");
        }
        r.threads = threads;
        break;
      }
      case kTitleOption:
        if (value.empty()) return fail("an empty title");
        r.title = value;
        break;
      case 'h':
        result.help = true;
        return result;
      case ':':
        return fail("option " + optionName(optopt, argv[optind - 1]) + " needs a value");
      default:
        return fail("unknown option " + optionName(optopt, argv[optind - 1]));
    }
  }
  if (callsGiven && prefixGiven) return fail("--calls and --prefix exclude each other");
  if (r.from && r.to && dateKey(*r.from) > dateKey(*r.to)) {
    return fail("--from is later than --to");
  }
  for (int i = optind; i < argc; ++i) r.logs.emplace_back(argv[i]);
  if (r.logs.empty()) return fail("no log file named");
  return result;
}

int runReport(const ReportRequest& request) {
  installBreakHandlers();
  try {
#if !defined(BRAXEL_HAVE_JSON)
    if (request.format == ReportFormat::kJson) {
      throw StreamError("--format json", "this braxel was built without the JSON library");
    }
#endif
    ReportOutput output(request.output);
    const ReportSummary summary = count(request);
    output.write(render(summary, request.format, output.isTerminal()));
    output.commit();
    return 0;
  } catch (const StreamError& error) {
    std::fprintf(stderr, "braxel: %s\n", error.what());
    return 1;
  } catch (const StreamInterrupted&) {
    std::fputs("braxel: interrupted\n", stderr);
    return 130;
  } catch (const std::bad_alloc&) {
    std::fputs("braxel: out of memory\n", stderr);
    return 1;
  }
}

}  // namespace braxel
