// The store of history through the real binary: each scheme by which a mailbox's log is
// rotated, copied, grown or given again, run as a sequence of `braxel ingest` runs, and the
// store's totals against the test's own count of the distinct lines the mailbox wrote; then
// eight ingests at once of overlapping rotations of one log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <source_location>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "e2e/store_fixtures.h"
#include "support/gzip_data.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// One scheme's run: the files of the test's directory, the ingests, and the lines the mailbox
// wrote that the store must hold once each (`written`).
struct Rotation {
  TempDir dir;
  StoreRuns runs{dir};
  Mailbox mailbox;
  std::vector<std::string> written;

  std::string path(const std::string& name) const { return dir.file(name); }
  // New lines of the mailbox, which the store must come to hold.
  std::vector<std::string> next(int n) {
    std::vector<std::string> lines = mailbox.lines(n);
    written.insert(written.end(), lines.begin(), lines.end());
    return lines;
  }
  void put(const std::string& name, const std::string& bytes) const { dir.write(name, bytes); }
  void append(const std::string& name, const std::string& bytes) const {
    appendTo(path(name), bytes);
  }
  void rename(const std::string& from, const std::string& to) const {
    ASSERT_EQ(std::rename(path(from).c_str(), path(to).c_str()), 0) << from;
  }
  PipeResult ingest(const std::vector<std::string>& logs, const std::string& input = "",
                    int status = 0) const {
    return runs.ingest(logs, input, status);
  }
  // The store holds every line written so far, once.
  void expectHeld(std::source_location at = std::source_location::current()) const {
    SCOPED_TRACE("held as the line " + std::to_string(at.line()) + " asks");
    EXPECT_TRUE(sameTotals(runs.dateTotals(), expectedDateTotals(written)));
  }
};

// A changed log is said on stderr as "braxel: NAME: ..." on a line of its own (the name not
// looked for when empty: standard input's).
void expectChangedLogNamed(const PipeResult& run, const std::string& name) {
  EXPECT_TRUE(run.err.starts_with("braxel: ")) << run.err;
  if (!name.empty()) {
    EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

struct RotationCase {
  const char* id;     // the test's name
  const char* name;   // what it is
  const char* fault;  // a fault of the store that it shows, not yet mended; empty for none
  std::function<void(Rotation&)> run;
};

const RotationCase kRotationCases[] = {
    {"SameLogAgain",
     "the same log again: the same run, another run, other paths, links, standard input", "",
     [](Rotation& r) {
       const std::vector<std::string> lines = r.next(40);
       r.put("LOG.0", crlf(lines));
       r.put("sub/keep", "");
       EXPECT_EQ(r.ingest({"LOG.0", "LOG.0"}).out,
                 "LOG.0: 40 new lines, 0 already held\nLOG.0: 0 new lines, 40 already held\n");
       EXPECT_EQ(r.ingest({"LOG.0"}).out, "LOG.0: 0 new lines, 40 already held\n");
       ASSERT_EQ(symlink("LOG.0", r.path("link.log").c_str()), 0);
       ASSERT_EQ(link(r.path("LOG.0").c_str(), r.path("hard.log").c_str()), 0);
       r.ingest({"sub/../LOG.0", r.path("LOG.0"), "link.log", "hard.log"});
       r.ingest({"-"}, crlf(lines));
       // A copy of its beginning is that log.
       r.put("head.log", crlf(slice(lines, 0, 25)));
       EXPECT_EQ(r.ingest({"head.log"}).out, "head.log: 0 new lines, 25 already held\n");
       r.ingest({"-"}, crlf(slice(lines, 0, 10)));
       r.expectHeld();
     }},
    {"GrownLog", "a grown log, its last line unended at an ingest and ended later", "",
     [](Rotation& r) {
       r.put("LOG.0", crlf(r.next(30)));
       r.ingest({"LOG.0"});
       r.append("LOG.0", crlf(r.next(20)));
       EXPECT_EQ(r.ingest({"LOG.0"}).out, "LOG.0: 20 new lines, 30 already held\n");
       r.expectHeld();
       // A line whose text is whole but whose end is not written yet is not counted...
       const std::string line = r.mailbox.lines(1).front();
       r.append("LOG.0", line);
       r.ingest({"LOG.0"});
       r.expectHeld();
       // ... and counts once it has its end.
       r.append("LOG.0", "\r\n");
       r.written.push_back(line);
       r.ingest({"LOG.0"});
       r.expectHeld();
       // A line cut inside its callsign, then finished.
       const std::string cut = r.mailbox.lines(1).front();
       r.append("LOG.0", cut.substr(0, 20));
       r.ingest({"LOG.0"});
       r.append("LOG.0", cut.substr(20) + "\r\n");
       r.written.push_back(cut);
       r.ingest({"LOG.0"});
       r.expectHeld();
       // A CR ends a line: the LF that follows it later makes no line of its own, so the log
       // read whole from another file is the one held.
       const std::string split = r.mailbox.lines(1).front();
       r.append("LOG.0", split + "\r");
       r.written.push_back(split);
       r.ingest({"LOG.0"});
       r.append("LOG.0", "\n");
       r.append("LOG.0", crlf(r.next(5)));
       r.ingest({"LOG.0"});
       r.put("copy.log", r.dir.read("LOG.0"));
       r.ingest({"copy.log"});
       r.expectHeld();
     }},
    {"RenamedLog", "rotation by rename, lines written to the old file after the last ingest", "",
     [](Rotation& r) {
       r.put("LOG.0", crlf(r.next(30)));
       r.ingest({"LOG.0"});
       r.append("LOG.0", crlf(r.next(10)));
       r.rename("LOG.0", "LOG.1");
       r.put("LOG.0", crlf(r.next(20)));
       r.ingest({"LOG.0", "LOG.1"});
       r.expectHeld();
       r.append("LOG.0", crlf(r.next(7)));
       r.rename("LOG.1", "LOG.2");
       r.rename("LOG.0", "LOG.1");
       r.put("LOG.0", crlf(r.next(12)));
       r.ingest({"LOG.1", "LOG.0", "LOG.2"});
       r.ingest({"LOG.2", "LOG.1", "LOG.0"});
     }},
    {"RenamedLogAndANewOneThatBeginsWithItsLastLine",
     "rotation by rename, the new log beginning with the old one's last line", "",
     [](Rotation& r) {
       // A station connected twice in one second as the log was rotated, after the last
       // ingest; the cron line gives the new log first, night after night.
       r.put("LOG.0", crlf(r.next(30)));
       r.ingest({"LOG.0"});
       const std::vector<std::string> tail = r.next(5);
       r.append("LOG.0", crlf(tail));
       r.rename("LOG.0", "LOG.1");
       r.written.push_back(tail.back());
       r.put("LOG.0", crlf(std::vector<std::string>{tail.back()} + r.next(8)));
       for (int night = 0; night < 3; ++night) r.ingest({"LOG.0", "LOG.1"});
     }},
    {"GzippedLog", "a rotated log gzipped beside and instead of its original, whole and in members",
     "",
     [](Rotation& r) {
       const std::vector<std::string> a = r.next(40);
       r.put("LOG.0", crlf(a));
       r.ingest({"LOG.0"});
       const std::vector<std::string> a2 = r.next(15);
       r.append("LOG.0", crlf(a2));
       r.rename("LOG.0", "LOG.1");
       r.put("LOG.1.gz", gzipped(crlf(a + a2)));
       r.ingest({"LOG.1.gz", "LOG.1"});
       r.expectHeld();
       std::filesystem::remove(r.path("LOG.1"));
       r.ingest({"LOG.1.gz"});
       // A log held in part as a plain file and then only as gzip data in three members.
       const std::vector<std::string> b = r.next(60);
       r.put("LOG.0", crlf(slice(b, 0, 25)));
       r.ingest({"LOG.0"});
       r.put("LOG.2.gz", gzipped(crlf(slice(b, 0, 10))) + gzipped(crlf(slice(b, 10, 41))) +
                             gzipped(crlf(slice(b, 41, 60))));
       std::filesystem::remove(r.path("LOG.0"));
       r.ingest({"LOG.2.gz"});
       r.expectHeld();
       // A gzipped log's last line counts without its end, and only once.
       const std::vector<std::string> c = r.next(9);
       r.put("LOG.3.gz", gzipped(crlf(slice(c, 0, 8)) + c.back()));
       r.ingest({"LOG.3.gz"});
       r.ingest({"LOG.3.gz", "LOG.2.gz", "LOG.1.gz"});
     }},
    {"CopiedAndTruncatedLog", "copy and truncate", "",
     [](Rotation& r) {
       r.put("LOG.0", crlf(r.next(30)));
       r.ingest({"LOG.0"});
       r.append("LOG.0", crlf(r.next(8)));
       r.put("LOG.1", r.dir.read("LOG.0"));
       r.put("LOG.0", crlf(r.next(20)));  // cut to nothing and written anew: the same inode
       r.ingest({"LOG.0", "LOG.1"});
       r.expectHeld();
       // Again, the new log longer than the old one by the time of the ingest, and its
       // rotated copy given after it in another run.
       r.append("LOG.0", crlf(r.next(4)));
       r.put("LOG.1", r.dir.read("LOG.0"));
       r.mailbox.startLog();
       r.put("LOG.0", crlf(r.next(50)));
       r.ingest({"LOG.0"});
       r.ingest({"LOG.1"});
     }},
    {"CopiedAndTruncatedLogAndANewOneThatBeginsWithItsLastLine",
     "copy and truncate, the new log beginning with the old one's last line", "",
     [](Rotation& r) {
       // A station connected twice in one second as the log was cut; the new log, longer by
       // now than the old one was, given first, then both night after night.
       r.put("LOG.0", crlf(r.next(30)));
       r.ingest({"LOG.0"});
       const std::vector<std::string> tail = r.next(4);
       r.append("LOG.0", crlf(tail));
       r.put("LOG.1", r.dir.read("LOG.0"));
       r.written.push_back(tail.back());
       r.put("LOG.0", crlf(std::vector<std::string>{tail.back()} + r.next(50)));
       r.ingest({"LOG.0"});
       for (int night = 0; night < 2; ++night) r.ingest({"LOG.1", "LOG.0"});
     }},
    {"ManyLogsAndOneBanner", "many logs in any order, and logs that begin with the same banner", "",
     [](Rotation& r) {
       const std::vector<std::string> a = r.next(20);
       const std::vector<std::string> b = r.next(25);
       const std::vector<std::string> c = r.next(15);
       const std::vector<std::string> d = r.next(30);
       r.written = banner() + a + banner() + b + banner() + c + banner() + d;
       r.put("LOG.3.gz", gzipped(crlf(banner() + a)));
       r.put("LOG.2.gz", gzipped(crlf(banner() + b)));
       r.put("LOG.1", crlf(banner() + c));
       r.put("LOG.0", crlf(banner() + d));
       r.ingest({"LOG.1", "LOG.3.gz"});
       r.ingest({"LOG.0", "LOG.2.gz", "LOG.1"});
       r.expectHeld();
       r.ingest({"LOG.2.gz", "LOG.0", "LOG.3.gz", "LOG.1"});
       // The same connection lines under another banner, or none, are the same log.
       r.put("other.log", crlf(std::vector<std::string>{"Node restarted"} + c));
       r.put("bare.log", crlf(d));
       r.ingest({"other.log", "bare.log"});
     }},
    {"RotatedLogsOnStandardInput", "the rotated logs of a mailbox on standard input, oldest first",
     "",
     [](Rotation& r) {
       const std::vector<std::string> a = r.next(30);
       const std::vector<std::string> b = r.next(30);
       r.put("LOG.2.gz", gzipped(crlf(a)));
       r.put("LOG.1", crlf(slice(b, 0, 12)));  // b held while it was still being written
       r.ingest({"LOG.2.gz", "LOG.1"});
       r.ingest({"-"}, crlf(a) + crlf(b));
       r.expectHeld();
       r.put("LOG.1.gz", gzipped(crlf(b)));
       r.ingest({"-"}, crlf(a) + crlf(b));
       r.ingest({"LOG.1.gz", "LOG.2.gz"});
     }},
    {"ChangedLog", "a log changed inside its held part, given after the one held", "",
     [](Rotation& r) {
       const std::vector<std::string> held = r.next(30);
       r.put("LOG.0", crlf(held));
       r.ingest({"LOG.0"});
       // The 11th line's station changed, and lines added: nothing of it counts, and the log
       // named after it is still taken.
       std::vector<std::string> edited = held + r.mailbox.lines(5);
       edited[10].replace(17, 5, "G0EDT");
       r.put("edited.log", crlf(edited));
       r.put("LOG.9", crlf(r.next(6)));
       const PipeResult run = r.ingest({"edited.log", "LOG.9"}, "", 1);
       expectChangedLogNamed(run, "edited.log");
       EXPECT_NE(run.out.find("LOG.9: 6 new lines"), std::string::npos) << run.out;
       r.expectHeld();
       expectChangedLogNamed(r.ingest({"-"}, crlf(edited), 1), "");
       // A report with it is still written, with the held log's counts.
       const PipeResult report = r.runs.report({"-f", "csv", "edited.log"});
       EXPECT_EQ(report.exitStatus, 1);
       expectChangedLogNamed(report, "edited.log");
       EXPECT_TRUE(report.out.starts_with("hour,connections\n")) << report.out;
       r.expectHeld();
       // Replacing the held log is the user's act.
       const PipeResult replace =
           r.runs.braxel({"store", "--store", r.runs.store(), "replace", "edited.log"});
       EXPECT_EQ(replace.exitStatus, 0) << replace.err;
       r.written.erase(r.written.begin(), r.written.begin() + 30);
       r.written.insert(r.written.begin(), edited.begin(), edited.end());
       r.ingest({"edited.log"});
     }},
    {"LineEnds", "the same lines with CR LF, LF or CR line ends are one log", "",
     [](Rotation& r) {
       const std::vector<std::string> lines = r.next(30);
       r.put("LOG.0", crlf(lines));
       r.ingest({"LOG.0"});
       r.put("unix.log", joinLines(lines, "\n"));
       r.put("mac.log", joinLines(lines, "\r"));
       EXPECT_EQ(r.ingest({"unix.log", "mac.log"}).out,
                 "unix.log: 0 new lines, 30 already held\nmac.log: 0 new lines, 30 already held\n");
       r.append("unix.log", joinLines(r.next(10), "\n"));
       EXPECT_EQ(r.ingest({"unix.log"}).out, "unix.log: 10 new lines, 30 already held\n");
       r.ingest({"-"}, gzipped(joinLines(lines, "\n")));
     }},
    {"ChangedLogShorterThanTheHeldOne",
     "a log changed inside its held part, given after the changed one was held", "",
     [](Rotation& r) {
       // The held log stays the one given first, whichever that was: the original is the
       // changed one of a store that took an edited copy (its 11th line's station changed, and
       // lines added) first.
       const std::vector<std::string> original = r.mailbox.lines(30);
       std::vector<std::string> edited = original + r.mailbox.lines(5);
       edited[10].replace(17, 5, "G0EDT");
       r.written = edited;
       r.put("edited.log", crlf(edited));
       r.ingest({"edited.log"});
       r.put("LOG.0", crlf(original));
       expectChangedLogNamed(r.ingest({"LOG.0"}, "", 1), "LOG.0");
     }},
};

void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.id; }

class StoreRotationSchemeTest : public ::testing::TestWithParam<RotationCase> {};

TEST_P(StoreRotationSchemeTest, HoldsEachLineOnce) {
  const RotationCase& c = GetParam();
  if (*c.fault != '\0' && !runKnownFaults()) GTEST_SKIP() << "fault: " << c.fault;
  SCOPED_TRACE(c.name);
  Rotation r;
  c.run(r);
  r.expectHeld();
}

INSTANTIATE_TEST_SUITE_P(Schemes, StoreRotationSchemeTest, ::testing::ValuesIn(kRotationCases),
                         [](const ::testing::TestParamInfo<RotationCase>& info) {
                           return std::string(info.param.id);
                         });

TEST(StoreRotationTest, EightIngestsAtOnceOfOverlappingRotations) {
  // The mailbox's history: D held before, then A (rotated and gzipped, in two members for B),
  // B (rotated) and C (the current log); every run gives some of them, whole or their
  // beginnings, in its own order, plain or gzipped; meanwhile two reports read the store and
  // a backup copies it.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    StoreRuns runs(dir);
    Mailbox mailbox(7 + round);
    const std::vector<std::string> d = mailbox.lines(50);
    // (No log here begins with the line that ended the one before, the same connection line
    // twice in a second: that is the rotation table's.)
    mailbox.startLog();
    const std::vector<std::string> a = mailbox.lines(15000);
    mailbox.startLog();
    const std::vector<std::string> b = mailbox.lines(15000);
    mailbox.startLog();
    const std::vector<std::string> c = mailbox.lines(10000);
    dir.write("LOG.9", crlf(d));
    runs.ingest({"LOG.9"});
    dir.write("LOG.2.gz", gzipped(crlf(a)));
    dir.write("LOG.2.head", crlf(slice(a, 0, 7500)));
    dir.write("LOG.1", crlf(b));
    dir.write("LOG.1.gz", gzipped(crlf(slice(b, 0, 5000))) + gzipped(crlf(slice(b, 5000, 15000))));
    dir.write("LOG.1.head", crlf(slice(b, 0, 3500)));
    dir.write("LOG.0", crlf(c));
    dir.write("LOG.0.head", crlf(slice(c, 0, 9999)));
    const std::vector<std::string> runArgs[] = {
        {"LOG.2.gz", "LOG.1", "LOG.0"},
        {"LOG.0", "LOG.1", "LOG.2.gz"},
        {"LOG.2.head", "LOG.1.head"},
        {"LOG.1.gz", "LOG.0.head", "LOG.9"},
        {"LOG.1", "LOG.2.gz", "LOG.2.head"},
        {"LOG.0.head", "LOG.2.head", "LOG.1.gz"},
        {"LOG.0", "LOG.2.gz"},
        {"LOG.1.head", "LOG.0.head", "LOG.1", "LOG.2.gz"},
    };
    std::string script = "B=\"$0\"; S=\"$1\"; ";
    int n = 0;
    for (const std::vector<std::string>& logs : runArgs) {
      const std::string i = std::to_string(n++);
      script += "( \"$B\" ingest --store \"$S\"";
      for (const std::string& log : logs) script += " " + log;
      script += " >out" + i + " 2>err" + i + "; echo $? >status" + i + " ) & ";
    }
    for (int i = 0; i < 2; ++i) {
      script += "( \"$B\" report --store \"$S\" -x dates -d in -d out -f csv >report" +
                std::to_string(i) + " 2>&1; " + "echo $? >reportstatus" + std::to_string(i) +
                " ) & ";
    }
    script +=
        "( \"$B\" store --store \"$S\" backup copy.db >backup 2>&1; echo $? >backupstatus ) & ";
    script += "wait";
    const PipeResult all =
        runPiped({"/bin/sh", "-c", script, kBraxel, runs.store()}, "",
                 {.workingDirectory = dir.path(), .timeout = std::chrono::seconds(120)});
    ASSERT_FALSE(all.timedOut);
    for (int i = 0; i < n; ++i) {
      const std::string s = std::to_string(i);
      EXPECT_EQ(dir.read("status" + s), "0\n") << "run " << i << ": " << dir.read("err" + s);
      EXPECT_EQ(dir.read("err" + s), "") << "run " << i;
    }
    // The reports and the copy read stores that hold whole ingests of what was given, nothing
    // twice.
    const std::string expected = expectedDateTotals(d + a + b + c);
    for (int i = 0; i < 2; ++i) {
      const std::string s = std::to_string(i);
      EXPECT_EQ(dir.read("reportstatus" + s), "0\n") << dir.read("report" + s);
      EXPECT_TRUE(noMoreThan(dir.read("report" + s), expected));
      EXPECT_GE(connectionsIn(dir.read("report" + s)), static_cast<long>(d.size()));
    }
    EXPECT_TRUE(sameTotals(runs.dateTotals(), expected));
    EXPECT_EQ(dir.read("backupstatus"), "0\n") << dir.read("backup");
    const std::string copied = StoreRuns(dir, "copy.db").dateTotals();
    EXPECT_TRUE(noMoreThan(copied, expected)) << copied;
    EXPECT_GE(connectionsIn(copied), static_cast<long>(d.size()));
  }
}

TEST(StoreRotationTest, ALogWrittenToWhileItIsIngested) {
  // The mailbox writes on while each ingest runs, in pieces cut anywhere (inside a line,
  // between its CR and its LF): no ingest fails or takes part of a line, and once the writing
  // is over one more ingest holds every line once.
  TempDir dir;
  StoreRuns runs(dir, dir.file("history.db"));
  const std::vector<std::string> lines = Mailbox(13).lines(40000);
  const std::string bytes = crlf(lines);
  std::mt19937 random(13);
  dir.write("LOG.0", bytes.substr(0, 1000));
  std::size_t written = 1000;
  int runsWhileWriting = 0;
  while (written < bytes.size()) {
    const pid_t pid =
        spawnBraxel({"ingest", "--store", runs.store(), dir.file("LOG.0")}, dir.file("err"));
    int status = 0;
    pid_t ended = 0;
    // Until the ingest ends, or a run's share of the log is written: the log grows by a piece
    // of up to 3000 bytes at a time.
    const std::size_t share =
        written + std::uniform_int_distribution<std::size_t>(1, 80000)(random);
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           written < std::min(share, bytes.size())) {
      const std::size_t piece = std::min<std::size_t>(
          bytes.size() - written, std::uniform_int_distribution<std::size_t>(1, 3000)(random));
      appendTo(dir.file("LOG.0"), std::string_view(bytes).substr(written, piece));
      written += piece;
    }
    if (ended == 0) {
      ASSERT_TRUE(endsWithin(pid, status, std::chrono::seconds(60))) << "an ingest hangs";
    } else {
      ASSERT_EQ(ended, pid);
    }
    ++runsWhileWriting;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read("err");
    EXPECT_EQ(dir.read("err"), "");
  }
  ::testing::Test::RecordProperty("ingests while writing", runsWhileWriting);
  EXPECT_GT(runsWhileWriting, 1);
  runs.ingest({dir.file("LOG.0")});
  EXPECT_TRUE(sameTotals(runs.dateTotals(), expectedDateTotals(lines)));
}

TEST(StoreRotationTest, TheDefaultStoreIsTheUsersAndADryRunAddsNothing) {
  TempDir dir;
  Mailbox mailbox(17);
  const std::vector<std::string> lines = mailbox.lines(30);
  dir.write("LOG.0", crlf(lines));
  const Environment xdg = {{"XDG_DATA_HOME", dir.file("data")}};
  StoreRuns runs(dir, "data/braxel/history.db");
  auto ingest = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ingest"};
    all.insert(all.end(), args.begin(), args.end());
    const PipeResult run = runs.braxel(all, "", xdg);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  };
  EXPECT_EQ(ingest({"LOG.0"}), "LOG.0: 30 new lines, 0 already held\n");
  ASSERT_TRUE(dir.exists("data/braxel/history.db"));
  EXPECT_TRUE(sameTotals(runs.dateTotals(), expectedDateTotals(lines)));
  // A dry run of a grown log says what the ingest then adds (in its own words: "to add"), and
  // adds nothing itself.
  const std::vector<std::string> more = mailbox.lines(12);
  appendTo(dir.file("LOG.0"), crlf(more));
  const std::string before = dir.read("data/braxel/history.db");
  const std::string dry = ingest({"--dry-run", "LOG.0"});
  EXPECT_TRUE(dry.starts_with("LOG.0: 12 new lines") && dry.ends_with(", 30 already held\n"))
      << dry;
  EXPECT_EQ(dir.read("data/braxel/history.db"), before);
  EXPECT_TRUE(sameTotals(runs.dateTotals(), expectedDateTotals(lines)));
  EXPECT_EQ(ingest({"LOG.0"}), "LOG.0: 12 new lines, 30 already held\n");
  EXPECT_TRUE(sameTotals(runs.dateTotals(), expectedDateTotals(lines + more)));
}

TEST(StoreRotationTest, ADryRunBeforeTheFirstIngestSaysEveryLineIsNew) {
  // What the first ingest would add is every line; the dry run makes no store to say so.
  TempDir dir;
  dir.write("LOG.0", crlf(Mailbox(19).lines(30)));
  const PipeResult dry = StoreRuns(dir, "history.db")
                             .braxel({"ingest", "--store", "history.db", "--dry-run", "LOG.0"});
  EXPECT_EQ(dry.exitStatus, 0) << dry.err;
  EXPECT_TRUE(dry.out.starts_with("LOG.0: 30 new lines") && dry.out.ends_with(", 0 already held\n"))
      << dry.out;
  EXPECT_FALSE(dir.exists("history.db"));
}

}  // namespace
}  // namespace braxel::testing::e2e
