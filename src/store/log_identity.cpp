#include "store/log_identity.h"

// Its functions built in from the header: no library to load at the program's start.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "analysis/log_scan.h"
#include "core/fixed_column_format.h"

namespace braxel {

std::uint64_t bytesHash(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

std::uint64_t chainStep(std::uint64_t chain, std::uint64_t lineHash) {
  const std::uint64_t both[2] = {chain, lineHash};
  return XXH3_64bits(both, sizeof both);
}

namespace {

// The most lines of no connection kept undecided in a log's new lines, for a banner of another
// log that may follow: a longer run is new to the log, but for its last lines.
constexpr std::size_t kMostRun = 4096;

}  // namespace

LogMatcher::LogMatcher(std::vector<HeldLog> held,
                       std::function<std::vector<std::uint64_t>(std::int64_t)> checkpoints,
                       std::function<std::vector<Anchor>(std::uint64_t)> anchors,
                       std::function<std::vector<std::uint64_t>(std::int64_t)> tail)
    : heldCount0_(held.size()),
      loadCheckpoints_(std::move(checkpoints)),
      loadAnchors_(std::move(anchors)),
      loadTail_(std::move(tail)) {
  for (std::size_t i = 0; i < held.size(); ++i) {
    Log log;
    log.firstNewCheckpoint = held[i].lines / kCheckpointLines;
    log.row = std::move(held[i]);
    if (log.row.identity != 0) byIdentity_.emplace(log.row.identity, i);
    logs_.push_back(std::move(log));
  }
  original_.reserve(logs_.size());
  for (const Log& log : logs_) original_.push_back(log.row);
}

void LogMatcher::resume(std::size_t index) {
  mode_ = Mode::kExtend;
  current_ = index;
  firstLog_ = static_cast<std::int64_t>(index);
}

std::int64_t LogMatcher::endLog() const {
  if (changed_ || mode_ != Mode::kExtend) return -1;
  return static_cast<std::int64_t>(current_);
}

void LogMatcher::line(const LineItem& item) {
  if (changed_) return;
  afterNoConnection_ = lastNoConnection_;
  take(item);
  lastNoConnection_ = !item.connection;
}

bool LogMatcher::anchorFind(std::uint64_t hash, std::size_t& log, Anchor& anchor) {
  if (!loadAnchors_) return false;
  for (const Anchor& a : loadAnchors_(hash)) {
    for (std::size_t i = 0; i < heldCount0_; ++i) {
      if (original_[i].id != a.log || excluded_.count(i) != 0) continue;
      if (a.line <= 0 || a.line >= original_[i].lines) continue;
      log = i;
      anchor = a;
      return true;
    }
  }
  return false;
}

void LogMatcher::startAt(std::size_t log, const Anchor& anchor, const LineItem& item, Mode from) {
  // Inside a held log, from the anchor on: the lines must be its lines, up to its next
  // checkpoint or its end.
  mode_ = Mode::kMatch;
  match_.log = log;
  match_.lines = anchor.line + 1;
  match_.chain = chainStep(anchor.chain, item.hash);
  match_.tentative = true;
  match_.from = from;
  checkMatch();
}

void LogMatcher::take(const LineItem& item) {
  switch (mode_) {
    case Mode::kBanner: {
      if (!item.connection) {
        if (bannerLines_ == 0) bannerBegin_ = item.begin;
        ++bannerLines_;
        bannerChain_ = chainStep(bannerChain_, item.hash);
        bannerEnd_ = item.end;
        return;
      }
      const std::int64_t found = heldFind(item.hash);
      if (found >= 0) {
        // The log is known by its connection lines: its banner, whatever it is, was counted
        // with it.
        heldCount_ += bannerLines_;
        if (bannerLines_ > 0) endTaken_ = std::max(endTaken_, bannerEnd_);
        firstLog_ = found;
        startMatch(static_cast<std::size_t>(found), item, false);
        return;
      }
      std::size_t inside = 0;
      Anchor anchor;
      if (anchorFind(item.hash, inside, anchor)) {
        match_ = Match{};
        match_.since.push_back(item);
        startAt(inside, anchor, item, Mode::kBanner);
        return;
      }
      const std::size_t log = newLog(item, bannerLines_, bannerChain_);
      NewLines lines{bannerLines_ > 0 ? bannerBegin_ : item.begin, item.end, log, bannerLines_ + 1};
      new_.push_back(lines);
      newCount_ += lines.lines;
      endTaken_ = item.end;
      noteLatest(item, log);
      firstLog_ = static_cast<std::int64_t>(log);
      mode_ = Mode::kExtend;
      current_ = log;
      return;
    }
    case Mode::kMatch:
      advanceMatch(item);
      return;
    case Mode::kAfter: {
      if (!item.connection) {
        run_.push_back(item);
        if (run_.size() > kMostRun) {
          takeNew(run_.front());
          run_.pop_front();
        }
        return;
      }
      const std::int64_t found = heldFind(item.hash);
      if (found >= 0) {
        beginHeld(static_cast<std::size_t>(found), item, Mode::kAfter);
        return;
      }
      std::size_t inside = 0;
      Anchor anchor;
      if (anchorFind(item.hash, inside, anchor)) {
        match_ = Match{};
        match_.since.assign(run_.begin(), run_.end());
        match_.since.push_back(item);
        run_.clear();
        startAt(inside, anchor, item, Mode::kAfter);
        return;
      }
      // A log not held begins here, with the lines before it as its banner.
      const std::size_t log = newLog(item, static_cast<std::int64_t>(run_.size()), runHash(0));
      for (const LineItem& line : run_) pushNew(line, log);
      run_.clear();
      pushNew(item, log);
      noteLatest(item, log);
      switched_ = true;
      mode_ = Mode::kExtend;
      current_ = log;
      return;
    }
    case Mode::kExtend: {
      if (!item.connection) {
        run_.push_back(item);
        if (run_.size() > kMostRun) {
          takeNew(run_.front());
          run_.pop_front();
        }
        return;
      }
      const std::int64_t found = heldFind(item.hash);
      if (found < 0) {
        flushRun();
        takeNew(item);
        return;
      }
      // Another held log may begin here, its banner just before it.
      beginHeld(static_cast<std::size_t>(found), item, Mode::kExtend);
      return;
    }
  }
}

std::int64_t LogMatcher::heldFind(std::uint64_t identity) const {
  const auto [first, last] = byIdentity_.equal_range(identity);
  std::int64_t best = -1;
  for (auto it = first; it != last; ++it) {
    if (excluded_.count(it->second) != 0) continue;
    if (best < 0 || it->second < static_cast<std::size_t>(best)) {
      best = static_cast<std::int64_t>(it->second);
    }
  }
  return best;
}

std::uint64_t LogMatcher::runHash(std::size_t from) const {
  std::uint64_t chain = kChainStart;
  for (std::size_t i = from; i < run_.size(); ++i) chain = chainStep(chain, run_[i].hash);
  return chain;
}

void LogMatcher::flushAnchors() {
  if (pendingAnchors_.empty() || !anchorSink_) return;
  anchorSink_(pendingAnchors_);
  pendingAnchors_.clear();
}

void LogMatcher::takeNew(const LineItem& item) {
  Log& log = logs_[current_];
  if (item.connection && afterNoConnection_ && log.row.lines > 0) {
    const Anchor anchor{item.hash, static_cast<std::int64_t>(current_), log.row.lines,
                        log.row.chain};
    if (anchorSink_) {
      pendingAnchors_.push_back(anchor);
      if (pendingAnchors_.size() >= 8192) flushAnchors();
    } else {
      log.newAnchors.push_back(anchor);
    }
  }
  addLine(log, item.hash);
  log.touched = true;
  pushNew(item, current_);
  if (item.connection) noteLatest(item, current_);
}

void LogMatcher::pushNew(const LineItem& item, std::size_t log) {
  if (!new_.empty() && new_.back().log == log && new_.back().end == item.begin) {
    new_.back().end = item.end;
    ++new_.back().lines;
  } else {
    new_.push_back(NewLines{item.begin, item.end, log, 1});
  }
  ++newCount_;
  endTaken_ = std::max(endTaken_, item.end);
}

void LogMatcher::noteLatest(const LineItem& item, std::size_t log) {
  const std::string_view head = item.headText();
  const std::string_view field = FixedColumnFormat::dateField(head);
  if (field != lastDateField_) {
    lastDateField_ = std::string(field);
    const std::optional<CalendarDate> date = FixedColumnFormat::dateOf(field);
    lastDateKey_ = date ? dateKey(*date) : 0;
  }
  if (lastDateKey_ == 0) return;
  const std::string_view time = FixedColumnFormat::timeOfDay(head);
  if (const std::int64_t stamp = latestStamp(lastDateKey_, time)) {
    const int kind = kindOf(item.outgoing, FixedColumnFormat::beginsWithGb7(head));
    if (log != latestLog_ || lastDateKey_ != latestKey_) {
      if (log != latestLog_) latestCalls_ = &latestByCallsign_[log];
      latestLog_ = log;
      latestKey_ = lastDateKey_;
      latestDay_ = &latestByDate_[{log, lastDateKey_}];
    }
    std::int64_t& latest = (*latestDay_)[static_cast<std::size_t>(kind)];
    latest = std::max(latest, stamp);
    if (!tooManyCallsigns_) {
      const std::uint64_t key =
          CallsignEntry::keyOf(FixedColumnFormat::callsignField(head), 0, item.outgoing);
      const auto [at, made] = latestCalls_->try_emplace(key, stamp);
      if (!made) {
        at->second = std::max(at->second, stamp);
      } else if (++callsignsKept_ > kMostCallsigns) {
        tooManyCallsigns_ = true;
        latestByCallsign_.clear();
        latestLog_ = static_cast<std::size_t>(-1);
      }
    }
  }
  if (lastDateKey_ > latestDate_ || (lastDateKey_ == latestDate_ && time > latestTime_)) {
    latestDate_ = lastDateKey_;
    latestTime_ = std::string(time);
  }
}

void LogMatcher::addLine(Log& log, std::uint64_t hash) {
  ++log.row.lines;
  log.row.chain = chainStep(log.row.chain, hash);
  if (log.row.lines % kCheckpointLines == 0) {
    log.newCheckpoints.push_back(log.row.chain);
    log.newTail.clear();
    log.tailFromStart = true;
  } else {
    log.newTail.push_back(log.row.chain);
  }
}

void LogMatcher::flushRun() {
  for (const LineItem& item : run_) takeNew(item);
  run_.clear();
}

std::size_t LogMatcher::newLog(const LineItem& first, std::int64_t bannerLines,
                               std::uint64_t bannerHash) {
  Log log;
  log.row.identity = first.hash;
  log.row.bannerLines = bannerLines;
  log.row.bannerHash = bannerHash;
  log.row.chain = kChainStart;
  log.touched = true;
  log.tailFromStart = true;
  addLine(log, first.hash);
  logs_.push_back(std::move(log));
  return logs_.size() - 1;
}

const std::vector<std::uint64_t>& LogMatcher::checkpointsOf(std::size_t log) {
  auto it = checkpoints_.find(log);
  if (it == checkpoints_.end()) {
    it = checkpoints_.emplace(log, loadCheckpoints_(original_[log].id)).first;
  }
  return it->second;
}

void LogMatcher::beginHeld(std::size_t log, const LineItem& item, Mode from) {
  // The lines before the held log's banner (when the run ends with it) are the current log's.
  const HeldLog& other = original_[log];
  const auto b = static_cast<std::size_t>(other.bannerLines);
  std::size_t banner = 0;
  if (b > 0 && b <= run_.size() && runHash(run_.size() - b) == other.bannerHash) banner = b;
  while (run_.size() > banner) {
    takeNew(run_.front());
    run_.pop_front();
  }
  // That log only where the lines go on to be its lines as far as it holds them (or up to its
  // first checkpoint): a log may begin with the line that ended the one before (a station that
  // connected twice in a second as the log was rotated), which is the log before's own line
  // when the rest is not the other log's.
  std::vector<LineItem> since(run_.begin(), run_.end());
  run_.clear();
  since.push_back(item);
  startMatch(log, item, true);
  match_.from = from;
  match_.since = std::move(since);
  checkMatch();
}

void LogMatcher::startMatch(std::size_t log, const LineItem& item, bool tentative) {
  mode_ = Mode::kMatch;
  match_ = Match{};
  match_.log = log;
  match_.lines = 1;
  match_.chain = chainStep(kChainStart, item.hash);
  match_.tentative = tentative;
  if (!tentative) {
    ++heldCount_;
    endTaken_ = std::max(endTaken_, item.end);
    checkMatch();
  }
}

void LogMatcher::advanceMatch(const LineItem& item) {
  ++match_.lines;
  match_.chain = chainStep(match_.chain, item.hash);
  if (match_.tentative) {
    match_.since.push_back(item);
  } else {
    ++heldCount_;
    endTaken_ = std::max(endTaken_, item.end);
  }
  checkMatch();
}

void LogMatcher::checkMatch() {
  const HeldLog& held = original_[match_.log];
  bool differs = false;
  bool sure = false;
  if (match_.lines % kCheckpointLines == 0 && match_.lines <= held.lines) {
    const std::vector<std::uint64_t>& points = checkpointsOf(match_.log);
    const auto n = static_cast<std::size_t>(match_.lines / kCheckpointLines - 1);
    if (n < points.size()) {
      differs = points[n] != match_.chain;
      sure = !differs;
    }
  }
  const bool atEnd = match_.lines >= held.lines;
  if (!differs && atEnd) differs = match_.chain != held.chain;
  if (differs) {
    if (match_.tentative) {
      fallBack();
    } else {
      changed_ = true;
      changedFrom_ = match_.log;
    }
    return;
  }
  if ((sure || atEnd) && match_.tentative) confirm();
  if (atEnd) {
    // Past a held log's end: the lines that follow are another log's, held or new, from the
    // next connection line on; those before it its banner, or else the held log's own.
    mode_ = Mode::kAfter;
    current_ = match_.log;
    run_.clear();
  }
}

void LogMatcher::confirm() {
  match_.tentative = false;
  if (match_.from == Mode::kBanner) {
    // A log that begins inside a held one: its banner is that log's lines before the anchor.
    heldCount_ += bannerLines_;
    if (bannerLines_ > 0) endTaken_ = std::max(endTaken_, bannerEnd_);
    firstLog_ = static_cast<std::int64_t>(match_.log);
  }
  heldCount_ += static_cast<std::int64_t>(match_.since.size());
  for (const LineItem& item : match_.since) endTaken_ = std::max(endTaken_, item.end);
  match_.since.clear();
  switched_ = true;
}

void LogMatcher::fallBack() {
  // No such log here: its lines are the log's before, each looked at again (another held log
  // may begin among them).
  excluded_.insert(match_.log);
  std::vector<LineItem> again = std::move(match_.since);
  mode_ = match_.from;
  match_ = Match{};
  for (const LineItem& item : again) {
    if (changed_) return;
    take(item);
  }
}

bool LogMatcher::sameAtShortEnd() {
  const HeldLog& held = original_[match_.log];
  const std::int64_t last = held.lines / kCheckpointLines * kCheckpointLines;
  if (match_.lines <= last || match_.lines >= held.lines || !loadTail_) return true;
  const std::vector<std::uint64_t> tail = loadTail_(held.id);
  // A tail of another length is none (a log held before tails were kept): not checked.
  if (static_cast<std::int64_t>(tail.size()) != held.lines - last) return true;
  return tail[static_cast<std::size_t>(match_.lines - last - 1)] == match_.chain;
}

void LogMatcher::finish(bool finished) {
  if (changed_) return;
  switch (mode_) {
    case Mode::kBanner: {
      if (!finished || bannerLines_ == 0) return;
      // A finished log of no connection line is known by its lines alone.
      for (std::size_t i = 0; i < heldCount0_; ++i) {
        const HeldLog& held = original_[i];
        if (held.identity == 0 && held.bannerLines == bannerLines_ &&
            held.bannerHash == bannerChain_) {
          heldCount_ += bannerLines_;
          endTaken_ = bannerEnd_;
          return;
        }
      }
      Log log;
      log.row.identity = 0;
      log.row.bannerLines = bannerLines_;
      log.row.bannerHash = bannerChain_;
      log.row.chain = kChainStart;
      log.touched = true;
      log.tailFromStart = true;
      logs_.push_back(std::move(log));
      new_.push_back(NewLines{bannerBegin_, bannerEnd_, logs_.size() - 1, bannerLines_});
      newCount_ += bannerLines_;
      endTaken_ = bannerEnd_;
      return;
    }
    case Mode::kMatch:
      // A stream that is a held log's beginning from its start is that log; one that ends
      // inside a held log it was taken on to, before that log's whole held part (or its first
      // checkpoint), is the log before's own lines.
      if (match_.tentative && match_.from == Mode::kBanner) confirm();
      if (match_.tentative) {
        fallBack();
        finish(finished);
        return;
      }
      // A log shorter than the held one is its beginning only where its lines are the held
      // ones to its end.
      if (!sameAtShortEnd()) {
        changed_ = true;
        changedFrom_ = match_.log;
      }
      return;
    case Mode::kAfter:
    case Mode::kExtend:
      flushRun();
      mode_ = Mode::kExtend;
      return;
  }
}

SplitEnd splitLines(InputFile& file, std::int64_t offset, bool afterCr, bool finished,
                    LogMatcher& matcher) {
  constexpr std::size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> buffer;
  const bool lends = file.lendsBytes();
  if (!lends) buffer = std::make_unique<char[]>(kBlock);

  SplitEnd end{offset, afterCr, false};
  std::int64_t at = offset;  // the stream's offset of the block's first byte
  bool skipLf = afterCr;
  // The line that runs on past a block: hashed as it goes.
  struct Carry {
    bool open = false;
    std::int64_t begin = 0;
    std::int64_t length = 0;
    LineItem item;
    char tail[2] = {0, 0};
  } carry;
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                 &XXH3_freeState);
  // A line that ended at a CR, the last byte of a block: a LF first in the next ends it too.
  bool crPending = false;
  LineItem pendingItem;

  const auto codeOf = [](const char* tail, std::int64_t length) -> unsigned {
    if (length < 2) return 0u;
    return (static_cast<unsigned>(static_cast<unsigned char>(tail[0])) << 8) |
           static_cast<unsigned char>(tail[1]);
  };
  const auto deliver = [&](LineItem& item) {
    matcher.line(item);
    end.offset = item.end;
  };
  const auto fill = [&](LineItem& item, const char* start, std::size_t length, std::int64_t begin) {
    item.hash = XXH3_64bits(start, length);
    item.begin = begin;
    item.headLength = static_cast<std::uint8_t>(std::min(length, LineItem::kHeadBytes));
    std::memcpy(item.head, start, item.headLength);
    const unsigned code = FixedColumnFormat::codeAtEnd(start, length);
    item.connection =
        code == FixedColumnFormat::kIncomingCode || code == FixedColumnFormat::kOutgoingCode;
    item.outgoing = code == FixedColumnFormat::kOutgoingCode;
  };
  const auto carryAdd = [&](const char* start, std::size_t length) {
    XXH3_64bits_update(state.get(), start, length);
    for (std::size_t i = 0; i < length && carry.item.headLength < LineItem::kHeadBytes; ++i) {
      carry.item.head[carry.item.headLength++] = start[i];
    }
    if (length >= 2) {
      carry.tail[0] = start[length - 2];
      carry.tail[1] = start[length - 1];
    } else if (length == 1) {
      carry.tail[0] = carry.tail[1];
      carry.tail[1] = start[0];
    }
    carry.length += static_cast<std::int64_t>(length);
  };
  const auto carryClose = [&](std::int64_t lineEnd) {
    carry.item.hash = XXH3_64bits_digest(state.get());
    carry.item.begin = carry.begin;
    carry.item.end = lineEnd;
    const unsigned code = codeOf(carry.tail, carry.length);
    carry.item.connection =
        code == FixedColumnFormat::kIncomingCode || code == FixedColumnFormat::kOutgoingCode;
    carry.item.outgoing = code == FixedColumnFormat::kOutgoingCode;
    carry.open = false;
  };

  for (;;) {
    const char* block;
    std::size_t size;
    if (lends) {
      const std::string_view lent = file.lend(kBlock);
      block = lent.data();
      size = lent.size();
    } else {
      size = file.read(buffer.get(), kBlock);
      block = buffer.get();
    }
    if (size == 0) break;
    std::size_t i = 0;
    if (crPending) {
      crPending = false;
      if (block[0] == '\n') {
        pendingItem.end += 1;
        i = 1;
        skipLf = false;
      }
      deliver(pendingItem);
      end.afterCr = false;
    }
    if (skipLf && i < size) {
      if (block[i] == '\n') ++i;
      skipLf = false;
    }
    std::size_t start = i;
    bool stopped = false;
    while (i < size) {
      const auto c = static_cast<unsigned char>(block[i]);
      if (c >= 32 || (c != '\n' && c != '\r' && c != 26)) {
        ++i;
        continue;
      }
      // A line ends at i (or the log at a Ctrl-Z).
      LineItem item;
      if (carry.open) {
        carryAdd(block + start, i - start);
        carryClose(at + static_cast<std::int64_t>(i));
        item = carry.item;
      } else {
        fill(item, block + start, i - start, at + static_cast<std::int64_t>(start));
        item.end = at + static_cast<std::int64_t>(i);
      }
      if (c == 26) {
        if (item.end > item.begin) deliver(item);
        end.offset = std::max(end.offset, at + static_cast<std::int64_t>(i));
        end.ctrlZ = true;
        stopped = true;
        break;
      }
      ++i;
      item.end += 1;
      if (c == '\r') {
        if (i == size) {
          crPending = true;
          pendingItem = item;
          start = i;
          break;
        }
        if (block[i] == '\n') {
          ++i;
          item.end += 1;
        }
      }
      deliver(item);
      end.afterCr = false;
      start = i;
    }
    if (stopped) {
      crPending = false;
      carry.open = false;
      break;
    }
    if (!crPending && start < size) {
      if (!carry.open) {
        carry = Carry{};
        carry.open = true;
        carry.begin = at + static_cast<std::int64_t>(start);
        XXH3_64bits_reset(state.get());
      }
      carryAdd(block + start, size - start);
    }
    at += static_cast<std::int64_t>(size);
  }
  if (crPending) {
    deliver(pendingItem);
    end.afterCr = true;
  }
  if (carry.open && finished) {
    carryClose(at);
    deliver(carry.item);
  }
  return end;
}

}  // namespace braxel
