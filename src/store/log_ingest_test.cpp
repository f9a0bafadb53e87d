#include "store/log_ingest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/log_scan.h"
#include "platform/errors.h"
#include "support/gzip_data.h"
#include "support/memory_file_system.h"
#include "support/memory_store.h"

namespace braxel {
namespace {

using testing::MemoryFileSystem;
using testing::MemoryStore;

// Connection line i of a test log, each its own: its time, callsign and direction from i.
std::string line(int i, const char* end = "\r\n") {
  char text[64];
  std::snprintf(text, sizeof text, "900101 %02d:%02d:%02d  G%dABC  Via node %s%s", i / 3600 % 24,
                i / 60 % 60, i % 60, i % 7, i % 3 == 0 ? "CO" : "CI", end);
  return text;
}
std::string lines(int from, int to, const char* end = "\r\n") {
  std::string text;
  for (int i = from; i <= to; ++i) text += line(i, end);
  return text;
}
// What the mailbox writes at every start: two lines of no connection.
const std::string kBanner = "900101 00:00:00 mailbox started\r\n900101 00:00:00 version 7\r\n";

struct Step {
  std::string name;
  std::string bytes;
  std::int64_t newLines;
  std::int64_t held;  // -1: not checked
  bool changed = false;
  bool gzip = false;
  FileIdentity identity{};  // {0, 0}: the name's own file
};
struct IngestCase {
  const char* what;
  std::vector<Step> steps;
  std::int64_t lines;  // the distinct lines of every step's log together
};

constexpr FileIdentity kFirstFile{7, 100};
constexpr FileIdentity kSecondFile{7, 200};

// The rotation cases, each a sequence of ingests: what each finds new and held, and in the end
// the store's totals against the number of distinct lines the logs held.
const std::vector<IngestCase>& ingestCases() {
  static const std::vector<IngestCase> cases = {
      {"the same log again, under another name",
       {{"A", lines(0, 9), 10, 0}, {"A", lines(0, 9), 0, 10}, {"B", lines(0, 9), 0, 10}},
       10},
      {"the same lines with LF or CR line ends",
       {{"A", lines(0, 9), 10, 0},
        {"B", lines(0, 9, "\n"), 0, 10},
        {"C", lines(0, 9, "\r"), 0, 10}},
       10},
      {"a log that grows: the last line waits for its end",
       {{"A", lines(0, 4) + "900101 01:00", 5, 0, false, false, kFirstFile},
        {"A", lines(0, 4) + line(5), 1, 5, false, false, kFirstFile},
        {"A", lines(0, 5) + lines(6, 8), 3, 6, false, false, kFirstFile}},
       9},
      {"a gzipped log counts its last line without an end",
       {{"A", lines(0, 4) + "900101 01:00", 5, 0},
        {"A.gz", lines(0, 4) + "900101 01:00", 1, 5, false, true}},
       6},
      {"rotation by rename, with lines written before the rename",
       {{"LOG.0", lines(0, 9), 10, 0, false, false, kFirstFile},
        {"LOG.1", lines(0, 14), 5, 10, false, false, kFirstFile},
        {"LOG.0", lines(15, 19), 5, 0, false, false, kSecondFile}},
       20},
      {"copy and truncate",
       {{"LOG.0", lines(0, 9), 10, 0, false, false, kFirstFile},
        {"LOG.0", lines(13, 15), 3, 0, false, false, kFirstFile},
        {"LOG.1", lines(0, 12), 3, 10, false, false, kSecondFile}},
       16},
      {"two logs that begin with the same banner",
       {{"A", kBanner + lines(0, 4), 7, 0},
        {"B", kBanner + lines(5, 9), 7, 0},
        {"B", kBanner + lines(5, 9), 0, 7}},
       14},
      {"two held logs one after the other in one stream",
       {{"A", kBanner + lines(0, 4), 7, 0},
        {"B", kBanner + lines(5, 9), 7, 0},
        {"C", kBanner + lines(0, 4) + kBanner + lines(5, 9), 0, 14}},
       14},
      {"a held log and a new one in one stream, then the new one by itself",
       {{"A", kBanner + lines(0, 4), 7, 0},
        {"C", kBanner + lines(0, 4) + kBanner + lines(5, 9), 7, 7},
        {"B", kBanner + lines(5, 9), 0, 7}},
       14},
      {"a new log and a held one in one stream, then the new one by itself",
       {{"B", kBanner + lines(5, 9), 7, 0},
        {"C", kBanner + lines(0, 4) + kBanner + lines(5, 9), 7, 7},
        {"A", kBanner + lines(0, 4), 0, 7}},
       14},
      {"a held log that grew, then the next log, in one stream",
       {{"A", lines(0, 299), 300, 0},
        {"B", kBanner + lines(400, 409), 12, 0},
        {"C", lines(0, 349) + kBanner + lines(400, 409), 50, 312},
        {"A", lines(0, 349), 0, 350}},
       362},
      {"two logs in one stream first, then each by itself",
       {{"C", kBanner + lines(0, 4) + kBanner + lines(5, 9), 14, 0},
        {"B", kBanner + lines(5, 9), 0, 7},
        {"A", kBanner + lines(0, 4), 0, 7}},
       14},
      {"a log that grew and the next log in one stream first, then each by itself",
       {{"C", lines(0, 349) + kBanner + lines(400, 699), 652, 0},
        {"B", kBanner + lines(400, 699), 0, 302},
        {"A", lines(0, 299), 0, 300},
        {"B2", kBanner + lines(400, 709), 10, 302}},
       662},
      {"a changed line before the first checkpoint",
       {{"A", lines(0, 299), 300, 0}, {"B", lines(0, 9) + line(1000) + lines(11, 299), 0, 0, true}},
       300},
      {"a changed line past a checkpoint; one before it in a shorter log",
       {{"A", lines(0, 599), 600, 0},
        {"B", lines(0, 289) + line(1000) + lines(291, 599), 0, 0, true},
        {"C", lines(0, 99) + line(1000) + lines(101, 299), 0, 0, true},
        // Past the last checkpoint a shorter log cannot be checked: it is taken as the
        // beginning of the held one, and nothing of it counted.
        {"D", lines(0, 289) + line(1000), 0, 291}},
       600},
      // A shorter log that differs past the held log's last checkpoint: checked against the
      // held log's last stretch, kept as the lines' chains, whether the log grew to it across a
      // checkpoint (250 to 300 lines) or within one stretch (260 to 300).
      {"a changed line past a held log's last checkpoint, in a shorter log",
       {{"A", lines(0, 249), 250, 0, false, false, kFirstFile},
        {"A", lines(0, 299), 50, 250, false, false, kFirstFile},
        {"B", lines(0, 269) + line(1000) + lines(271, 279), 0, 0, true},
        {"C", lines(0, 279), 0, 280},
        {"D", lines(0, 259), 0, 260},
        {"E", lines(0, 259) + line(1000), 0, 0, true}},
       300},
      {"a changed line past a held log's last checkpoint, the log grown within its stretch",
       {{"A", lines(0, 259), 260, 0, false, false, kFirstFile},
        {"A", lines(0, 299), 40, 260, false, false, kFirstFile},
        {"B", lines(0, 269) + line(1000) + lines(271, 279), 0, 0, true},
        {"B", lines(0, 258) + line(1000), 0, 0, true},
        {"C", lines(0, 279), 0, 280}},
       300},
      {"a log that is the beginning of a held one",
       {{"A", lines(0, 599), 600, 0}, {"B", lines(0, 299), 0, 300}, {"C", lines(0, 0), 0, 1}},
       600},
      {"a line like a held log's first, and then other lines",
       {{"A", lines(0, 9), 10, 0},
        {"B", lines(100, 104) + line(0) + lines(200, 210), 17, 0},
        {"A", lines(0, 9), 0, 10}},
       27},
      // A station that connected twice in a second as the log was rotated: the new log begins
      // with the old one's last line, and is given first.
      {"rotation by rename, the new log beginning with the old one's last line",
       {{"LOG.0", lines(0, 2), 3, 0, false, false, kFirstFile},
        {"LOG.0", line(5) + lines(6, 7), 3, 0, false, false, kSecondFile},
        {"LOG.1", lines(0, 5), 3, 3, false, false, kFirstFile},
        {"LOG.1", lines(0, 5), 0, 6, false, false, kFirstFile},
        {"LOG.0", line(5) + lines(6, 7), 0, 3, false, false, kSecondFile}},
       9},
      {"copy and truncate, the new log beginning with the old one's last line",
       {{"LOG.0", lines(0, 2), 3, 0, false, false, kFirstFile},
        {"LOG.0", line(5) + lines(6, 9), 5, 0, false, false, kFirstFile},
        {"LOG.1", lines(0, 5), 3, 3, false, false, kSecondFile}},
       11},
      // The file's lines after the held log B are a log of their own, C, which the file is
      // read on with from then on: A's new lines are not taken again. (What is held is not
      // checked there: the read on from C's end says C's lines alone.)
      {"a grown log, then a held log whole, then new lines, in one file",
       {{"B", lines(100, 102), 3, 0},
        {"A", lines(0, 2), 3, 0, false, false, kFirstFile},
        {"A", lines(0, 4) + lines(100, 102) + lines(200, 201), 4, 6, false, false, kFirstFile},
        {"A", lines(0, 4) + lines(100, 102) + lines(200, 201), 0, -1, false, false, kFirstFile}},
       10},
      {"a log of no connection line yet waits; gzipped it counts",
       {{"A", kBanner, 0, 0, false, false, kFirstFile},
        {"A", kBanner + lines(0, 2), 5, 0, false, false, kFirstFile},
        {"Z.gz", kBanner, 2, 0, false, true},
        {"Y.gz", kBanner, 0, 2, false, true}},
       7},
  };
  return cases;
}

TEST(LogIngestTest, EachLineOnceWhateverTheRotation) {
  for (const IngestCase& c : ingestCases()) {
    SCOPED_TRACE(c.what);
    MemoryStore store;
    MemoryFileSystem files;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + step.name);
      files.files[step.name] = step.gzip ? testing::gzipped(step.bytes) : step.bytes;
      if (step.identity != FileIdentity{}) files.identities[step.name] = step.identity;
      const IngestResult result = ingestLog(store, files, step.name);
      EXPECT_EQ(result.outcome == IngestResult::Outcome::kChanged, step.changed);
      EXPECT_EQ(result.newLines, step.newLines);
      if (!step.changed && step.held >= 0) {
        EXPECT_EQ(result.heldLines, step.held);
      }
    }
    const StoreTotals totals = store.totals();
    EXPECT_EQ(totals.linesRead, c.lines);
  }
}

TEST(LogIngestTest, TotalsSplitTheConnectionsAndKeepTheLatest) {
  MemoryStore store;
  MemoryFileSystem files;
  files.files["A"] = kBanner + line(0) + "900101 03:00:00  GB7XYZ Fwd CO\r\n" + line(5);
  ingestLog(store, files, "A");
  const StoreTotals totals = store.totals();
  // line(0): G0ABC, CO; line(5): G5ABC, CI at 00:00:05; the mailbox's GB7XYZ, CO at 03:00:00.
  EXPECT_EQ(totals.connections[kindOf(true, false)], 1);
  EXPECT_EQ(totals.connections[kindOf(false, false)], 1);
  EXPECT_EQ(totals.connections[kindOf(true, true)], 1);
  EXPECT_EQ(totals.connections[kindOf(false, true)], 0);
  EXPECT_EQ(totals.linesRead, 5);
  EXPECT_EQ(totals.noConnectionLines, 2);
  EXPECT_EQ(totals.latestDate, 19900101);
  EXPECT_EQ(totals.latestTime, "03:00:00");
}

TEST(LogIngestTest, AReadThatFindsNothingNewChangesNothing) {
  MemoryStore store;
  MemoryFileSystem files;
  files.files["A"] = lines(0, 99);
  files.identities["A"] = kFirstFile;
  ingestLog(store, files, "A");
  const std::int64_t changed = store.lastChange();
  files.ranges.clear();
  const IngestResult again = ingestLog(store, files, "A");
  EXPECT_EQ(again.newLines, 0);
  EXPECT_EQ(again.heldLines, 100);
  EXPECT_EQ(store.lastChange(), changed);
  // The fast path: only the sampled bytes are read, not the log.
  for (const auto& [offset, size] : files.ranges) EXPECT_LE(size, 4096) << offset;
}

// A file cut and written anew (copy and truncate) holds another log: the store reads on that
// one from where it read it to, and no other held log stands for the file, so the offset held
// for the file is that of the lines in it now.
TEST(LogIngestTest, AFileCutAndWrittenAnewIsReadOnByItsNewLogAlone) {
  MemoryStore store;
  MemoryFileSystem files;
  files.identities["A"] = kFirstFile;
  files.files["A"] = lines(0, 2);
  ingestLog(store, files, "A");
  files.files["A"] = lines(10, 11);
  EXPECT_EQ(ingestLog(store, files, "A").newLines, 2);
  files.files["A"] = lines(10, 14);
  EXPECT_EQ(ingestLog(store, files, "A").newLines, 3);
  std::vector<HeldLog> ofFile;
  for (const HeldLog& held : store.logs()) {
    if (held.device == kFirstFile.device && held.inode == kFirstFile.inode) ofFile.push_back(held);
  }
  ASSERT_EQ(ofFile.size(), 1U);
  EXPECT_EQ(ofFile[0].offset, static_cast<std::int64_t>(lines(10, 14).size()));
  EXPECT_EQ(ofFile[0].lines, 5);
  EXPECT_EQ(store.totals().linesRead, 8);
}

TEST(LogIngestTest, ALogCutWhileReadIsTakenAgainWhole) {
  MemoryStore store;
  MemoryFileSystem files;
  files.files["A"] = lines(0, 999);
  files.unmappable.insert("A");
  files.cuts["A"] = {1, static_cast<std::int64_t>(lines(0, 99).size())};
  const IngestResult result = ingestLog(store, files, "A");
  EXPECT_EQ(result.newLines, 100);
  EXPECT_GE(store.rollbacks, 1);
  EXPECT_EQ(store.totals().linesRead, 100);
}

TEST(LogIngestTest, AFailedCommitLeavesTheStoreAsItWas) {
  MemoryStore store;
  MemoryFileSystem files;
  files.files["A"] = lines(0, 9);
  store.failNextCommit = true;
  EXPECT_THROW(ingestLog(store, files, "A"), FatalError);
  EXPECT_TRUE(store.logs().empty());
  EXPECT_EQ(store.totals().linesRead, 0);
  EXPECT_EQ(ingestLog(store, files, "A").newLines, 10);
  EXPECT_EQ(store.totals().linesRead, 10);
}

TEST(LogIngestTest, ADryRunAndAReplace) {
  MemoryStore store;
  MemoryFileSystem files;
  files.files["A"] = lines(0, 9);
  files.files["B"] = lines(0, 4) + line(100) + lines(6, 11);
  IngestOptions dry;
  dry.dryRun = true;
  EXPECT_EQ(ingestLog(store, files, "A", dry).newLines, 10);
  EXPECT_TRUE(store.logs().empty());
  ingestLog(store, files, "A");
  const IngestResult changed = ingestLog(store, files, "B");
  ASSERT_EQ(changed.outcome, IngestResult::Outcome::kChanged);
  EXPECT_EQ(changed.heldAs, "A");
  IngestOptions replace;
  replace.replacing = changed.heldId;
  EXPECT_EQ(ingestLog(store, files, "B", replace).newLines, 12);
  ASSERT_EQ(store.logs().size(), 1u);
  EXPECT_EQ(store.logs()[0].name, "B");
  EXPECT_EQ(store.totals().linesRead, 12);
}

}  // namespace
}  // namespace braxel

namespace braxel {
namespace {

// The counts a report reads from the store are those a scan of the same lines gives: the
// busiest callsigns of every date (from the logs' callsign totals) and of a window (from the
// dates), and after the oldest dates are forgotten, those of the lines left.
TEST(StoreReadTest, TheStoreAnswersAsAScanOfTheSameLines) {
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "9001%02d %02d:%02d:00  %s%d  Via node %s\r\n", 1 + i / 200,
                  i / 60 % 24, i % 60, i % 5 == 0 ? "GB7" : "G", i * 7 % 31,
                  i % 3 == 0 ? "CO" : "CI");
    text += line;
  }
  MemoryStore store;
  MemoryFileSystem files;
  files.files["A"] = text.substr(0, text.size() / 2 + 17);  // a line cut: it waits
  files.files["B"] = text;
  ingestLog(store, files, "A");
  ingestLog(store, files, "B");

  const std::vector<Selection> selections = {{kIncoming, CallsignSet::kGb7, {}},
                                             {kOutgoing, CallsignSet::kAll, {}}};
  const auto scanOf = [&](const std::string& bytes, const DateWindow& window) {
    const LineClassifier classes(selections);
    testing::MemoryInputFile file(bytes);
    ScanOptions options;
    options.lineEnds = LineEnds::kAny;
    options.dates = window;
    options.callsigns = true;
    return scanLog(file, classes, options);
  };
  const auto fromStore = [&](const DateWindow& window) {
    return readScan(store, LineClassifier(selections), selections, window, true);
  };
  const auto expectSame = [](const ScanResult& got, const ScanResult& want,
                             const DateWindow& window = {}) {
    EXPECT_EQ(got.callsigns.top(100), want.callsigns.top(100));
    EXPECT_EQ(got.callsigns.distinct(), want.callsigns.distinct());
    for (const CountRecord::Day& day : want.record.days()) {
      if (!window.admits(day.date)) continue;
      ASSERT_NE(got.record.find(day.date), nullptr) << day.date;
      EXPECT_EQ(*got.record.find(day.date), day.counts) << day.date;
    }
  };
  expectSame(fromStore({}), scanOf(text, {}));
  // Line i is of date 1 + i / 200, at (i / 60 % 24):(i % 60):00; GB7 for i % 5 == 0, CO for
  // i % 3 == 0. The last date, 15, holds i = 2800 to 2999, whose latest hour, 23, i = 2820 to
  // 2879: the latest incoming GB7 line is i = 2875, the latest outgoing one i = 2877. The
  // window's last date, 11, holds i = 2000 to 2199, its hour 12 i = 2160 to 2199: 2195, 2199.
  const auto latest = [&](const Selection& s, const DateWindow& w) {
    const std::optional<StoreLineTime> at = latestOf(store, s, w);
    if (!at) return std::string("none");
    char text[32];
    std::snprintf(text, sizeof text, "%d %02d:%02d:%02d", at->date, at->time.hours,
                  at->time.minutes, at->time.seconds);
    return std::string(text);
  };
  EXPECT_EQ(latest(selections[0], {}), "19900115 23:55:00");
  EXPECT_EQ(latest(selections[1], {}), "19900115 23:57:00");
  const DateWindow window{true, 19900105, 19900111};
  EXPECT_EQ(latest(selections[0], window), "19900111 12:35:00");
  EXPECT_EQ(latest(selections[1], window), "19900111 12:39:00");
  // Of a prefix: the callsign is GB7 (i % 5 == 0) or G, then i * 7 % 31; "GB72" takes GB72 and
  // GB720 to GB729. In the latest hour of the last date (i = 2820 to 2879), i = 2875 is GB76
  // and i = 2870 GB72: 23:50.
  EXPECT_EQ(latest({kBothWays, CallsignSet::kPrefix, "GB72"}, {}), "19900115 23:50:00");
  // A window that ends before a callsign's latest line: not known.
  EXPECT_EQ(latest({kBothWays, CallsignSet::kPrefix, "GB72"}, window), "none");
  expectSame(fromStore(window), scanOf(text, window), window);

  store.beginWrite();
  forgetDatesBefore(store, 19900110);
  store.commit();
  const std::size_t kept = text.find("900110");
  expectSame(fromStore({}), scanOf(text.substr(kept), {}));
  EXPECT_EQ(store.totals().linesRead, 3000 - 9 * 200);  // 200 lines a date
}

}  // namespace
}  // namespace braxel
