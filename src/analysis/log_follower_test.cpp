#include "analysis/log_follower.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/scripted_log_watch.h"

namespace braxel {
namespace {

using testing::ScriptedLogWatch;

// A follower of LOG.0 and LOG.1 on a scripted watch, whose takes are written down by name and
// read each file to its size.
struct Following {
  ScriptedLogWatch watch;
  std::vector<std::string> taken;
  std::vector<std::string> warnings;
  std::string refuse;  // a name whose take fails
  LogFollower follower{{"LOG.0", "LOG.1"},
                       watch,
                       [this](HeldFile& file) {
                         const std::string& name = file.name();
                         taken.push_back(name);
                         if (name == refuse) throw FatalError(kErrDeviceIo, 0, name + " changed");
                         return file.look().size;
                       },
                       [this](const std::string& line) { warnings.push_back(line); }};

  std::vector<std::string> look() {
    taken.clear();
    follower.lookOnce();
    return taken;
  }
  LogState stateOf(std::size_t i) { return follower.logs()[i].state; }
};

struct Rotation {
  const char* name;
  // A change to the files, then the names the follower must take after it, in their order.
  std::vector<std::pair<std::function<void(ScriptedLogWatch&)>, std::vector<std::string>>> steps;
};

// Each way a log is rotated: after each change the follower takes every name whose file is
// another or changed, and no other, so the store's reading of each sees what is new.
TEST(LogFollowerTest, TakesEachNameWhoseFileChangedThroughEveryRotation) {
  const std::vector<Rotation> rotations = {
      {"grown",
       {{[](ScriptedLogWatch& w) { w.file("LOG.0", 1, 100); }, {"LOG.0"}},
        {[](ScriptedLogWatch&) {}, {}},
        {[](ScriptedLogWatch& w) { w.file("LOG.0", 1, 150); }, {"LOG.0"}}}},
      {"renamed away, made anew",
       {{[](ScriptedLogWatch& w) { w.file("LOG.0", 1, 100); }, {"LOG.0"}},
        {[](ScriptedLogWatch& w) {
           w.file("LOG.0", 1, 130);  // lines written just before the rename
           w.rename("LOG.0", "LOG.1");
           w.file("LOG.0", 2, 0);
         },
         // The old file's last lines through the file LOG.0 held, then each name's file.
         {"LOG.0", "LOG.0", "LOG.1"}},
        {[](ScriptedLogWatch& w) { w.file("LOG.0", 2, 40); }, {"LOG.0"}}}},
      {"copied and cut",
       {{[](ScriptedLogWatch& w) { w.file("LOG.0", 1, 100, 1); }, {"LOG.0"}},
        {[](ScriptedLogWatch& w) {
           w.file("LOG.1", 2, 120, 2);
           w.file("LOG.0", 1, 0, 3);
         },
         {"LOG.0", "LOG.1"}},
        // Cut and written again to the same size within the same second: its time tells it.
        {[](ScriptedLogWatch& w) { w.file("LOG.0", 1, 0, 4); }, {"LOG.0"}}}},
      {"deleted and made anew",
       {{[](ScriptedLogWatch& w) { w.file("LOG.0", 1, 100); }, {"LOG.0"}},
        {[](ScriptedLogWatch& w) { w.names.erase("LOG.0"); }, {}},
        {[](ScriptedLogWatch& w) { w.file("LOG.0", 1, 100); }, {"LOG.0"}}}},
      {"not there yet",
       {{[](ScriptedLogWatch&) {}, {}},
        {[](ScriptedLogWatch& w) { w.file("LOG.1", 7, 10); }, {"LOG.1"}}}},
  };
  for (const Rotation& rotation : rotations) {
    SCOPED_TRACE(rotation.name);
    Following f;
    int step = 0;
    for (const auto& [change, expected] : rotation.steps) {
      SCOPED_TRACE(step++);
      change(f.watch);
      EXPECT_EQ(f.look(), expected);
    }
    const std::vector<FollowedLog> logs = f.follower.logs();
    for (const FollowedLog& log : logs) {
      const bool there = f.watch.names.count(log.name) != 0;
      EXPECT_EQ(log.state, there ? LogState::kFound : LogState::kMissing) << log.name;
      EXPECT_EQ(log.bytesRead, there ? f.watch.names.at(log.name).size : 0) << log.name;
    }
  }
}

// The lines written to a log just before its name goes to another file or to none, however
// quickly that follows them: the file it held is taken once more, so each byte is read once
// (the take reads a file on from where it read it to, as the store does by a file's identity),
// and a file no name has any more is closed.
TEST(LogFollowerTest, TheLinesWrittenJustBeforeARotationOrADeletionAreTakenOnce) {
  struct Case {
    const char* name;
    std::function<void(ScriptedLogWatch&)> rotate;  // LOG.0, file 1, has grown from 100 to 130
    int held;                                       // files held open after it
  };
  const Case cases[] = {
      {"deleted", [](ScriptedLogWatch& w) { w.names.erase("LOG.0"); }, 0},
      {"deleted and made anew",
       [](ScriptedLogWatch& w) {
         w.names.erase("LOG.0");
         w.file("LOG.0", 2, 40);
       },
       1},
      {"renamed to a name not followed, made anew",
       [](ScriptedLogWatch& w) {
         w.rename("LOG.0", "LOG.0.old");
         w.file("LOG.0", 2, 40);
       },
       1},
      {"renamed to the other name followed, made anew",
       [](ScriptedLogWatch& w) {
         w.rename("LOG.0", "LOG.1");
         w.file("LOG.0", 2, 40);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLogWatch watch;
    std::map<std::uint64_t, std::int64_t> readTo;  // by file number
    std::int64_t read = 0;
    LogFollower follower{{"LOG.0", "LOG.1"},
                         watch,
                         [&](HeldFile& file) {
                           const FileLook now = file.look();
                           read += now.size - readTo[now.identity.inode];
                           readTo[now.identity.inode] = now.size;
                           return now.size;
                         },
                         {}};
    watch.file("LOG.0", 1, 100);
    follower.lookOnce();
    EXPECT_EQ(read, 100);
    watch.file("LOG.0", 1, 130);
    c.rotate(watch);
    follower.lookOnce();
    follower.lookOnce();
    const std::int64_t made = watch.names.count("LOG.0") != 0 ? 40 : 0;
    EXPECT_EQ(read, 130 + made);
    EXPECT_EQ(watch.held, c.held);
  }
}

// What is in a log's place that may not be read: never taken, its state shown, said once on
// stderr however often it is looked at; and followed again once a log is there.
TEST(LogFollowerTest, ShowsWhatStandsInALogsPlaceAndSaysItOnce) {
  struct Case {
    FileKind kind;
    LogState state;
    const char* warning;
  };
  const Case cases[] = {
      {FileKind::kNone, LogState::kMissing, "LOG.0: not there; waiting for it"},
      {FileKind::kDirectory, LogState::kNotAFile,
       "LOG.0: a directory, not a log; waiting for a log"},
      {FileKind::kOther, LogState::kNotAFile, "LOG.0: not a regular file; waiting for a log"},
      {FileKind::kUnreadable, LogState::kUnreadable,
       "LOG.0: Permission denied; waiting until it may be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Following f;
    f.watch.file("LOG.1", 9, 5);
    if (c.kind != FileKind::kNone) f.watch.file("LOG.0", 1, 100, 0, c.kind);
    EXPECT_EQ(f.look(), std::vector<std::string>{"LOG.1"});
    EXPECT_EQ(f.look(), std::vector<std::string>{});
    EXPECT_EQ(f.stateOf(0), c.state);
    EXPECT_EQ(f.warnings, std::vector<std::string>{c.warning});
    f.watch.file("LOG.0", 2, 50);
    EXPECT_EQ(f.look(), std::vector<std::string>{"LOG.0"});
    EXPECT_EQ(f.stateOf(0), LogState::kFound);
    EXPECT_EQ(f.follower.logs()[0].bytesRead, 50);
  }
}

// A log its reading refuses (changed, a read error) is said once, shown as failed, and taken
// again only when it changes, while the other logs are followed on.
TEST(LogFollowerTest, ARefusedLogIsSaidOnceAndTakenAgainWhenItChanges) {
  Following f;
  f.refuse = "LOG.0";
  f.watch.file("LOG.0", 1, 100);
  f.watch.file("LOG.1", 2, 10);
  EXPECT_EQ(f.look(), (std::vector<std::string>{"LOG.0", "LOG.1"}));
  EXPECT_EQ(f.look(), std::vector<std::string>{});
  EXPECT_EQ(f.stateOf(0), LogState::kFailed);
  EXPECT_EQ(f.stateOf(1), LogState::kFound);
  EXPECT_EQ(f.warnings, std::vector<std::string>{"LOG.0: LOG.0 changed"});
  f.refuse.clear();
  f.watch.file("LOG.0", 1, 120);
  EXPECT_EQ(f.look(), std::vector<std::string>{"LOG.0"});
  EXPECT_EQ(f.stateOf(0), LogState::kFound);
}

// Settled only after the first look; a reopen takes every log again even unchanged; following
// looks once after each wait and ends when asked.
TEST(LogFollowerTest, SettlesAfterTheFirstLookReopensOnRequestAndStops) {
  Following f;
  f.watch.file("LOG.0", 1, 100);
  EXPECT_FALSE(f.follower.settled());
  EXPECT_EQ(f.look(), std::vector<std::string>{"LOG.0"});
  EXPECT_TRUE(f.follower.settled());

  f.taken.clear();
  int asked = 0;
  f.follower.follow([&] { return f.watch.waits == 3; }, [&] { return ++asked == 2; });
  // Three looks (one of them a reopen, the only one that takes the unchanged log), a wait after
  // each.
  EXPECT_EQ(f.taken, std::vector<std::string>{"LOG.0"});
  EXPECT_EQ(f.watch.waits, 3);
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace braxel
