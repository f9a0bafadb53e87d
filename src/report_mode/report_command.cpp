#include "report_mode/report_command.h"

#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "analysis/log_count.h"
#include "analysis/log_scan.h"
#include "analysis/weekday_lookup.h"
#include "base/calendar.h"
#include "platform/break_flag.h"
#include "platform/errors.h"
#include "platform/stream_files.h"
#include "report/report_formats.h"

namespace braxel {

namespace {

constexpr int kFromOption = 1000;
constexpr int kToOption = 1001;
constexpr int kThreadsOption = 1002;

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

std::optional<CalendarDate> dateOfKey(int key) {
  if (key == 0) return std::nullopt;
  return CalendarDate{key / 10000, key / 100 % 100, key % 100};
}

// Counts the logs, which are closed as they are counted.
ReportSummary count(const ReportRequest& request, std::vector<std::unique_ptr<LogSource>> logs) {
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
    if (breakRequested()) throw ProgramEnd{};
  };

  ReportSummary summary;
  summary.direction = request.directionName;
  summary.directionLabel = request.direction.label;
  summary.callsigns = request.callsigns;
  summary.hours = request.hours;
  summary.logs = request.logs;
  summary.from = request.from;
  summary.to = request.to;
  const ScanResult all =
      countLogs(std::move(logs), filter, options, countingThreads(request.threads));
  ConnectionCounts& counts = summary.counts;
  counts.hourCounts = all.hourCounts;
  counts.dayCounts = all.dayCounts;
  counts.connectionTotal = all.total;
  counts.peakCount = all.peak;
  summary.coveredFrom = dateOfKey(all.earliestDate);
  summary.coveredTo = dateOfKey(all.latestDate);
  return summary;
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
        } else {
          return fail("invalid format " + quoted(value) + " (text, csv, json or svg)");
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

ReportEnd runReport(const ReportRequest& request, LogFiles& files) {
  const auto failed = [](std::string_view what) {
    return ReportEnd{1, "braxel: " + std::string(what)};
  };
#if !defined(BRAXEL_HAVE_JSON)
  if (request.format == ReportFormat::kJson) {
    return failed("--format json: this braxel was built without the JSON library");
  }
#endif
  try {
    // Every log is opened before the count, so that a report that would overwrite one of them
    // is refused before anything is read.
    std::vector<std::unique_ptr<LogSource>> logs;
    std::vector<FileIdentity> inputs;
    for (const std::string& name : request.logs) {
      logs.push_back(files.openLog(name));
      inputs.push_back(logs.back()->identity());
    }
    const std::unique_ptr<ReportFile> report = files.openReport(request.output, inputs);
    const ReportSummary summary = count(request, std::move(logs));
    report->commit(render(summary, request.format, report->isTerminal()));
    return {};
  } catch (const FatalError& error) {
    if (error.detail().empty()) return failed("error " + std::to_string(error.errorNumber()));
    return failed(error.detail());
  } catch (const StreamError& error) {
    return failed(error.what());  // the gzip reader's
  } catch (const ProgramEnd&) {
    return {130, "braxel: interrupted"};
  } catch (const std::bad_alloc&) {
    return failed("out of memory");
  }
}

}  // namespace braxel
