/*
 * Runs small logs through countLogs with LatestConnections::watch wrapped around the log source,
 * and checks the latest line reported for each selection. The helper latestOf does the wiring once
 * for each entry of kReadings, so one expected answer is held against mapped files, offset reads,
 * gzip data, pipes and very short reads. Hand-written logs pin down the edge cases, and random
 * logs are compared with Model, which works out the answer line by line. Answers are read only
 * after countLogs has returned, because a regular file's second pass runs from checkWhole, the
 * last step of countLog.
 */
#include "analysis/latest_connection.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "analysis/log_count.h"
#include "platform/errors.h"
#include "support/fault_injection.h"
#include "support/gzip_data.h"
#include "support/memory_file_system.h"

namespace braxel {
namespace {

// How a log is kept in the in-memory file system: a regular file, or a FIFO read as a stream.
enum class Kind { kRegular, kPipe };

// The one log `log`, handed to the count as its sequence.
LogSequence sequenceOf(std::unique_ptr<LogSource>& log) {
  // The sequence captures the caller's pointer by reference and moves the log out of it, so it can
  // be opened once only and the pointer must outlive it. countLogs then owns the log and closes it
  // after counting.
  LogSequence logs;
  logs.size = 1;
  logs.open = [&log](std::size_t) { return std::move(log); };
  return logs;
}

// yyyymmddhhmmss of a line time, 0 for none: easy to read and to compare.
long long stampOf(const std::optional<LineTime>& t) {
  if (!t) return 0;
  // The 100LL widens the sum before it outgrows 32 bits: 1993, 3, 16 gives 19930316, and with
  // 23:59:59 the result is 19930316235959. Fixed decimal places make numeric order the same as
  // time order.
  return ((t->date.year * 100LL + t->date.month) * 100 + t->date.day) * 1000000 +
         t->time.hours * 10000 + t->time.minutes * 100 + t->time.seconds;
}

// One way of reading a log: as the count reads it, with the pass's pieces.
struct Reading {
  const char* what;
  Kind kind;
  bool gzip;
  bool mappable;
  int threads;
  std::int64_t pieceBytes;
  std::size_t mostPerRead = 0;  // a stream of reads of at most so many bytes; 0: none
  bool oneThread = false;       // the system starts no thread: the pieces one after the other
};
// The first entry keeps the program's piece size, so these small logs stay in one piece. Pieces of
// 7 bytes or 1 byte are shorter than the date and time of a line, which forces cuts inside those
// fields and between a CR and its LF. The 1 << 20 threads lift the limit of a piece a thread,
// leaving the piece size alone to decide the cuts; noThread keeps that many threads from being
// started.
constexpr Reading kReadings[] = {
    {"mapped, whole", Kind::kRegular, false, true, 1, LatestConnections::kPieceBytes},
    {"at offsets, 4 threads", Kind::kRegular, false, false, 4, 7},
    {"mapped, 3 threads", Kind::kRegular, false, true, 3, 64},
    {"a piece every 7 bytes", Kind::kRegular, false, false, 1 << 20, 7, 0, true},
    {"a piece every byte, mapped", Kind::kRegular, false, true, 1 << 20, 1, 0, true},
    {"a pipe", Kind::kPipe, false, true, 4, 7},
    {"gzip data", Kind::kRegular, true, true, 4, 7},
    {"a stream a byte a read", Kind::kPipe, false, true, 1, 7, 1},
    {"a stream 5 bytes a read", Kind::kPipe, false, true, 1, 7, 5},
};

// Throws what the std::thread constructor throws when the system has no thread to give, so the
// pass has to get through its pieces without help.
std::thread noThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Standard input that gives its bytes in short reads.
class ShortReads : public LogSource {
 public:
  ShortReads(std::string text, std::size_t mostPerRead)
      : text_(std::move(text)), mostPerRead_(mostPerRead) {}
  const std::string& name() const override { return name_; }
  FileIdentity identity() const override { return {}; }
  std::unique_ptr<InputFile> stream() override {
    return std::make_unique<testing::MemoryInputFile>(text_, mostPerRead_);
  }
  // A negative size sends countLog down its stream branch, which returns before it would ask for
  // ranges or call checkWhole; the overrides below can therefore be stubs.
  std::int64_t size() const override { return -1; }
  bool prepareRanges(const RangeReading&) override { return false; }
  std::unique_ptr<InputFile> range(std::int64_t, std::int64_t) override { return nullptr; }
  void checkWhole() override {}

 private:
  std::string name_ = "-";
  std::string text_;
  std::size_t mostPerRead_;
};

// The latest line of each selection, `text` read as `reading` says through the count.
std::vector<long long> latestOf(const std::string& text, const std::vector<Selection>& selections,
                                const DateWindow& window, const Reading& reading) {
  // Declared before `latest`, which keeps a reference to it, and so destroyed after it.
  const LineClassifier classes(selections);
  testing::MemoryFileSystem files;
  files.files["LOG"] = reading.gzip ? testing::gzipped(text) : text;
  if (reading.kind == Kind::kPipe) files.pipes.insert("LOG");
  if (!reading.mappable) files.unmappable.insert("LOG");
  // Must outlive the log that watch returns, which hands its findings to this object.
  LatestConnections latest(classes, window);
  std::unique_ptr<LogSource> log = reading.mostPerRead > 0
                                       ? std::make_unique<ShortReads>(text, reading.mostPerRead)
                                       : files.openLog("LOG");
  log = latest.watch(std::move(log), reading.threads,
                     reading.oneThread ? ThreadStarter(noThread) : startThread, reading.pieceBytes);
  ScanOptions options;
  // The pass ends lines at CR, LF or CR LF, so the count is set to the same line ends, and below
  // to the same window.
  options.lineEnds = LineEnds::kAny;
  options.dates = window;
  // The piece-cutting entries name 1 << 20 threads, a number meant for watch alone, so the count
  // is capped at 8. Logs this small are under the 2 MiB a thread that countLog asks for, so it
  // counts them on one thread anyway.
  countLogs(sequenceOf(log), classes, options, std::min(reading.threads, 8));
  std::vector<long long> stamps;
  for (std::size_t s = 0; s < selections.size(); ++s) stamps.push_back(stampOf(latest.latestOf(s)));
  return stamps;
}

const Selection kInAll{kIncoming, CallsignSet::kAll, {}};
const Selection kInGb7{kIncoming, CallsignSet::kGb7, {}};
const Selection kOutAll{kOutgoing, CallsignSet::kAll, {}};
const Selection kOutG4{kOutgoing, CallsignSet::kPrefix, "G4"};
const Selection kBothAll{kBothWays, CallsignSet::kAll, {}};

TEST(LatestConnectionTest, TheLatestDateAndTimeOfTheLinesOfEachSelection) {
  // The Text line holds a second date and time in its middle. A piece that starts exactly there
  // sees what looks like a complete outgoing line of 1999, yet the answer for outgoing G4 calls
  // must stay 19930102100000, from the date at the line's true start.
  const std::string log =
      "930101 10:00:00  G4ABC  Connected CI\r\n"
      "930102 10:00:00  G4ABC  Text: 990101 12:00:00  G4ABC CO\r\n"  // a line's piece
      "930316 23:59:59  G4ABC  Connected CI\r\n"
      "930316 08:00:00  GB7ABC Connected CI\r\n"  // after it in the log, earlier in the day
      "930315 09:30:15  GB7XYZ Connected CO\r\n"
      "930317 24:00:00  G4ABC  Connected CO\r\n"  // no time of day
      "930317 12:60:00  G4ABC  Connected CO\r\n"
      "930317 12:00     G4ABC  Connected CO\r\n"
      "930230 12:00:00  G4ABC  Connected CO\r\n"  // no such day
      "930318 12:00:00  G4ABC  Connected CX\r\n"  // no connection
      "930319 12:00:00  G4A\x1a"                  // after a Ctrl-Z: not read
      "930320 12:00:00  G4ABC  Connected CO\r\n";
  const std::vector<Selection> selections = {kInAll, kInGb7, kOutAll, kOutG4, kBothAll};
  const struct {
    const char* what;
    DateWindow window;
    // One stamp per selection, in the order of `selections`, with 0 where no line qualifies. Up to
    // 15 March the incoming GB7 selection gets 0, since its one line is of the 16th.
    std::vector<long long> want;
  } cases[] = {
      {"no window",
       {},
       {19930316235959, 19930316080000, 19930315093015, 19930102100000, 19930316235959}},
      {"to 15 March",
       {true, 0, 19930315},
       {19930101100000, 0, 19930315093015, 19930102100000, 19930315093015}},
      {"from 16 March",
       {true, 19930316, 99991231},
       {19930316235959, 19930316080000, 0, 0, 19930316235959}},
  };
  for (const auto& c : cases) {
    for (const Reading& reading : kReadings) {
      EXPECT_EQ(latestOf(log, selections, c.window, reading), c.want)
          << c.what << ", " << reading.what;
    }
  }
}

TEST(LatestConnectionTest, YearsEightyToNinetyNineComeBeforeTheYearsAfterThem) {
  // Two-digit years from 80 up belong to the 1900s and the rest to the 2000s, so 79 is 2079 and
  // beats 80, which is 1980. The logs also cover a later line that is older, bare CR line ends and
  // a last line with no line end.
  const struct {
    std::string log;
    long long want;
  } cases[] = {
      {"991231 23:59:59  G4ABC  CI\n000101 00:00:01  G4ABC  CI\n", 20000101000001},
      {"000101 00:00:01  G4ABC  CI\r991231 23:59:59  G4ABC  CI\r", 20000101000001},
      {"791231 00:00:00  G4ABC  CI\r\n800101 23:00:00  G4ABC  CI", 20791231000000},
  };
  for (const auto& c : cases) {
    for (const Reading& reading : kReadings) {
      EXPECT_EQ(latestOf(c.log, {kInAll}, {}, reading), std::vector<long long>{c.want})
          << c.log << reading.what;
    }
  }
}

// --- random logs against a model of the lines, written here ---------------------------------

struct Model {
  std::vector<Selection> selections;
  DateWindow window;

  bool counts(const Selection& s, const std::string& line) const {
    if (line.size() < 2) return false;
    const std::string code = line.substr(line.size() - 2);
    const bool in = code == "CI";
    const bool out = code == "CO";
    if (!(s.direction.both ? in || out : s.direction.code == "CI" ? in : out)) return false;
    // The callsign starts at column 17, after the date, a blank, the time and two blanks. The size
    // test is needed because substr throws when the start lies beyond the end; a shorter line gets
    // an empty callsign, which still counts for kAll and kNonGb7.
    const std::string call = line.size() > 17 ? line.substr(17, 6) : "";
    switch (s.calls) {
      case CallsignSet::kAll:
        return true;
      case CallsignSet::kGb7:
        return call.starts_with("GB7");
      case CallsignSet::kNonGb7:
        return !call.starts_with("GB7");
      case CallsignSet::kPrefix:
        return call.starts_with(s.prefix);
    }
    return false;
  }
  // yyyymmddhhmmss of a line with a valid date in the window and a time of day, else 0.
  long long stamp(const std::string& line) const {
    if (line.size() < 15) return 0;
    int d[12];
    // Columns of the twelve digits: 0-5 for yymmdd, then two each for hours, minutes and seconds.
    // The colons at 9 and 12 are checked separately, and column 6 is not looked at.
    const int at[12] = {0, 1, 2, 3, 4, 5, 7, 8, 10, 11, 13, 14};
    for (int i = 0; i < 12; ++i) {
      if (line[at[i]] < '0' || line[at[i]] > '9') return 0;
      d[i] = line[at[i]] - '0';
    }
    if (line[9] != ':' || line[12] != ':') return 0;
    const int yy = d[0] * 10 + d[1];
    const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
    const int month = d[2] * 10 + d[3];
    const int day = d[4] * 10 + d[5];
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return 0;
    const int key = year * 10000 + month * 100 + day;
    // Both ends of the window are included: with `to` at 19930315, a line of 15 March still
    // counts.
    if (window.limited && (key < window.from || key > window.to)) return 0;
    const int h = d[6] * 10 + d[7];
    const int m = d[8] * 10 + d[9];
    const int sec = d[10] * 10 + d[11];
    if (h > 23 || m > 59 || sec > 59) return 0;
    return key * 1000000LL + h * 10000 + m * 100 + sec;
  }
  std::vector<long long> latest(const std::string& text) const {
    std::vector<long long> latest(selections.size(), 0);
    std::string line;
    // Runs at every CR and every LF, so a CR LF pair also yields an empty line, which `counts`
    // turns away for being shorter than two characters.
    const auto end = [&] {
      for (std::size_t s = 0; s < selections.size(); ++s) {
        if (counts(selections[s], line)) latest[s] = std::max(latest[s], stamp(line));
      }
      line.clear();
    };
    for (const char c : text) {
      if (c == 26) break;
      if (c == '\r' || c == '\n') {
        end();
      } else {
        line += c;
      }
    }
    // Takes the text left when the log ends without a line end or a Ctrl-Z stops the loop: a line
    // cut off there still counts if what remains ends in a connection code.
    end();
    return latest;
  }
};

std::string randomLog(std::mt19937& random, int lines) {
  const char* calls[] = {"GB7ABC", "G4ABC ", "G4", "M0XYZ ", "GB7"};
  // The empty end joins a line to the next one: the result has the date and callsign of the first
  // and the connection code of the last.
  const char* ends[] = {"\r\n", "\n", "\r", "\r\n\n", ""};
  std::string log;
  for (int i = 0; i < lines; ++i) {
    char line[96];
    const int year = random() % 8 == 0 ? 0 : 93 + static_cast<int>(random() % 7);
    // The ranges run slightly past what is valid, with day 0, hours 24 and 25 and minute 60, and
    // day 31 also falls in shorter months, so some lines must be rejected for their date or time.
    std::snprintf(line, sizeof line, "%02d%02d%02d %02d:%02d:%02d  %-6s Connected %s", year % 100,
                  1 + static_cast<int>(random() % 12), static_cast<int>(random() % 32),
                  static_cast<int>(random() % 26), static_cast<int>(random() % 61),
                  static_cast<int>(random() % 60), calls[random() % 5], random() % 2 ? "CI" : "CO");
    log += line;
    // Puts 300 to 599 bytes between the date and the closing CI, so with small pieces or short
    // reads the two are many reads apart.
    if (random() % 40 == 0) log += std::string(300 + random() % 300, 'x') + "CI";  // a long one
    log += ends[random() % 5];
  }
  return log;
}

TEST(LatestConnectionTest, RandomLogsReadEveryWayAgreeWithAModel) {
  // A fixed seed makes each run of the same build use the same logs.
  std::mt19937 random(27);
  // The window leaves out the generated years 1993, 1999 and 2000, so the latest line of the whole
  // log is often not the answer.
  const Model model{
      {kInAll, kInGb7, kOutAll, kOutG4, kBothAll, Selection{kBothWays, CallsignSet::kNonGb7, {}}},
      {true, 19940101, 19981231}};
  for (int round = 0; round < 6; ++round) {
    std::string log = randomLog(random, 400);
    // Odd rounds get a Ctrl-Z at a random place, possibly inside a line; everything after it must
    // be ignored.
    if (round % 2 == 1) log.insert(random() % log.size(), 1, '\x1a');
    const std::vector<long long> want = model.latest(log);
    ASSERT_NE(want[0], 0) << "a log without a dated incoming line tells little";
    for (const Reading& reading : kReadings) {
      EXPECT_EQ(latestOf(log, model.selections, model.window, reading), want)
          << "round " << round << ", " << reading.what;
    }
  }
}

TEST(LatestConnectionTest, AFailedReadOfThePassIsTheLogsError) {
  const LineClassifier classes({kInAll});
  testing::MemoryFileSystem memory;
  memory.files["LOG"] = std::string(4000, 'x');
  testing::FaultyFileSystem files(memory);
  // The count reads the log as one range; the pass's third piece fails.
  files.fail({testing::Call::kOpenRange, 4, "LOG", EIO});
  LatestConnections latest(classes, {});
  // With 4000 bytes and pieces of at least 100, the four threads are what limits the number of
  // pieces. The count's own range is the first one opened, which makes the fourth opening the
  // pass's third.
  std::unique_ptr<LogSource> log = latest.watch(files.openLog("LOG"), 4, startThread, 100);
  ScanOptions options;
  options.lineEnds = LineEnds::kAny;
  try {
    // The pass runs inside checkWhole, so its error has to come out of countLogs even though the
    // count's own read succeeded.
    countLogs(sequenceOf(log), classes, options, 1);
    ADD_FAILURE() << "no error";
  } catch (const FatalError& error) {
    EXPECT_EQ(error.detail().substr(0, 5), "LOG: ") << error.detail();
  }
}

}  // namespace
}  // namespace braxel
