/*
 * Keeps each log name paired with an open file and a record of what that file looked like when
 * last taken, and calls the take callback when the two differ. Both lookOnce and reopen run look,
 * which passes the logs one by one to lookAt; that lets a replaced file go through letGo, then
 * reports through setState. The mutex covers only the shown fields and settled_, and is not held
 * while a callback runs, so logs() can answer during a long take.
 */
#include "analysis/log_follower.h"

#include <new>

#include "platform/errors.h"

namespace braxel {

const char* stateWord(LogState state) {
  switch (state) {
    case LogState::kNotLookedAt:
      return "not looked at";
    case LogState::kFound:
      return "found";
    case LogState::kMissing:
      return "missing";
    case LogState::kNotAFile:
      return "not a file";
    case LogState::kUnreadable:
      return "unreadable";
    case LogState::kFailed:
      return "failed";
  }
  // Reached only by a value outside the enumerators.
  return "failed";
}

LogFollower::LogFollower(std::vector<std::string> names, LogWatch& watch, Take take, Warn warn)
    : names_(std::move(names)), watch_(watch), take_(std::move(take)), warn_(std::move(warn)) {
  // Walks the member, as the parameter has been moved from.
  for (const std::string& name : names_)
    logs_.push_back({{name, LogState::kNotLookedAt, 0, {}}, {}, false, nullptr});
}

void LogFollower::setState(Followed& log, LogState state, const std::string& problem) {
  bool worse = false;
  {
    std::lock_guard lock(mutex_);
    // A changed reason counts as well as a changed state, so a log that fails anew for another
    // reason is told again, while a repeated one stays silent.
    worse = state != LogState::kFound && (state != log.shown.state || problem != log.shown.problem);
    log.shown.state = state;
    log.shown.problem = problem;
    if (state != LogState::kFound) log.shown.bytesRead = 0;
  }
  // Called after the lock is released, so a callback that asks for logs() does not deadlock.
  if (worse && warn_) warn_(log.shown.name + ": " + problem);
}

namespace {

// The reason in a FatalError's detail, which names the log already.
std::string reasonOf(std::string detail, const std::string& name) {
  // With name "LOG.0", "LOG.0: read error" becomes "read error", but "LOG.0 changed" stays whole.
  // The result is never empty, which letGo relies on to tell a failure.
  const std::string named = name + ": ";
  if (detail.compare(0, named.size(), named) == 0) detail.erase(0, named.size());
  return detail.empty() ? "cannot be read" : detail;
}

}  // namespace

void LogFollower::letGo(Followed& log) {
  // Owned locally from here, so the file is closed on every way out, exceptions included.
  std::unique_ptr<HeldFile> held = std::move(log.held);
  if (!log.takenOnce || held->look() == log.taken) return;
  std::string why;
  try {
    take_(*held);
  } catch (const FatalError& error) {
    why = reasonOf(error.detail(), log.shown.name);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  if (!why.empty() && warn_) {
    warn_(log.shown.name + ": the rest of the file it named before is not read: " + why);
  }
}

void LogFollower::lookAt(Followed& log, bool anew) {
  const FileLook now = watch_.look(log.shown.name);
  if (log.held && (now.kind != FileKind::kRegular || now.identity != log.held->look().identity)) {
    letGo(log);
  }
  // Comes after letGo, so a replaced file's last lines are taken first; clearing both fields
  // defeats the unchanged check below.
  if (anew) {
    log.held.reset();
    log.takenOnce = false;
  }
  switch (now.kind) {
    case FileKind::kNone:
      log.takenOnce = false;
      return setState(log, LogState::kMissing, "not there; waiting for it");
    case FileKind::kDirectory:
      log.takenOnce = false;
      return setState(log, LogState::kNotAFile, "a directory, not a log; waiting for a log");
    case FileKind::kOther:
      log.takenOnce = false;
      return setState(log, LogState::kNotAFile, "not a regular file; waiting for a log");
    case FileKind::kUnreadable:
      log.takenOnce = false;
      return setState(log, LogState::kUnreadable,
                      "Permission denied; waiting until it may be read");
    case FileKind::kRegular:
      break;
  }
  // The same file, unchanged since it was taken, holds nothing new.
  if (log.held && log.takenOnce && now == log.taken) return;
  const auto failed = [&](const std::string& why) {
    // Taken again when it next changes, not at every look: a refused log says so once.
    log.taken = now;
    log.takenOnce = true;
    setState(log, LogState::kFailed, why);
  };
  try {
    // Another file given the name since the look is the one taken; the next look sees it.
    if (!log.held) log.held = watch_.hold(log.shown.name);
    const std::int64_t bytes = take_(*log.held);
    // The look from before the take is kept: if the file grew from 100 to 130 bytes meanwhile, the
    // next look differs and takes it again.
    log.taken = now;
    log.takenOnce = true;
    setState(log, LogState::kFound, {});
    // Locked only now, as setState locks the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    log.shown.bytesRead = bytes;
  } catch (const FatalError& error) {
    failed(reasonOf(error.detail(), log.shown.name));
  } catch (const std::bad_alloc&) {
    failed("out of memory");
  }
}

void LogFollower::lookOnce() { look(false); }

void LogFollower::look(bool anew) {
  watch_.watch(names_);
  for (Followed& log : logs_) lookAt(log, anew);
  std::lock_guard lock(mutex_);
  settled_ = true;
}

void LogFollower::reopen() { look(true); }

void LogFollower::follow(const std::function<bool()>& stop,
                         const std::function<bool()>& reopenAsked) {
  while (!stop()) {
    if (reopenAsked && reopenAsked()) {
      reopen();
    } else {
      lookOnce();
    }
    // Asked again so that a stop during the look does not sit through a wait.
    if (stop()) return;
    watch_.waitForChange(kMostBetweenLooks);
  }
}

bool LogFollower::settled() const {
  std::lock_guard lock(mutex_);
  return settled_;
}

std::vector<FollowedLog> LogFollower::logs() const {
  std::lock_guard lock(mutex_);
  std::vector<FollowedLog> shown;
  for (const Followed& log : logs_) shown.push_back(log.shown);
  return shown;
}

}  // namespace braxel
