#include "analysis/log_count.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "analysis/record_answers.h"
#include "support/gzip_data.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

// Lines of random days, hours, directions and line ends, `size` bytes or a little more.
std::string randomLog(std::size_t size) {
  std::mt19937 random(7);
  const char* ends[] = {"\r\n", "\n", "\r", "\r\n\n"};
  std::string log;
  while (log.size() < size) {
    char line[64];
    // The compiler chooses the order in which these arguments draw their numbers, so no
    // expectation may rest on the exact text: the wanted counts are scanned from it.
    std::snprintf(line, sizeof line, "9303%02d %02d:00:00  G4A%02d  Connected C%c%s",
                  1 + static_cast<int>(random() % 28), static_cast<int>(random() % 25),
                  static_cast<int>(random() % 100), random() % 2 ? 'I' : 'O', ends[random() % 4]);
    log += line;
  }
  return log;
}

// Both directions, all callsigns, and the GB7 mailboxes alone, as the report mode counts.
struct Counting {
  std::vector<Selection> selections{Selection{}, Selection{kBothWays, CallsignSet::kGb7, {}}};
  LineClassifier classes{selections};
  ScanOptions options;
  Counting() { options.lineEnds = LineEnds::kAny; }
  BinCounts on(const ScanResult& scan, std::size_t s, Axis axis) const {
    CalendarWeekdays calendar;
    WeekdayCache weekdays(calendar);
    return std::move(countsOn(scan.record, {kindsOf(selections[s])}, axis, options.dates,
                              std::nullopt, &weekdays)[0]);
  }
  std::int64_t totalOf(const ScanResult& scan, std::size_t s) const {
    return on(scan, s, Axis::kHours).total;
  }
};

// The logs `names` of `files`, opened as their turn comes; the names of those with no connection
// line go to `warned`.
LogSequence sequenceOf(testing::MemoryFileSystem& files, std::vector<std::string> names,
                       std::vector<std::string>* warned = nullptr) {
  LogSequence logs;
  logs.size = names.size();
  logs.open = [&files, names](std::size_t i) { return files.openLog(names[i]); };
  if (warned) logs.noConnectionLines = [warned](const std::string& n) { warned->push_back(n); };
  return logs;
}

TEST(LogCountTest, EveryWayOfReadingALogCountsTheSame) {
  // Large enough for four threads of ranges.
  const std::string text = randomLog(9 << 20);
  const Counting c;
  testing::MemoryInputFile whole(text);
  const ScanResult want = scanLog(whole, c.classes, c.options);
  ASSERT_GT(c.totalOf(want, 0), 100000);

  const struct {
    std::string what;
    bool pipe;
    bool gzip;
    bool mappable;
    int threads;
    std::vector<bool> prepared;  // each preparation: mapped or at offsets
  } cases[] = {
      {"a pipe", true, false, true, 8, {}},
      {"gzip data", false, true, true, 8, {}},
      {"one thread", false, false, true, 1, {true}},
      {"two threads", false, false, true, 2, {true}},
      {"two threads, no mapping", false, false, false, 2, {true, false}},
      {"three threads", false, false, true, 3, {false}},
      {"eight threads", false, false, true, 8, {false}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    testing::MemoryFileSystem files;
    files.files["LOG.0"] = k.gzip ? testing::gzipped(text) : text;
    if (k.pipe) files.pipes.insert("LOG.0");
    if (!k.mappable) files.unmappable.insert("LOG.0");
    const ScanResult got = countLogs(sequenceOf(files, {"LOG.0"}), c.classes, c.options, k.threads);
    for (std::size_t s = 0; s < 2; ++s) {
      EXPECT_EQ(c.on(got, s, Axis::kWeekdays).bins, c.on(want, s, Axis::kWeekdays).bins) << s;
      EXPECT_EQ(c.totalOf(got, s), c.totalOf(want, s)) << s;
    }
    EXPECT_EQ(got.record, want.record);
    EXPECT_EQ(got.read, want.read);
    std::vector<bool> prepared;
    for (const RangeReading& how : files.prepared) prepared.push_back(how.mapped);
    EXPECT_EQ(prepared, k.prepared);
    // Several threads share the file in ranges; one reads it whole.
    if (!k.prepared.empty()) {
      EXPECT_EQ(files.ranges.size() > 1, k.threads > 1) << files.ranges.size();
    }
  }
}

TEST(LogCountTest, LogsCountTogetherAsOne) {
  Counting c;
  testing::MemoryFileSystem files;
  files.files["LOG.1"] = "930301 10:00:00  G4ABC  Connected CI\r\n";
  files.files["LOG.0"] =
      "930302 10:00:00  G4ABC  Connected CO\r\n930303 11:00:00  G4ABC  Connected CI\r\n";
  const ScanResult got = countLogs(sequenceOf(files, {"LOG.1", "LOG.0"}), c.classes, c.options, 4);
  const BinCounts hours = c.on(got, 0, Axis::kHours);
  EXPECT_EQ(hours.total, 3);
  EXPECT_EQ(hours.bins[10], 2);
  EXPECT_EQ(hours.bins[11], 1);
  EXPECT_EQ(hours.peak, 2);
  EXPECT_EQ(datesRead(got.record, {}), (DateRange{19930301, 19930303}));
}

TEST(LogCountTest, ALogWithLinesButNoConnectionLineIsToldByName) {
  const std::string passwd =
      "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n";
  // A picture's first bytes: its signature holds a Ctrl-Z, which ends a log.
  const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const std::string noCodes = "930301 10:00:00  G4ABC  Disconnected\r\n";
  const std::string log = "930301 10:00:00  G4ABC  Connected CI\r\n";
  const struct {
    std::string what;
    bool limited;  // a date window that holds none of the lines
    std::vector<std::string> warned;
  } cases[] = {
      {"all dates", false, {"passwd", "png", "no codes"}},
      // Only the lines in the window are looked at: a log of other dates is no stranger.
      {"a window", true, {"passwd", "png"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Counting c;
    c.options.dates = {.limited = k.limited, .from = 20200101, .to = 20201231};
    testing::MemoryFileSystem files;
    files.files["passwd"] = passwd;
    files.files["log"] = log;
    files.files["png"] = png;
    files.files["empty"] = "";
    files.files["no codes"] = noCodes;
    std::vector<std::string> warned;
    const ScanResult got =
        countLogs(sequenceOf(files, {"passwd", "log", "png", "empty", "no codes"}, &warned),
                  c.classes, c.options, 2);
    EXPECT_EQ(warned, k.warned);
    EXPECT_EQ(c.totalOf(got, 0), k.limited ? 0 : 1);
  }
}

}  // namespace
}  // namespace braxel
