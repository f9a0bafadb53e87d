#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log_watch.h"

namespace braxel {

// What a followed log is now.
enum class LogState {
  kNotLookedAt,  // before the first look
  kFound,        // a regular file, read as far as its lines are ended
  kMissing,      // nothing has its name (yet)
  kNotAFile,     // a directory, FIFO, socket or device: never read
  kUnreadable,   // the program may not read it
  kFailed,  // its last reading failed (a read error, a changed log): tried again at its next change
};

// The short word of a state, for metrics and messages: "found", "missing", ...
const char* stateWord(LogState state);

struct FollowedLog {
  std::string name;
  LogState state = LogState::kNotLookedAt;
  std::int64_t bytesRead = 0;  // of the file now at the name, to the end of its last ended line
  std::string problem;         // why it is not found or failed; empty when found
};

// Follows logs by their names, as `tail -F` does: a log that grows, is renamed away and made
// anew, copied and cut, deleted and made anew, not there yet, or replaced by something that is
// no file, is looked at again at each change and at least once a second, and handed whole to
// `take` (which knows by what the log holds what is new in it, and reads it in bounded memory)
// whenever its name stands for another file, or for one that changed since it was last taken.
// The file taken is kept open, one a name: once its name stands for another file or for none,
// it is taken once more if it changed since it was last taken (the lines written just before a
// rotation or a deletion), then closed.
class LogFollower {
 public:
  // One reading of a log: reads what is new in the log `file` holds open and returns the bytes
  // read of it to the end of its last ended line. Throws FatalError (its detail the reason)
  // when the log cannot be read or is refused; ProgramEnd goes through to the caller of the
  // follower.
  using Take = std::function<std::int64_t(HeldFile& file)>;
  // Told of a log whose state changed for the worse, once a change: "NAME: reason".
  using Warn = std::function<void(const std::string& line)>;

  LogFollower(std::vector<std::string> names, LogWatch& watch, Take take, Warn warn);

  // Looks at every log once and takes those that changed, in the order of their names.
  void lookOnce();
  // Looks again at every log as if for the first time (SIGHUP): each is taken again, even
  // unchanged.
  void reopen();
  // Looks until `stop` says so: after each look, waits for a change, a second at most; each
  // time `reopenAsked` says so (it takes the request), reopens first.
  // REQUIRES: `stop` and `reopenAsked` turn true with a wake() of the watch.
  void follow(const std::function<bool()>& stop, const std::function<bool()>& reopenAsked);

  // Whether every log has been looked at and, where found, read to its end once.
  bool settled() const;
  // The logs as they are now; from any thread.
  std::vector<FollowedLog> logs() const;

  static constexpr std::chrono::milliseconds kMostBetweenLooks{1000};

 private:
  struct Followed {
    FollowedLog shown;
    FileLook taken;  // the file as it was when last taken
    bool takenOnce = false;
    std::unique_ptr<HeldFile> held;  // the file last found at the name
  };
  void look(bool anew);
  // `anew`: the file at the name is opened again even where it is the one held.
  void lookAt(Followed& log, bool anew);
  // The held file, no longer at the name: taken for the last time where it changed, closed.
  void letGo(Followed& log);
  void setState(Followed& log, LogState state, const std::string& problem);

  std::vector<std::string> names_;
  LogWatch& watch_;
  Take take_;
  Warn warn_;
  mutable std::mutex mutex_;  // over logs_' shown parts and settled_, which other threads read
  std::vector<Followed> logs_;
  bool settled_ = false;
};

}  // namespace braxel
