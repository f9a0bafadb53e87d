#include "analysis/log_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/record_answers.h"
#include "core/selection.h"
#include "support/log_lines.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::logLine;
using testing::MemoryInputFile;

// The hours graph's counts of `log` for the menu's settings of a series, as the graph command
// scans it.
BinCounts hoursOf(const std::string& log, std::string_view calls = "ALL", bool prefix = false,
                  std::string_view code = "CI", bool both = false) {
  Settings settings;
  settings.callsignSelection = calls;
  settings.specifiedCallsign = prefix;
  settings.directionCode = code;
  settings.bothDirections = both;
  const Selection selection = selectionOf(settings);
  const LineClassifier classes({selection});
  MemoryInputFile file(log);
  const ScanResult scan = scanLog(file, classes, ScanOptions{});
  return std::move(
      countsOn(recordOf(scan, classes, selection), {kindsOf(selection)}, Axis::kHours, {})[0]);
}

TEST(LogScanTest, DirectionFilter) {
  const std::string log = logLine("910312", "10", "G4ABC", "CO") +
                          logLine("910312", "11", "G4ABC", "CO") +
                          logLine("910312", "12", "G4ABC", "CI ") +  // trailing blank
                          logLine("910312", "13", "G4ABC", "CI");
  EXPECT_EQ(hoursOf(log, "ALL", false, "CI").total, 1);
  EXPECT_EQ(hoursOf(log, "ALL", false, "CO").total, 2);
  EXPECT_EQ(hoursOf(log, "ALL", false, "CI", true).total, 3);
}

TEST(LogScanTest, CallsignFilter) {
  const std::string log =
      logLine("910312", "10", "GB7ABC", "CI") + logLine("910312", "10", "G4AXY", "CI") +
      logLine("910312", "10", "g4axy", "CI") + logLine("910312", "10", "G4B", "CI") +
      "910312 10:00 CI\r\n";  // shorter than 18 characters
  const struct {
    const char* selection;
    bool prefix;
    std::int64_t counted;
  } cases[] = {
      {"ALL", false, 5}, {"GB7", false, 1},  {"NON-GB7", false, 4}, {"G4A", true, 1},
      {"GB7", true, 1},  {"G4AXY", true, 1}, {"G4AXYZ", true, 0},   {"g4a", true, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hoursOf(log, c.selection, c.prefix).total, c.counted)
        << c.selection << (c.prefix ? " typed" : "");
  }
}

TEST(LogScanTest, HourField) {
  const struct {
    const char* hour;
    int bin;  // -1: counted in the total only
  } cases[] = {{"07", 7},  {"7:", 7},  {" 7", 7},  {"  ", 0},  {"ab", 0},
               {"23", 23}, {"24", -1}, {"99", -1}, {"-1", -1}, {".5", 0}};
  for (const auto& c : cases) {
    const BinCounts counts =
        hoursOf("910312 " + std::string(c.hour) + ":00:00  G4ABC  Connected CI\r\n");
    EXPECT_EQ(counts.total, 1) << c.hour;
    for (int h = 0; h < 24; ++h) {
      EXPECT_EQ(counts.bins[static_cast<std::size_t>(h)], h == c.bin ? 1 : 0)
          << c.hour << " hour " << h;
    }
    EXPECT_EQ(counts.peak, c.bin >= 0 ? 1 : 0) << c.hour;
  }
}

TEST(LogScanTest, PeakAndBins) {
  std::string log;
  for (int i = 0; i < 5; ++i) log += logLine("910312", "21", "G4ABC", "CI");
  for (int i = 0; i < 3; ++i) log += logLine("910312", "08", "G4ABC", "CI");
  const BinCounts counts = hoursOf(log);
  EXPECT_EQ(counts.total, 8);
  EXPECT_EQ(counts.peak, 5);
  EXPECT_EQ(counts.bins[21], 5);
  EXPECT_EQ(counts.bins[8], 3);
}

// The menu's graph counts under one date: its hours are those of every date summed, lines of no
// valid date among them, with a day's cell past one byte's worth in the sum.
TEST(LogScanTest, OneDateGivesTheHoursOfEveryDate) {
  std::string log;
  for (const char* date : {"910312", "910313", "910401"}) {
    for (int i = 0; i < 200; ++i) log += logLine(date, "10", i % 3 ? "G4ABC" : "GB7XY", "CI");
    log += logLine(date, "23", "G4DEF", "CO");
  }
  log += logLine("913299", "10", "G4ABC", "CI");  // no valid date
  log += logLine("910402", "99", "G4ABC", "CI");  // an hour outside 0 to 23
  const std::vector<Selection> selections = {
      {kIncoming, CallsignSet::kAll, ""},
      {kOutgoing, CallsignSet::kNonGb7, ""},
      {kIncoming, CallsignSet::kGb7, ""},
      {kBothWays, CallsignSet::kPrefix, "G4A"},
  };
  for (const Selection& selection : selections) {
    const LineClassifier classes({selection});
    ScanOptions apart;
    ScanOptions one;
    one.oneDate = true;
    MemoryInputFile a(log);
    MemoryInputFile b(log);
    const ScanResult byDate = scanLog(a, classes, apart);
    const ScanResult oneDate = scanLog(b, classes, one);
    const CountRecord& record = recordOf(oneDate, classes, selection);
    ASSERT_EQ(record.days().size(), 1u) << selection.prefix;
    EXPECT_EQ(record.days().front().date, 0);
    EXPECT_EQ(recordOf(byDate, classes, selection).days().size(), 5u);
    const auto hours = [&](const ScanResult& scan) {
      return std::move(
          countsOn(recordOf(scan, classes, selection), {kindsOf(selection)}, Axis::kHours, {})[0]);
    };
    const BinCounts want = hours(byDate);
    const BinCounts got = hours(oneDate);
    EXPECT_EQ(got.bins, want.bins) << selection.prefix;
    EXPECT_EQ(got.total, want.total) << selection.prefix;
    EXPECT_EQ(oneDate.read, byDate.read);
  }
  // The first selection's figures, counted by hand: 600 in hour 10 and one of no valid date,
  // and the line of hour 99 in the total alone.
  const LineClassifier classes({selections[0]});
  ScanOptions one;
  one.oneDate = true;
  MemoryInputFile file(log);
  const BinCounts all = std::move(
      countsOn(scanLog(file, classes, one).record, {kindsOf(selections[0])}, Axis::kHours, {})[0]);
  EXPECT_EQ(all.bins[10], 601);
  EXPECT_EQ(all.total, 602);
}

TEST(LogScanTest, LongLineCountsByItsRealLastCharacters) {
  const std::string line = "910312 10:00:00  G4ABC  " + std::string(400, '.') + "CO\r\n";
  const BinCounts counts = hoursOf(line, "ALL", false, "CO");
  EXPECT_EQ(counts.total, 1);
  EXPECT_EQ(counts.bins[10], 1);
}

}  // namespace
}  // namespace braxel

namespace braxel {
namespace {

// A log of every kind of line end (CR LF, a lone LF, a lone CR, a LF and then a CR inside a
// line, which the mailbox's rule keeps in the line, empty lines, a LF after CR LF), lines of a
// few dates and callsigns, one line longer than a line's head, and with `ctrlZ` a Ctrl-Z inside
// a line and lines after it.
std::string everyEnding(bool ctrlZ) {
  std::string log = "930301 10:00:00  G4ABC  Connected CI\r\n";
  log += "930302 11:00:00  GB7ABC Connected CO\n";
  log += "930302 11:30:00  G4ABC  Connected CI\r";
  log += "930303 13:00:00  G4XYZ  Fwd" + std::string(300, '.') + " CO\r\n\n";
  log += "930304 14:00:00  G4ABC  Connected\n\rCI\r";
  log += "930304 14:00:00  M0ABC  Connected CI\n\r\r\n";
  log += "bad date and no code\r\n";
  if (ctrlZ)
    log +=
        "930305 15:00:00  G4ABC  Conn\x1a"
        "ected CI\r\n930306 16:00 CI\r\n";
  log += "930307 18:00:00  GB7ABC Connected CO";
  return log;
}

// Series with a prefix, so that the scan keeps a prefix's record too.
const LineClassifier& resumeClasses() {
  static const LineClassifier classes({Selection{kBothWays, CallsignSet::kPrefix, "G4"},
                                       Selection{kIncoming, CallsignSet::kAll, {}}});
  return classes;
}

void expectSameScan(const ScanResult& got, const ScanResult& want, const std::string& what) {
  EXPECT_EQ(got.read, want.read) << what;
  EXPECT_EQ(got.record, want.record) << what;
  EXPECT_EQ(got.prefixes, want.prefixes) << what;
  EXPECT_EQ(got.callsigns.top(100), want.callsigns.top(100)) << what;
}

// `log` read a piece at a time, each read ending at the next of `cuts` (in rising order) and
// starting where the one before stopped, then finished; the scans added up.
ScanResult readInPieces(const std::string& log, const std::vector<std::size_t>& cuts,
                        const ScanOptions& options) {
  ReadPosition position;
  ScanResult all;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    MemoryInputFile piece(log.substr(from, cut - from), 3);
    addScan(all, scanOn(piece, resumeClasses(), options, position));
    // A Ctrl-Z ends the log: nothing after it is read.
    if (!position.ended) {
      EXPECT_EQ(position.offset, static_cast<std::int64_t>(cut));
    }
    EXPECT_LE(position.partialHead.size(), LogReader::kMaxLine);
    from = cut;
  }
  MemoryInputFile rest(log.substr(from), 3);
  addScan(all, scanOn(rest, resumeClasses(), options, position));
  addScan(all, finishScan(resumeClasses(), options, position));
  return all;
}

TEST(ScanOnTest, ReadingOnFromAnyByteCountsAsReadingAtOnce) {
  for (LineEnds ends : {LineEnds::kCarriageReturn, LineEnds::kAny}) {
    for (bool ctrlZ : {false, true}) {
      for (bool entries : {false, true}) {
        ScanOptions options;
        options.lineEnds = ends;
        options.blockSize = 16;
        options.callsignEntries = entries;
        options.callsigns = !entries;
        const std::string log = everyEnding(ctrlZ);
        MemoryInputFile whole(log);
        const ScanResult want = scanLog(whole, resumeClasses(), options);
        ASSERT_GE(want.read.linesRead, 6);
        const std::string what = std::string(ends == LineEnds::kAny ? "any ends" : "CR ends") +
                                 (ctrlZ ? ", Ctrl-Z" : "") + (entries ? ", entries" : "");
        for (std::size_t at = 0; at <= log.size(); ++at) {
          expectSameScan(readInPieces(log, {at}, options), want,
                         what + ", read on at " + std::to_string(at));
        }
        // Many reads of one byte each.
        std::vector<std::size_t> every(log.size());
        std::iota(every.begin(), every.end(), std::size_t{0});
        expectSameScan(readInPieces(log, every, options), want, what + ", a byte a read");
      }
    }
  }
}

TEST(ScanOnTest, ALineWithoutItsEndWaitsAsItsHeadItsEndAndItsLength) {
  const std::string line = "930301 10:00:00  G4ABC  " + std::string(10000, 'x') + " CI";
  const std::string log = "930301 09:00:00  G4ABC  Connected CO\r\n" + line;
  for (LineEnds ends : {LineEnds::kCarriageReturn, LineEnds::kAny}) {
    ScanOptions options;
    options.lineEnds = ends;
    ReadPosition position;
    MemoryInputFile file(log);
    const ScanResult first = scanOn(file, resumeClasses(), options, position);
    EXPECT_EQ(first.read.linesRead, 1);  // the line without its end is not counted yet
    EXPECT_EQ(position.partialHead, line.substr(0, LogReader::kMaxLine));
    EXPECT_EQ(std::string(position.partialTail, 2), "CI");
    EXPECT_EQ(position.partialLength, static_cast<std::int64_t>(line.size()));
    EXPECT_FALSE(position.lineFeedsSkipped);
    // Nothing more yet: it goes on waiting; once the log is complete it counts as it stands.
    MemoryInputFile nothing("");
    EXPECT_EQ(scanOn(nothing, resumeClasses(), options, position).read.linesRead, 0);
    EXPECT_EQ(position.partialLength, static_cast<std::int64_t>(line.size()));
    const ScanResult last = finishScan(resumeClasses(), options, position);
    EXPECT_EQ(last.read.linesRead, 1);
    EXPECT_EQ(last.record.find(19930301)->lines(10, kindOf(false, false)), 1);
    EXPECT_EQ(position.partialLength, 0);
  }
}

TEST(ScanOnTest, ALogReadOnAsItGrowsCountsAsReadAtOnce) {
  std::mt19937 random(30);
  const char* ends[] = {"\r\n", "\n", "\r", "\r\n\n", "\n\r"};
  std::string log;
  for (int i = 0; i < 1500; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "9303%02d %02d:%02d:00  %s  Connected C%c",
                  1 + static_cast<int>(random() % 5), static_cast<int>(random() % 26),
                  static_cast<int>(random() % 60),
                  random() % 3   ? "G4ABC"
                  : random() % 2 ? "GB7XY"
                                 : "M0ZZZ",
                  random() % 2 ? 'I' : 'O');
    log += line;
    if (random() % 50 == 0) log += std::string(random() % 600, '.') + " CI";
    log += ends[random() % 5];
  }
  for (LineEnds lineEnds : {LineEnds::kCarriageReturn, LineEnds::kAny}) {
    ScanOptions options;
    options.lineEnds = lineEnds;
    options.callsignEntries = true;
    MemoryInputFile whole(log);
    const ScanResult want = scanLog(whole, resumeClasses(), options);
    for (int round = 0; round < 20; ++round) {
      options.blockSize = 1 + random() % 700;
      std::vector<std::size_t> cuts;
      for (std::size_t at = random() % 900; at < log.size(); at += 1 + random() % 900) {
        cuts.push_back(at);
      }
      expectSameScan(readInPieces(log, cuts, options), want, "round " + std::to_string(round));
    }
  }
}

}  // namespace
}  // namespace braxel
