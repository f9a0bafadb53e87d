#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"
#include "store/store.h"

namespace braxel {

// How a log is known again, so that each of its lines is counted once whatever name, copy,
// rotation or compression brings it back.
//
// A log is its lines, from its first connection line on, each line's text without its line end
// (CR LF, a lone CR and a lone LF are one line end alike). Its identity is the hash of that
// first connection line; what it holds, a chain of the lines' hashes, with a checkpoint every
// kCheckpointLines lines. The lines before its first connection line are its banner, which
// other logs may share (the mailbox writes one at every start): they are counted with the log
// the first time it is held and say nothing of which log it is. Then for the lines of a log
// given again, in order:
// - a first connection line that no held log has, and that is no anchor of one (a connection
//   line of a held log right after a line of no connection, where a log inside another began:
//   `cat LOG.1 LOG.0` held before LOG.0 by itself): a new log, all of its lines new; at an
//   anchor, the lines must be that log's from there, up to its next checkpoint or its end, else
//   the log is new after all;
// - one that a held log has: the lines must be that log's, line for line, as far as it holds
//   them (checked at every checkpoint and at its end); a log that stops before the held end is
//   that log's beginning (nothing new; the lines after its last checkpoint cannot be checked);
//   one that differs is a changed log, of which nothing is counted;
// - past the end of a held log's lines, the next connection line begins another log: a held
//   one where the lines from it on are that log's up to its first checkpoint or its end (or
//   from an anchor; the lines just before it held as its banner where they are that), else a
//   new one, the lines before it its banner; lines of no connection at the stream's end are the
//   held log's own. So the part of a stream that is another log (`cat LOG.1 LOG.0`) is known as
//   that log when the log comes again by itself.
// - a file read on from where the store read it to (the fast path), and a new log, take the
//   lines that follow as their own, except where a connection line begins a held log and the
//   lines after it are that log's up to its first checkpoint or its end: from there they are
//   that log's. A held log matched so and then found to differ, or whose lines the stream ends
//   inside of before then, was no such log: its lines count as new to the log before (a log
//   may end with the line another begins with: a station that connected twice in a second as
//   the log was rotated).
// A finished log (gzipped, or standard input) that has no connection line at all is known by
// its banner alone; an unfinished one waits until it has a connection line. A log that begins
// inside a held one anywhere but at an anchor (its head cut off) is a new log.

// The hash of a line's text, or of any bytes.
std::uint64_t bytesHash(std::string_view bytes);
// The chain of line hashes: the chain of no line, and the chain of `chain` and one line more.
inline constexpr std::uint64_t kChainStart = 0x6a09e667f3bcc908ULL;
std::uint64_t chainStep(std::uint64_t chain, std::uint64_t lineHash);

// One line as the matcher sees it: where it lies in the bytes read (from its first byte to past
// its line end) and what it is.
struct LineItem {
  std::uint64_t hash = 0;
  bool connection = false;  // its last two characters are a direction code (CI or CO)
  bool outgoing = false;    // CO
  std::int64_t begin = 0;
  std::int64_t end = 0;
  // Its first kHeadBytes characters (the whole of a shorter line): the date, the time and the
  // callsign.
  static constexpr std::size_t kHeadBytes = 24;
  char head[kHeadBytes] = {};
  std::uint8_t headLength = 0;
  std::string_view headText() const { return {head, headLength}; }
};

// A run of new lines that goes to one log.
struct NewLines {
  std::int64_t begin = 0;  // bytes of the stream
  std::int64_t end = 0;
  std::size_t log = 0;  // LogMatcher::logs() index
  std::int64_t lines = 0;
};

// Decides, line by line, which lines of one stream of log lines are new and to which log they
// belong, against the logs a store holds.
class LogMatcher {
 public:
  // `held` the logs of the store; `checkpoints(id)` the checkpoints of one of them, asked only
  // when they are needed.
  // `tail(id)` the chain after each line of one past its last checkpoint (Store::tail).
  LogMatcher(std::vector<HeldLog> held,
             std::function<std::vector<std::uint64_t>(std::int64_t)> checkpoints,
             std::function<std::vector<Anchor>(std::uint64_t)> anchors = {},
             std::function<std::vector<std::uint64_t>(std::int64_t)> tail = {});

  // The stream goes on from the end of held log `index`'s lines (its fast path): what follows
  // is new to it. Before the first line.
  void resume(std::size_t index);
  void line(const LineItem& item);
  // Where the new anchors go as they come, a batch at a time (their log a logs() index), so
  // that memory stays bounded whatever the log; without it they stay in logs().
  void onAnchors(std::function<void(std::vector<Anchor>&)> sink) { anchorSink_ = std::move(sink); }
  // Gives the anchors not yet given to the sink.
  void flushAnchors();
  // After the last line; `finished` for a stream that will not grow (gzipped, standard input).
  void finish(bool finished);

  bool changed() const { return changed_; }
  // When changed(): the held log it differs from.
  std::size_t changedFrom() const { return changedFrom_; }

  // The logs: the held ones first, in their order, then those the stream begins. Their
  // lines, chain and checkpoints as they are after the stream.
  struct Log {
    HeldLog row;
    std::vector<std::uint64_t> newCheckpoints;  // from number row.lines / kCheckpointLines on
    std::int64_t firstNewCheckpoint = 0;
    std::vector<Anchor> newAnchors;  // their log is its id once it has one
    // The chain after each new line past the log's last checkpoint; the whole of its tail when
    // tailFromStart (a new log, or one that passed a checkpoint), else what follows the held
    // tail.
    std::vector<std::uint64_t> newTail;
    bool tailFromStart = false;
    bool touched = false;  // new lines, or new
  };
  const std::vector<Log>& logs() const { return logs_; }
  // The new lines, in the order of the stream.
  const std::vector<NewLines>& newLines() const { return new_; }
  std::int64_t newLineCount() const { return newCount_; }
  std::int64_t heldLineCount() const { return heldCount_; }
  // After finish(): the log the stream's last line belongs to, whose lines a stream that grows
  // goes on with (the fast path of the stream's file); -1 for none (a changed log, or a stream
  // that ends inside a held log's lines or before its first connection line).
  std::int64_t endLog() const;
  // The end of the last line taken (matched or new): where the next read of the stream goes on.
  std::int64_t endTaken() const { return endTaken_; }
  // The latest new connection line by its date and time of day (yyyymmdd, "hh:mm:ss" as the
  // line has it); 0 for none.
  int latestDate() const { return latestDate_; }
  const std::string& latestTime() const { return latestTime_; }
  // Of each log (logs() index) and date of new connection lines: the latest line of each kind
  // (latestStamp).
  const std::map<std::pair<std::size_t, int>, std::array<std::int64_t, kKinds>>& latestByDate()
      const {
    return latestByDate_;
  }
  // Of each log and callsign field and direction (totalKeyOf): the latest new line; empty when
  // there were too many callsigns to keep (kMostCallsigns).
  const std::map<std::size_t, std::unordered_map<std::uint64_t, std::int64_t>>& latestByCallsign()
      const {
    return latestByCallsign_;
  }
  bool callsignsLatestKept() const { return !tooManyCallsigns_; }
  static constexpr std::size_t kMostCallsigns = 1 << 18;

 private:
  enum class Mode { kBanner, kMatch, kAfter, kExtend };
  // A held log being matched, from its first connection line.
  struct Match {
    std::size_t log = 0;
    std::int64_t lines = 0;
    std::uint64_t chain = kChainStart;
    bool tentative = false;       // begun inside the stream, after the lines of another log
    Mode from = Mode::kExtend;    // where a tentative match began: what its lines are if it fails
    std::vector<LineItem> since;  // when tentative: the lines since it began (its banner first)
  };

  void take(const LineItem& item);
  void takeNew(const LineItem& item);
  void noteLatest(const LineItem& item, std::size_t log);
  void pushNew(const LineItem& item, std::size_t log);
  void addLine(Log& log, std::uint64_t hash);
  void flushRun();
  // A tentative match of held log `log` from `item` on, the run's lines before its banner taken
  // as the current log's; `from` is what the lines are if the match fails.
  void beginHeld(std::size_t log, const LineItem& item, Mode from);
  void startMatch(std::size_t log, const LineItem& item, bool tentative);
  void advanceMatch(const LineItem& item);
  void checkMatch();
  void confirm();
  void fallBack();
  std::size_t newLog(const LineItem& first, std::int64_t bannerLines, std::uint64_t bannerHash);
  const std::vector<std::uint64_t>& checkpointsOf(std::size_t log);
  std::uint64_t runHash(std::size_t from) const;
  std::int64_t heldFind(std::uint64_t identity) const;

  std::vector<Log> logs_;
  std::vector<HeldLog> original_;  // the held logs as the store holds them
  std::size_t heldCount0_;
  std::function<std::vector<std::uint64_t>(std::int64_t)> loadCheckpoints_;
  std::function<std::vector<Anchor>(std::uint64_t)> loadAnchors_;
  std::function<std::vector<std::uint64_t>(std::int64_t)> loadTail_;
  // A match that ends inside the held log's lines past its last checkpoint: false where its
  // chain there is not the held one.
  bool sameAtShortEnd();
  std::function<void(std::vector<Anchor>&)> anchorSink_;
  std::vector<Anchor> pendingAnchors_;
  // The held log and place where a connection line of hash `hash` is an anchor; false for none.
  bool anchorFind(std::uint64_t hash, std::size_t& log, Anchor& anchor);
  void startAt(std::size_t log, const Anchor& anchor, const LineItem& item, Mode from);
  bool afterNoConnection_ = false;  // the line taken follows a line of no connection
  bool lastNoConnection_ = false;
  std::unordered_map<std::size_t, std::vector<std::uint64_t>> checkpoints_;
  std::unordered_multimap<std::uint64_t, std::size_t> byIdentity_;
  std::unordered_set<std::size_t> excluded_;  // held logs found to be no part of this stream

  Mode mode_ = Mode::kBanner;
  std::size_t current_ = 0;  // kExtend: the log the new lines go to
  Match match_;
  std::deque<LineItem> run_;  // the lines of no connection not yet given to a log
  // At the stream's start, the lines before its first connection line.
  std::int64_t bannerBegin_ = 0;
  std::int64_t bannerEnd_ = 0;
  std::int64_t bannerLines_ = 0;
  std::uint64_t bannerChain_ = kChainStart;
  std::int64_t firstLog_ = -1;
  bool switched_ = false;
  bool changed_ = false;
  std::size_t changedFrom_ = 0;
  std::vector<NewLines> new_;
  std::int64_t newCount_ = 0;
  std::int64_t heldCount_ = 0;
  std::int64_t endTaken_ = 0;
  int latestDate_ = 0;
  std::string latestTime_;
  std::map<std::pair<std::size_t, int>, std::array<std::int64_t, kKinds>> latestByDate_;
  std::map<std::size_t, std::unordered_map<std::uint64_t, std::int64_t>> latestByCallsign_;
  std::size_t callsignsKept_ = 0;
  bool tooManyCallsigns_ = false;
  // The last line's log and date, and where their latest lines are kept: a log comes in date
  // order, so most lines look nothing up.
  std::size_t latestLog_ = static_cast<std::size_t>(-1);
  int latestKey_ = -1;
  std::array<std::int64_t, kKinds>* latestDay_ = nullptr;
  std::unordered_map<std::uint64_t, std::int64_t>* latestCalls_ = nullptr;
  // The date field of the last new connection line and its date, looked up once a change.
  std::string lastDateField_;
  int lastDateKey_ = 0;
};

// Where a read of a log's lines stopped.
struct SplitEnd {
  std::int64_t offset = 0;  // past the last line given
  bool afterCr = false;     // the last line given ended at a CR (a LF next ends no line)
  bool ctrlZ = false;       // a Ctrl-Z ended the log there
};

// Reads `file` (the stream's bytes from `offset` on) into lines and gives each to `matcher`:
// every line that has its end, and with `finished` the last one without. `afterCr`: the byte
// before `offset` was a CR. A Ctrl-Z ends the log, as the scan reads it. Throws what the file
// throws.
SplitEnd splitLines(InputFile& file, std::int64_t offset, bool afterCr, bool finished,
                    LogMatcher& matcher);

}  // namespace braxel
