#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "analysis/log_scan.h"
#include "session/program.h"

namespace braxel {

// How the graph command runs: on its own from the menu, or as one of the automatic mode's
// graphs.
struct GraphRun {
  // The print job that the report is added to (the automatic mode's one job), which the report
  // neither starts nor finishes; null for a job of the report's own.
  PrintJob* printJob = nullptr;
  bool pause = true;  // wait at "Type <CR> to continue" after the report
};

// The period a log covers as the report shows it: the date fields of its first and its last
// line, dd/mm/yy.
struct CoveredPeriod {
  std::string from;
  std::string to;
};
CoveredPeriod coveredPeriodOf(const ReadFacts& read);

// The reading and counting of the graph command, with the reading line and the dots: the
// counts go to `program.counts`; returns the period the log covers.
CoveredPeriod countGraph(Program& program);

// The graph command: reads the whole log at `logFilePath`, counts, writes the report, removes
// the weekday lookup's files after a days-of-the-week graph and, as `run` says, waits at
// "Type <CR> to continue". REQUIRES: the counts cleared.
void drawGraph(Program& program, const GraphRun& run = {});

using LogScanner = std::function<ScanResult(InputFile&, const ScanOptions&)>;

// What the live weekday lookups of a days graph leave: the lines of the graph's selection per
// weekday (1 = Monday ... 7 = Sunday; 0 holds none), and the memory the next days graph starts
// from.
struct LiveWeekdays {
  std::array<std::int64_t, 8> dayCounts{};
  WeekdayMemory memory;
};

// Scans `file` with `options` while the weekday of each line of the first selection of
// `classes` is looked up in `source` as the scan goes, from `memory` on, on a thread of its own
// unless not `ownThread`; the progress of a block waits for its lookups. Throws as the scan and
// the lookups do.
ScanResult scanWithLiveWeekdays(InputFile& file, const LineClassifier& classes, ScanOptions options,
                                WeekdaySource& source, const WeekdayMemory& memory,
                                LiveWeekdays& found, bool ownThread = true);

// The graph's counts of `selection` (the first of `classes`) on the hours axis of a scan, or
// with `weekdays` of its live lookups on the days axis.
BinCounts graphCounts(const ScanResult& scan, const LineClassifier& classes,
                      const Selection& selection, const LiveWeekdays* weekdays = nullptr);

// "Reading " and the log's path, on a line of its own.
void showReadingLine(Program& program);
// Opens the log and runs `scan` on it with options whose progress shows the dots, then shows
// the last dots and ends their line. Returns what `scan` returned.
ScanResult scanWithDots(Program& program, const LogScanner& scan);
// The reading line, then scanWithDots.
ScanResult readLog(Program& program, const LogScanner& scan);

// The report of `program.counts` to the console and the destination, as the graph command
// writes it.
void writeGraphReport(Program& program, const CoveredPeriod& covered, const GraphRun& run);

// For a days-of-the-week graph: whatever way the graph is left (a break, SIGTERM, SIGHUP, a
// fatal error), the lookup's files go with it. On such a way out the lock is waited for only
// briefly, deaf to the break that may be the reason: a run that holds it is in the middle of a
// days graph of its own, which uses the two files now and removes them at its end.
class LookupFilesRemoval {
 public:
  explicit LookupFilesRemoval(Platform& platform) : platform_(platform) {}
  ~LookupFilesRemoval();
  LookupFilesRemoval(const LookupFilesRemoval&) = delete;
  LookupFilesRemoval& operator=(const LookupFilesRemoval&) = delete;

  void removeNow();

 private:
  static constexpr int kWaitOnTheWayOutMs = 200;
  Platform& platform_;
  bool done_ = false;
};

}  // namespace braxel
