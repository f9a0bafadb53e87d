#include "report_mode/report_command.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <string_view>

#include "analysis/callsign_tally.h"
#include "analysis/latest_connection.h"
#include "analysis/log_count.h"
#include "analysis/log_scan.h"
#include "analysis/record_answers.h"
#include "base/calendar.h"
#include "base/screen_safe.h"
#include "platform/errors.h"
#include "platform/warning.h"
#include "report/report_formats.h"
#include "report/report_page.h"
#include "store/log_ingest.h"
#include "store/store.h"

namespace braxel {

namespace {

std::optional<CalendarDate> dateOf(int key) {
  if (key == 0) return std::nullopt;
  return dateOfKey(key);
}

// A calendar axis asked over a span of more bins than it may have, found once the span is known.
struct TooManyBins {
  std::string refusal;
};

// One count of the logs, for the report's views: what the lines hold (the count record), the
// records of the lines of the prefixes asked and the callsign tally, all of the one pass; when
// asked, the latest connection line of each series.
struct Counted {
  LineClassifier classes;
  DateWindow window;
  ScanResult scan;
  std::vector<std::optional<LineTime>> latest;
};

DateWindow windowOf(const ReportRequest& request) {
  DateWindow window;
  window.limited = request.from || request.to;
  if (request.from) window.from = dateKey(*request.from);
  if (request.to) window.to = dateKey(*request.to);
  return window;
}

std::vector<Selection> selectionsOf(const ReportRequest& request) {
  std::vector<Selection> selections;
  for (const SeriesRequest& series : request.series) selections.push_back(series.selection);
  return selections;
}

// The dates a report's count keeps apart: a page's views and the calendar axes need every
// one, the hours and the weekdays no more than their weekdays and the period covered.
DatesKept datesKeptFor(const ReportRequest& request) {
  if (request.format == ReportFormat::kHtml) return DatesKept::kEvery;
  switch (request.axis) {
    case Axis::kHours:
      return DatesKept::kPeriod;
    case Axis::kWeekdays:
    case Axis::kWeekHours:
      return DatesKept::kWeekdays;
    case Axis::kDates:
    case Axis::kWeeks:
    case Axis::kMonths:
      return DatesKept::kEvery;
  }
  return DatesKept::kEvery;
}

// Counts the logs once for every view of the report; the busiest callsigns only when asked.
Counted countAll(const ReportRequest& request, const LogSequence& logs, bool callsigns, Host& host,
                 bool latest = false) {
  Counted counted{LineClassifier(selectionsOf(request)), windowOf(request), {}, {}};
  ScanOptions options;
  options.lineEnds = LineEnds::kAny;
  options.dates = counted.window;
  options.callsigns = callsigns;
  options.datesKept = datesKeptFor(request);
  options.progress = [&host](std::int64_t) {
    if (host.breakRequested()) throw ProgramEnd{};
  };
  const int threads = request.threads > 0 ? request.threads : host.processorCount();
  // The latest lines are found in a pass of their own, which the count's loop knows nothing of.
  std::optional<LatestConnections> latestLines;
  LogSequence watched = logs;
  if (latest) {
    latestLines.emplace(counted.classes, options.dates);
    watched.open = [&](std::size_t i) { return latestLines->watch(logs.open(i), threads); };
  }
  counted.scan = countLogs(watched, counted.classes, options, threads);
  if (latest) {
    for (std::size_t s = 0; s < request.series.size(); ++s) {
      counted.latest.push_back(latestLines->latestOf(s));
    }
  }
  return counted;
}

// Where the counts of a selection come from: the record, or for a prefix the record of that
// prefix's lines; and the kinds of line it takes there.
struct Source {
  const CountRecord* record;
  unsigned kinds;
};
Source sourceOf(const Counted& counted, const Selection& selection) {
  return {&recordOf(counted.scan, counted.classes, selection), kindsOf(selection)};
}

// The counts of each of `selections` on `axis`, each record looked at once.
std::vector<BinCounts> countsOf(const Counted& counted, const std::vector<Selection>& selections,
                                Axis axis, const std::optional<DaySpan>& span) {
  std::vector<Source> sources;
  for (const Selection& s : selections) sources.push_back(sourceOf(counted, s));
  std::vector<BinCounts> all(selections.size());
  std::vector<char> done(selections.size(), 0);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (done[i]) continue;
    std::vector<std::size_t> same;
    std::vector<unsigned> kindSets;
    for (std::size_t j = i; j < sources.size(); ++j) {
      if (sources[j].record != sources[i].record) continue;
      same.push_back(j);
      kindSets.push_back(sources[j].kinds);
      done[j] = 1;
    }
    std::vector<BinCounts> counts =
        countsOn(*sources[i].record, kindSets, axis, counted.window, span);
    for (std::size_t k = 0; k < same.size(); ++k) all[same[k]] = std::move(counts[k]);
  }
  return all;
}

// The report of the count on `axis`: every series (with its parts when `stacked`), the mean per
// day when asked, the `top` busiest callsigns; for a `page`, which says so, also when there are
// too many to rank, else that is an error.
ReportSummary summaryOn(const ReportRequest& request, const Counted& counted, Axis axis,
                        bool stacked, bool mean, int top, bool page = false) {
  const ScanResult& scan = counted.scan;
  ReportSummary summary;
  summary.axis = axis;
  summary.logs = request.store.empty() ? request.logs : std::vector<std::string>{request.store};
  summary.from = request.from;
  summary.to = request.to;
  summary.title = request.title;
  const DateRange covered = datesRead(scan.record, counted.window);
  summary.coveredFrom = dateOf(covered.first);
  summary.coveredTo = dateOf(covered.last);

  // The bins of a calendar axis run from --from, else the first date counted, to --to, else the
  // last.
  std::optional<DaySpan> span;
  if (isCalendarAxis(axis)) {
    // The kinds of every series of a record together: each record is looked at once.
    std::vector<Source> sources;
    for (const SeriesRequest& series : request.series) {
      const Source source = sourceOf(counted, series.selection);
      const auto same = std::find_if(sources.begin(), sources.end(),
                                     [&](const Source& s) { return s.record == source.record; });
      if (same == sources.end()) {
        sources.push_back(source);
      } else {
        same->kinds |= source.kinds;
      }
    }
    int first = 0;
    int last = 0;
    for (const Source& source : sources) {
      const DateRange range = datesCounted(*source.record, source.kinds, counted.window);
      if (range.first == 0) continue;
      first = first == 0 ? range.first : std::min(first, range.first);
      last = std::max(last, range.last);
    }
    const std::optional<CalendarDate> from = request.from ? request.from : dateOf(first);
    const std::optional<CalendarDate> to = request.to ? request.to : dateOf(last);
    if (from && to) span = DaySpan{*from, *to};
    if (span) {
      std::string refusal = tooManyBins(axis, *span);
      if (!refusal.empty()) throw TooManyBins{std::move(refusal)};
    }
  }
  // The series, then for a picture the incoming and the outgoing part of each series of both
  // directions, which it draws stacked.
  std::vector<Selection> selections = selectionsOf(request);
  for (const SeriesRequest& series : request.series) {
    if (!stacked || !series.selection.direction.both) continue;
    for (const Direction& direction : {kIncoming, kOutgoing}) {
      selections.push_back(series.selection);
      selections.back().direction = direction;
    }
  }
  std::vector<BinCounts> counts = countsOf(counted, selections, axis, span);
  std::size_t extra = request.series.size();
  for (std::size_t s = 0; s < request.series.size(); ++s) {
    SeriesReport series{request.series[s].direction,
                        request.series[s].selection,
                        std::move(counts[s]),
                        std::nullopt,
                        std::nullopt,
                        std::nullopt};
    if (stacked && series.selection.direction.both) {
      series.incoming = std::move(counts[extra++]);
      series.outgoing = std::move(counts[extra++]);
    }
    summary.series.push_back(std::move(series));
  }
  if (mean) {
    const std::optional<CalendarDate> from = request.from ? request.from : summary.coveredFrom;
    const std::optional<CalendarDate> to = request.to ? request.to : summary.coveredTo;
    const std::size_t bins = summary.series.front().counts.bins.size();
    summary.meanDays =
        from && to ? meanDays(axis, span, DaySpan{*from, *to}) : std::vector<std::int64_t>(bins, 0);
    if (summary.meanDays.empty() && bins == 0) summary.meanDays.assign(1, 0);
  }
  if (top > 0 && page && scan.callsigns.overflowed()) {
    summary.top = TopCallsigns{{}, CallsignTally::kMostCallsigns, true};
  } else if (top > 0) {
    if (scan.callsigns.overflowed()) {
      throw FatalError(kErrInternal, kLocLogStream,
                       "--top: more than " + std::to_string(CallsignTally::kMostCallsigns) +
                           " different callsigns: the table would not be exact");
    }
    summary.top =
        TopCallsigns{scan.callsigns.top(static_cast<std::size_t>(top)), scan.callsigns.distinct()};
  }
  if (summary.top) summary.top->asked = top;
  summary.labels = request.labels;
  return summary;
}

// What a report counts from: the logs, or a store. Gives the count of a request's series, with
// the callsign tally when asked.
// And when `latest`, the latest connection line of each series.
using Counter = std::function<Counted(const ReportRequest& request, bool callsigns, bool latest)>;

// The count of the lines a store holds, as a count of the same lines in logs would give it.
Counted countStore(const ReportRequest& request, Store& store, bool callsigns, bool latest) {
  Counted counted{LineClassifier(selectionsOf(request)), windowOf(request), {}, {}};
  counted.scan = readScan(store, counted.classes, selectionsOf(request), counted.window, callsigns);
  if (latest) {
    for (const Selection& selection : selectionsOf(request)) {
      const std::optional<StoreLineTime> at = latestOf(store, selection, counted.window);
      if (!at) {
        counted.latest.push_back(std::nullopt);
      } else {
        counted.latest.push_back(LineTime{dateOfKey(at->date), at->time});
      }
    }
  }
  return counted;
}

// Counts the logs, which are opened and closed as they are counted.
ReportSummary count(const ReportRequest& request, const Counter& counter, Clock& clock) {
  const Counted counted = counter(request, request.top > 0, request.format == ReportFormat::kProm);
  // A picture draws the parts of a series of both directions.
  const bool stacked = request.format == ReportFormat::kSvg;
  ReportSummary summary =
      summaryOn(request, counted, request.axis, stacked, request.mean, request.top);
  for (std::size_t s = 0; s < counted.latest.size() && s < summary.series.size(); ++s) {
    if (!counted.latest[s]) continue;
    summary.series[s].lastConnection =
        clock.unixTimeOf(counted.latest[s]->date, counted.latest[s]->time);
  }
  return summary;
}

// The busiest callsigns a page shows unless --top says otherwise.
constexpr int kPageTop = 20;
// A trend over a longer period than this is drawn per week.
constexpr long kMostTrendDays = 400;

// The series a page counts: those asked and, when no callsign set but ALL was asked, the GB7
// mailboxes and the other callsigns of the direction its charts draw (the first of both ways,
// else the first), which they compare.
ReportRequest pageRequest(const ReportRequest& asked) {
  ReportRequest request = asked;
  const auto setAsked = [&](CallsignSet calls) {
    return std::any_of(asked.series.begin(), asked.series.end(),
                       [&](const SeriesRequest& s) { return s.selection.calls == calls; });
  };
  if (setAsked(CallsignSet::kGb7) || setAsked(CallsignSet::kNonGb7) ||
      setAsked(CallsignSet::kPrefix)) {
    return request;
  }
  const auto both = std::find_if(asked.series.begin(), asked.series.end(),
                                 [](const SeriesRequest& s) { return s.selection.direction.both; });
  const SeriesRequest& drawn = both != asked.series.end() ? *both : asked.series.front();
  for (CallsignSet calls : {CallsignSet::kGb7, CallsignSet::kNonGb7}) {
    SeriesRequest part = drawn;
    part.selection.calls = calls;
    request.series.push_back(std::move(part));
  }
  return request;
}

// A page's views, all from one count: the trend per day (per week over a longer period), the
// hours (means with --mean), the weekdays and the hours of the week as means per day.
std::vector<ReportSummary> pageViews(const ReportRequest& asked, const Counter& counter) {
  const ReportRequest request = pageRequest(asked);
  const int top = request.top > 0 ? request.top : kPageTop;
  const Counted counted = counter(request, true, false);
  std::vector<ReportSummary> views;
  const DateRange covered = datesRead(counted.scan.record, counted.window);
  const bool long_ = covered.first != 0 && daysFromCivil(dateOfKey(covered.last)) -
                                                   daysFromCivil(dateOfKey(covered.first)) >
                                               kMostTrendDays;
  views.push_back(
      summaryOn(request, counted, long_ ? Axis::kWeeks : Axis::kDates, true, false, top, true));
  views.push_back(summaryOn(request, counted, Axis::kHours, true, request.mean, 0));
  for (Axis axis : {Axis::kWeekdays, Axis::kWeekHours}) {
    views.push_back(summaryOn(request, counted, axis, true, true, 0));
  }
  return views;
}

// "1993-03-31 14:05 local time": when the page was made.
std::string madeAtText(Clock& clock) {
  const CalendarDate date = clock.today();
  const TimeOfDay time = clock.timeOfDay();
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d local time", date.year, date.month,
                date.day, time.hours, time.minutes);
  return text;
}

void render(const ReportSummary& summary, ReportFormat format, ReportStream& out) {
  switch (format) {
    case ReportFormat::kText:
      textReport(summary, out);
      return;
    case ReportFormat::kCsv:
      csvReport(summary, out);
      return;
    case ReportFormat::kJson:
#if defined(BRAXEL_HAVE_JSON)
      jsonReport(summary, out);
#endif
      return;  // not offered by the parser without the JSON library
    case ReportFormat::kProm:
      out.write(promReport(summary));
      return;
    case ReportFormat::kSvg:
      out.write(svgReport(summary));
      return;
    case ReportFormat::kHtml:
      return;  // made from views of its own
  }
}

// Where the parts of a report go: to a terminal, each made safe to show.
ReportPart partsFor(const ReportPart& out, bool terminal) {
  if (!terminal) return out;
  return [&out](std::string_view part) { out(terminalSafeLines(part)); };
}

// Writes the report whole, from the count `counter` makes.
void writeReport(const ReportRequest& request, ReportFile& report, const Counter& counter,
                 Clock& clock) {
  const bool terminal = report.isTerminal();
  if (request.format == ReportFormat::kHtml) {
    const std::string page = htmlReport(pageViews(request, counter), madeAtText(clock));
    report.commit([&](const ReportPart& out) { partsFor(out, terminal)(page); });
  } else {
    const ReportSummary summary = count(request, counter, clock);
    report.commit([&](const ReportPart& out) {
      ReportStream stream(partsFor(out, terminal));
      render(summary, request.format, stream);
      stream.finish();
    });
  }
}

// The report from a store, the logs named ingested into it first.
ReportEnd storeReport(const ReportRequest& request, Platform& platform) {
  FileSystem& files = platform.files;
  std::vector<FileIdentity> inputs;
  for (const std::string& name : request.logs) inputs.push_back(files.identifyLog(name));
  // Nor is the report written over the store.
  try {
    inputs.push_back(files.identifyLog(request.store));
  } catch (const FatalError&) {
    // No store there yet: nothing to keep the report off.
  }
  const std::unique_ptr<ReportFile> report = files.openReport(request.output, inputs);
  const std::unique_ptr<Store> store = openStore(
      request.store, request.logs.empty() ? StoreAccess::kReadOnly : StoreAccess::kReadWrite);
  int status = 0;
  for (const std::string& name : request.logs) {
    const IngestResult ingested = ingestLog(*store, files, name);
    if (ingested.outcome == IngestResult::Outcome::kChanged) {
      showWarning(name + ": " + changedLogText(ingested));
      status = 1;
    }
  }
  writeReport(
      request, *report,
      [&](const ReportRequest& asked, bool callsigns, bool latest) {
        return countStore(asked, *store, callsigns, latest);
      },
      platform.clock);
  return {status, ""};
}

}  // namespace

ReportEnd runReport(const ReportRequest& request, Platform& platform) {
  FileSystem& files = platform.files;
  const auto failed = [](std::string_view what) {
    return ReportEnd{1, "braxel: " + std::string(what)};
  };
  try {
    if (!request.store.empty()) return storeReport(request, platform);
    // Every log is identified before the count, so that a report that would overwrite one of
    // them is refused before anything is read; each is opened only when its turn comes, so
    // that any number of them takes one descriptor at a time.
    std::vector<FileIdentity> inputs;
    for (const std::string& name : request.logs) inputs.push_back(files.identifyLog(name));
    const std::unique_ptr<ReportFile> report = files.openReport(request.output, inputs);
    LogSequence logs;
    logs.size = request.logs.size();
    logs.open = [&](std::size_t i) {
      std::unique_ptr<LogSource> log = files.openLog(request.logs[i]);
      // Another file under the name (a log rotated meanwhile) is not what was checked, and
      // would count one log twice or leave one out.
      if (log->identity() != inputs[i]) {
        throw FatalError(kErrDeviceIo, kLocLogStream,
                         request.logs[i] + ": replaced by another file while the logs were read");
      }
      return log;
    };
    logs.noConnectionLines = [](const std::string& name) {
      showWarning(name + ": no connection lines (no line ends in CI or CO)");
    };
    writeReport(
        request, *report,
        [&](const ReportRequest& asked, bool callsigns, bool latest) {
          return countAll(asked, logs, callsigns, platform.host, latest);
        },
        platform.clock);
    return {};
  } catch (const FatalError& error) {
    if (error.detail().empty()) return failed("error " + std::to_string(error.errorNumber()));
    return failed(error.detail());
  } catch (const TooManyBins& tooMany) {
    return {2, "braxel: " + tooMany.refusal};
  } catch (const ProgramEnd&) {
    return {130, "braxel: interrupted"};
  } catch (const std::bad_alloc&) {
    return failed("out of memory");
  }
}

}  // namespace braxel
