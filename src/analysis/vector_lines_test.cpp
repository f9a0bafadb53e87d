#include "analysis/vector_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/log_scan.h"
#include "analysis/range_scan.h"
#include "analysis/record_answers.h"
#include "support/lending_file.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

// A log line as the mailbox writes it, without its line end.
std::string logLine(const std::string& date, const std::string& hour, const std::string& code,
                    const std::string& call = "G4ABC") {
  return date + " " + hour + ":12:34  " + call +
         std::string(7 - std::min<std::size_t>(7, call.size()), ' ') + "Via node " + code;
}

// Everything a scan gives, part by part.
void expectSameScan(const ScanResult& got, const ScanResult& want, const std::string& where) {
  EXPECT_EQ(got.record, want.record) << where;
  EXPECT_EQ(got.prefixes, want.prefixes) << where;
  EXPECT_EQ(got.read, want.read) << where;
}

void expectSameRuns(const LastDatedRuns& got, const LastDatedRuns& want, const std::string& where) {
  EXPECT_EQ(got.runs, want.runs) << where;
  EXPECT_EQ(got.lastRun, want.lastRun) << where;
  EXPECT_EQ(got.date, want.date) << where;
}

struct ScanSetup {
  LineEnds lineEnds = LineEnds::kAny;
  std::size_t blockSize = LogReader::kBlockSize;
  std::size_t readSize = ~std::size_t{0};  // with 0: the file lends its bytes
  DateWindow window;
  std::vector<Selection> selections = {{kIncoming, CallsignSet::kAll, {}}};
};

// A scan, and the progress it told after each block and its last dated runs.
ScanResult scan(const std::string& log, const ScanSetup& setup, bool onePass,
                std::vector<std::int64_t>* progress = nullptr, LastDatedRuns* lastDated = nullptr) {
  testing::MemoryInputFile read(log, setup.readSize);
  testing::LendingFile lent(log, testing::Slack::kFollowingBytes);
  InputFile& file = setup.readSize == 0 ? static_cast<InputFile&>(lent) : read;
  ScanOptions options;
  options.lineEnds = setup.lineEnds;
  options.blockSize = setup.blockSize;
  options.dates = setup.window;
  options.lastDated = lastDated;
  options.onePass = onePass;
  if (progress) options.progress = [progress](std::int64_t lines) { progress->push_back(lines); };
  return scanLog(file, LineClassifier(setup.selections), options);
}

// The one pass against the line-by-line path, the progress after each block and the last dated
// runs too.
void expectOnePassAsLineByLine(const std::string& log, const ScanSetup& setup,
                               const std::string& what) {
  const std::string where = what + ", block " + std::to_string(setup.blockSize) + ", reads " +
                            std::to_string(setup.readSize) +
                            (setup.lineEnds == LineEnds::kAny ? ", any end" : ", CR ends");
  std::vector<std::int64_t> progress[2];
  LastDatedRuns lastDated[2];
  expectSameScan(scan(log, setup, true, &progress[0], &lastDated[0]),
                 scan(log, setup, false, &progress[1], &lastDated[1]), where);
  EXPECT_EQ(progress[0], progress[1]) << where;
  expectSameRuns(lastDated[0], lastDated[1], where);
}

// The connection lines of `selection` in a scan.
std::int64_t totalOf(const ScanResult& scan, const Selection& selection, const DateWindow& window) {
  return countsOn(scan.record, {kindsOf(selection)}, Axis::kHours, window)[0].total;
}

std::string lines(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// A day of a busy mailbox: runs of one hour, a change of hour and of date among them.
std::vector<std::string> busyDay() {
  std::vector<std::string> day;
  for (int i = 0; i < 120; ++i) {
    const char* hours[] = {"07", "08", "08", "23"};
    day.push_back(logLine(i < 90 ? "930520" : "930521", hours[i * 4 / 120], i % 3 ? "CI" : "CO",
                          i % 5 ? "G4ABC" : "GB7XYZ"));
  }
  return day;
}

std::string withByteAt(std::string text, std::size_t at, char byte) {
  text[at] = byte;
  return text;
}

struct Case {
  const char* what;
  std::string log;
};

// Runs of lines whose callsigns begin with GB7 or nearly: a mailbox's only where the line holds
// all three characters, not where a short line's bytes and the next line's do (a line of 15
// characters and a CR LF, or of 16 and a LF, before one that begins with GB7).
std::vector<std::string> mailboxRun() {
  return {logLine("930520", "08", "CI"),
          logLine("930520", "08", "CI", "GB7XYZ"),
          logLine("930520", "08", "CO", "GB7"),
          "930520 08:12:34  GB7CI",
          logLine("930520", "08", "CO", "GB8AA"),
          logLine("930520", "08", "CI", "gb7ab"),
          logLine("930520", "08", "CX", "GB7A"),
          "930520 08:12:CI",
          "GB7XYZ  Via node CI",
          logLine("930520", "08", "CI"),
          "930520 08:12:3CO",
          "GB7XYZ  Via node CO",
          logLine("930520", "08", "CO", "GB7XYZ")};
}

std::vector<Case> oddLogs() {
  const std::vector<std::string> day = busyDay();
  const std::string a = logLine("930520", "08", "CI");
  const std::string b = logLine("930520", "08", "CO");
  const std::string c = logLine("930520", "09", "CI");
  std::string mixed;
  for (std::size_t i = 0; i < day.size(); ++i)
    mixed += day[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
  return {
      {"CR LF", lines(day, "\r\n")},
      {"LF", lines(day, "\n")},
      {"CR", lines(day, "\r")},
      {"every end", mixed},
      {"no end last", lines(day, "\r\n") + a},
      {"empty", ""},
      {"ends only", "\r\n\r\n\n\r\r\n"},
      {"Ctrl-Z in a line", withByteAt(lines(day, "\r\n"), 1000, '\x1a')},
      {"Ctrl-Z at a start", lines({a, b}, "\r\n") + "\x1a" + lines(day, "\r\n")},
      {"Ctrl-Z after a CR", a + "\r\x1a\n" + lines(day, "\r\n")},
      {"Ctrl-Z first", std::string("\x1a") += lines(day, "\r\n")},
      {"long lines",
       lines({a, a + std::string(300, 'x') + "CI", b, std::string(5000, 'y') + "CO", a, a},
             "\r\n")},
      {"short lines",
       lines({a, "", "x", "CI", "9305200", "930520 0", "930520 08", a, "I", b}, "\r\n")},
      {"no valid date, hours outside 0 to 23",
       lines({a, logLine("999999", "08", "CI"), logLine("93052x", "08", "CO"),
              logLine("930520", "24", "CI"), logLine("930520", "99", "CO"),
              logLine("930520", "1a", "CI"), logLine("930520", " 7", "CI"), a},
             "\r\n")},
      {"codes", lines({a, a + "X", withByteAt(a, a.size() - 1, 'i'), b, b + "O", a}, "\r\n")},
      {"one line of another run between", lines({a, a, a, c, a, a, b, c, c, a}, "\r\n")},
      {"dates back and forth",
       lines({a, logLine("930101", "08", "CI"), a, logLine("930101", "08", "CO"), a}, "\r\n")},
      {"a CR among the start's bytes", lines({a, "930520 0\r8:12:34  G4ABC  CI", a}, "\n")},
      {"LFs after a CR", a + "\r\n\n" + b + "\r\n\n\n" + a + "\r" + c + "\r\n"},
      {"a CR after a LF in a line", a + "\r\n" + "930520 08\n\r:12 CI" + "\r\n" + a + "\r\n"},
      {"a LF first", std::string("\n") += lines({a, b}, "\r\n")},
      {"CR CR LF and LF CR", a + "\r\r\n" + b + "\n\r" + a + "\r\n" + c + "\n\r\n" + a + "\r\n"},
      {"mailboxes", lines(mailboxRun(), "\r\n")},
      {"mailboxes, LF ends", lines(mailboxRun(), "\n")},
  };
}

TEST(OnePassTest, CountsOddLogsAsTheLineByLinePath) {
  const std::size_t blockSizes[] = {1,   2,   3,   9,    63,   64,   65,
                                    100, 127, 128, 1000, 2047, 2049, LogReader::kBlockSize};
  for (const Case& c : oddLogs()) {
    for (LineEnds ends : {LineEnds::kAny, LineEnds::kCarriageReturn}) {
      for (std::size_t block : blockSizes) {
        for (std::size_t reads : {std::size_t{0}, std::size_t{7}, ~std::size_t{0}}) {
          if (reads == 0 && ends != LineEnds::kAny) continue;  // only logs of any end are lent
          ScanSetup setup;
          setup.lineEnds = ends;
          setup.blockSize = block;
          setup.readSize = reads;
          expectOnePassAsLineByLine(c.log, setup, c.what);
        }
      }
    }
  }
}

TEST(OnePassTest, CountsEverySeriesWithoutAPrefixAndAWindowAsTheLineByLinePath) {
  const std::string log = lines(busyDay(), "\r\n") + lines(busyDay(), "\n");
  ScanSetup setup;
  setup.selections = {{kBothWays, CallsignSet::kAll, {}},
                      {kIncoming, CallsignSet::kGb7, {}},
                      {kOutgoing, CallsignSet::kNonGb7, {}}};
  setup.window = {true, 19930521, 19930521};
  for (std::size_t block : {std::size_t{64}, std::size_t{1000}, LogReader::kBlockSize}) {
    setup.blockSize = block;
    expectOnePassAsLineByLine(log, setup, "a window");
  }
  // And what it counts is right, not only the same: the second day's 30 lines of each copy,
  // 20 in and 10 out, every fifth line of the day a mailbox's (lines 90 to 119: 90, 95, ...,
  // 115, of which 90, 105 out and 95, 100, 110, 115 in).
  const ScanResult got = scan(log, setup, true);
  EXPECT_EQ(totalOf(got, setup.selections[0], setup.window), 2 * 30);
  EXPECT_EQ(totalOf(got, setup.selections[1], setup.window), 2 * 4);
  EXPECT_EQ(totalOf(got, setup.selections[2], setup.window), 2 * (10 - 2));
  EXPECT_EQ(got.read.linesRead, 2 * 120);
}

// Random logs, mostly mailbox lines in runs, with any line end, junk, short and long lines and
// now and then a Ctrl-Z, scanned with random blocks and reads.
std::string randomLog(std::mt19937& random) {
  std::uniform_int_distribution<int> pick(0, 999);
  const char* ends[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\n\n", "\r\r\n", "\n\r", "\r\n\n"};
  const char* dates[] = {"930520", "930521", "930521", "991231", "000229", "930532"};
  const char* hours[] = {"00", "08", "08", "09", "23", "24", "9 "};
  const char* codes[] = {"CI", "CO", "CI", "CO", "CX", "I", ""};
  std::string log;
  const int lineCount = std::uniform_int_distribution<int>(0, 400)(random);
  const bool sameEnd = pick(random) < 500;  // one line end for the whole log, as logs are
  const int end = pick(random) % 9;
  std::size_t date = 0;
  std::size_t hour = 1;
  for (int i = 0; i < lineCount; ++i) {
    const int kind = pick(random);
    if (kind < 30) date = static_cast<std::size_t>(pick(random)) % 6;
    if (kind < 80) hour = static_cast<std::size_t>(pick(random)) % 7;
    std::string line = logLine(dates[date], hours[hour], codes[pick(random) % 7],
                               pick(random) < 200 ? "GB7ABC" : "G4ABC");
    if (kind >= 950) {
      line = std::string(static_cast<std::size_t>(pick(random) % 12), 'z');
    } else if (kind >= 940) {
      line.insert(10, std::string(static_cast<std::size_t>(pick(random) * 3), 'w'));
    } else if (kind >= 935) {
      line[static_cast<std::size_t>(pick(random)) % line.size()] = "\r\n\x1a"[pick(random) % 3];
    }
    log += line + (sameEnd ? ends[end] : ends[pick(random) % 9]);
  }
  if (pick(random) < 300 && !log.empty())
    log.resize(static_cast<std::size_t>(pick(random)) % log.size());
  return log;
}

TEST(OnePassTest, CountsRandomLogsAsTheLineByLinePath) {
  std::mt19937 random(20260102);
  for (int round = 0; round < 400; ++round) {
    const std::string log = randomLog(random);
    ScanSetup setup;
    setup.lineEnds = round % 3 == 0 ? LineEnds::kCarriageReturn : LineEnds::kAny;
    setup.blockSize = 1 + random() % (round % 2 ? 300 : 5000);
    setup.readSize = setup.lineEnds == LineEnds::kAny && round % 4 == 1 ? 0 : 1 + random() % 9000;
    if (round % 5 == 0) setup.window = {true, 19930521, 19991231};
    setup.selections = {{round % 2 ? kBothWays : kOutgoing, CallsignSet::kAll, {}}};
    SCOPED_TRACE("round " + std::to_string(round));
    expectOnePassAsLineByLine(log, setup, "random");
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(OnePassTest, RangesOfALentLogCountAsOneLineByLineScan) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    const std::string log = randomLog(random);
    const RangeOpener open = [&log](std::int64_t offset, std::int64_t size) {
      // Each range's slack is the bytes of the file after it, as a mapping's is.
      struct Range : InputFile {
        std::string_view bytes;
        std::string copy;
        std::size_t read(char*, std::size_t) override { return 0; }
        bool lendsBytes() const override { return true; }
        std::string_view lend(std::size_t most) override {
          const std::string_view block = bytes.substr(0, most);
          bytes.remove_prefix(block.size());
          return block;
        }
      };
      auto range = std::make_unique<Range>();
      range->copy =
          log.substr(static_cast<std::size_t>(offset)) + std::string(InputFile::kLendSlack, '\n');
      range->bytes = std::string_view(range->copy).substr(0, static_cast<std::size_t>(size));
      return std::unique_ptr<InputFile>(std::move(range));
    };
    const LineClassifier classes({{kIncoming, CallsignSet::kAll, {}}});
    ScanOptions options;
    options.lineEnds = LineEnds::kAny;
    const int ranges = 1 + round % 7;
    const auto size = static_cast<std::int64_t>(log.size());
    const ScanResult ranged = scanInRanges(size, ranges, 1, open, classes, options);
    options.onePass = false;
    const std::string where = "round " + std::to_string(round);
    // The same ranges line by line give the same runs as well; one scan of the whole, the same
    // counts (a run cut by a range is two).
    expectSameScan(ranged, scanInRanges(size, ranges, 1, open, classes, options), where);
    testing::MemoryInputFile file(log);
    const ScanResult whole = scanLog(file, classes, options);
    EXPECT_EQ(ranged.record, whole.record) << where;
    EXPECT_EQ(ranged.read, whole.read) << where;
    if (::testing::Test::HasFailure()) break;
  }
}

// The pass reads a piece's chunks from a place in memory of their own, before the piece's
// first line where that lies in the block: a log lent from each place in a cache line (and so
// blocks and pieces that start at each) counts as line by line.
TEST(OnePassTest, CountsALentLogAsTheLineByLinePathWhereverItLiesInMemory) {
  // Bytes lent from `at` in a buffer aligned to 64, the log's bytes after them as their slack.
  struct PlacedFile : InputFile {
    alignas(64) char buffer[16384];
    std::string_view rest;
    PlacedFile(const std::string& log, std::size_t at) {
      std::memset(buffer, '\n', sizeof buffer);
      std::memcpy(buffer + at, log.data(), log.size());
      rest = std::string_view(buffer + at, log.size());
    }
    std::size_t read(char*, std::size_t) override { return 0; }
    bool lendsBytes() const override { return true; }
    std::string_view lend(std::size_t most) override {
      const std::string_view block = rest.substr(0, most);
      rest.remove_prefix(block.size());
      return block;
    }
  };
  std::vector<std::string> day = mailboxRun();
  for (const std::string& line : busyDay()) day.push_back(line);
  const std::string log = "x\r\n" + lines(day, "\r\n") + lines(day, "\n");
  ASSERT_LE(log.size() + 64 + InputFile::kLendSlack, sizeof(PlacedFile::buffer));
  const LineClassifier classes({{kBothWays, CallsignSet::kAll, {}}});
  for (std::size_t at = 0; at < 64; ++at) {
    for (std::size_t block : {std::size_t{150}, std::size_t{2100}, LogReader::kBlockSize}) {
      ScanOptions options;
      options.lineEnds = LineEnds::kAny;
      options.blockSize = block;
      auto onePass = std::make_unique<PlacedFile>(log, at);
      const ScanResult got = scanLog(*onePass, classes, options);
      options.onePass = false;
      auto lineByLine = std::make_unique<PlacedFile>(log, at);
      expectSameScan(got, scanLog(*lineByLine, classes, options),
                     "at " + std::to_string(at) + ", block " + std::to_string(block));
    }
  }
}

BlockText textOf(const std::string& bytes, LineEnds ends, bool wide, bool lent = false) {
  return {bytes.data(), 0, bytes.size() - InputFile::kLendSlack, ends, wide, lent};
}

RunStart startOf(const std::string& line) {
  RunStart start;
  start.first = static_cast<unsigned char>(line[0]);
  std::memcpy(&start.rest, line.data() + 1, sizeof start.rest);
  return start;
}

// The pass itself: what it takes, where it stops, what it leaves; with both ways of comparing.
TEST(LineRunsTest, TakesARunUpToALineThatStartsOtherwise) {
  const std::string a = logLine("930520", "08", "CI");
  const std::string b = logLine("930520", "08", "CO");
  const std::string c = logLine("930520", "09", "CI");
  std::string text;
  for (int i = 0; i < 100; ++i) text += (i % 4 ? a : b) + "\r\n";  // 75 in, 25 out
  const std::size_t otherStart = text.size();
  text += c + "\r\n" + a + "\r";
  text += std::string(InputFile::kLendSlack, '\n');
  for (bool wide : {false, true}) {
    for (LineEnds ends : {LineEnds::kAny, LineEnds::kCarriageReturn}) {
      LineRuns pass(textOf(text, ends, wide, /*lent=*/wide));
      const RunLines run = pass.take(startOf(a));
      EXPECT_EQ(run.lines, 100);
      EXPECT_EQ(run.incoming, 75);
      EXPECT_EQ(run.outgoing, 25);
      EXPECT_EQ(run.lastStart, otherStart - a.size() - 2);
      EXPECT_EQ(pass.position(), otherStart);
      EXPECT_FALSE(pass.leftToReader());
      // The line of another hour, looked at alone, then the last line, which a CR in the
      // block's last byte ends.
      FoundLine line;
      ASSERT_TRUE(pass.current(line));
      EXPECT_EQ(line.stop, otherStart + c.size());
      EXPECT_EQ(line.next, otherStart + c.size() + 2);
      pass.skip(line);
      EXPECT_EQ(pass.take(startOf(c)).lines, 0);
      ASSERT_TRUE(pass.current(line));
      EXPECT_EQ(line.stop, otherStart + c.size() + 2 + a.size());
      EXPECT_EQ(line.next, line.stop + 1);
      pass.skip(line);
      EXPECT_FALSE(pass.current(line));
      EXPECT_FALSE(pass.leftToReader());
    }
  }
}

TEST(LineRunsTest, CountsTheMailboxesOfARunByDirection) {
  // The run's lines up to the short one, which stops it for a look of its own: in, in and a
  // mailbox, out and a mailbox, in and a mailbox, out, in, no connection.
  std::vector<std::string> run = mailboxRun();
  run.resize(8);
  for (const std::string end : {"\r\n", "\n"}) {
    run[7] = end == "\n" ? "930520 08:12:3CI" : "930520 08:12:CI";
    const std::string text =
        lines(run, end) + "GB7XYZ  Via node CI" + end + std::string(InputFile::kLendSlack, ' ');
    for (bool wide : {false, true}) {
      LineRuns pass(textOf(text, LineEnds::kAny, wide, /*lent=*/wide));
      const RunLines taken = pass.take(startOf(run[0]));
      EXPECT_EQ(taken.lines, 7) << wide;
      EXPECT_EQ(taken.incoming, 4) << wide;
      EXPECT_EQ(taken.outgoing, 2) << wide;
      EXPECT_EQ(taken.incomingGb7, 2) << wide;
      EXPECT_EQ(taken.outgoingGb7, 1) << wide;
      EXPECT_EQ(pass.position(), text.find(run[7] + end)) << wide;
    }
  }
}

TEST(LineRunsTest, LeavesAPieceOfUnlikeEndsOrACtrlZToTheReader) {
  const std::string a = logLine("930520", "08", "CI");
  struct Leave {
    const char* what;
    std::string tail;
    LineEnds ends;
  } cases[] = {
      {"a lone LF among CR LFs", "x\n", LineEnds::kAny},
      {"a lone CR", "x\ry\r\n", LineEnds::kAny},
      {"a LF with CR ends", a + "\n", LineEnds::kCarriageReturn},
      {"a Ctrl-Z", a + "\x1a\r\n", LineEnds::kAny},
  };
  for (const Leave& c : cases) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += a + "\r\n";  // five pieces or so
    const std::size_t odd = text.size();
    text += c.tail;
    for (int i = 0; i < 200; ++i) text += a + "\r\n";
    text += std::string(InputFile::kLendSlack, ' ');
    for (bool wide : {false, true}) {
      LineRuns pass(textOf(text, c.ends, wide, /*lent=*/wide));
      const RunLines run = pass.take(startOf(a));
      // Taken up to the piece the odd line end lies in, and no further.
      EXPECT_TRUE(pass.leftToReader()) << c.what;
      EXPECT_LE(pass.position(), odd) << c.what;
      EXPECT_GT(pass.position() + LineRuns::kPieceBytes + a.size(), odd) << c.what;
      EXPECT_EQ(run.lines * static_cast<std::int64_t>(a.size() + 2),
                static_cast<std::int64_t>(pass.position()))
          << c.what;
      FoundLine line;
      EXPECT_FALSE(pass.current(line)) << c.what;
    }
  }
}

TEST(LineRunsTest, TakesNoLineOverALoneCrAtAPiecesEnd) {
  // CR LF lines up to a line that a lone CR ends in the first piece's last byte, then lines
  // ended by a LF alone: the CR's line ends there, not at the next LF.
  const std::string a = logLine("930520", "08", "CI");
  std::string text;
  const std::size_t piece = LineRuns::kPieceBytes;
  while (text.size() + 2 * (a.size() + 2) < piece) text += a + "\r\n";
  const std::size_t crLine = text.size();
  text += a.substr(0, 9) + std::string(piece - 1 - crLine - 11, 'x') + "CO\r";
  ASSERT_EQ(text.size(), piece);
  for (int i = 0; i < 100; ++i) text += a + "\n";
  text += std::string(InputFile::kLendSlack, ' ');
  for (bool wide : {false, true}) {
    LineRuns pass(textOf(text, LineEnds::kAny, wide, /*lent=*/!wide));
    const RunLines run = pass.take(startOf(a));
    EXPECT_EQ(run.lines * static_cast<std::int64_t>(a.size() + 2),
              static_cast<std::int64_t>(crLine))
        << wide;
    EXPECT_EQ(pass.position(), crLine) << wide;
    FoundLine line;
    if (pass.current(line)) {
      EXPECT_EQ(line.stop, piece - 1) << wide;
    }
  }
}

TEST(FindLineTest, FindsALineByEitherRule) {
  struct Find {
    std::string bytes;
    LineEnds ends;
    bool found;
    std::size_t stop;
    std::size_t next;
  } cases[] = {
      {"ab\r\ncd", LineEnds::kAny, true, 2, 4},
      {"ab\ncd", LineEnds::kAny, true, 2, 3},
      {"ab\rcd", LineEnds::kAny, true, 2, 3},
      {"ab\r", LineEnds::kAny, true, 2, 3},  // a CR last: the next block's LF is skipped then
      {"ab\x1a\r\n", LineEnds::kAny, false, 0, 0},
      {"abcd", LineEnds::kAny, false, 0, 0},
      {"ab\r\n\n\ncd", LineEnds::kCarriageReturn, true, 2, 6},
      {"ab\ncd\r", LineEnds::kCarriageReturn, true, 5, 6},
      {"a\n\rb\rc", LineEnds::kCarriageReturn, true, 4, 5},  // a CR after a LF stays in the line
      {"\rb", LineEnds::kCarriageReturn, true, 0, 1},
      {"ab\n\x1a\r", LineEnds::kCarriageReturn, false, 0, 0},
  };
  for (const Find& c : cases) {
    const std::string bytes = c.bytes + std::string(InputFile::kLendSlack, '\n');
    FoundLine line;
    const BlockText text{bytes.data(), 0, c.bytes.size(), c.ends, false};
    ASSERT_EQ(findLine(text, 0, line), c.found) << c.bytes;
    if (!c.found) continue;
    EXPECT_EQ(line.stop, c.stop) << c.bytes;
    EXPECT_EQ(line.next, c.next) << c.bytes;
  }
}

}  // namespace
}  // namespace braxel
