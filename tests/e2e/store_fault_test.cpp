// The store of history when things go wrong, through the real binary: an ingest killed at any
// moment, a full disk, a store the user may only read, a store of a newer version, files that
// are no store, and a damaged store. Never a crash, a wrong report or a file spoilt.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "e2e/store_fixtures.h"
#include "support/gzip_data.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// A clear message: one line on stderr, "braxel: " and more.
void expectOneLineMessage(const PipeResult& run) {
  EXPECT_TRUE(run.err.starts_with("braxel: ")) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

TEST(StoreFaultTest, AnIngestKilledAtAnyMomentLeavesAStoreTheNextIngestCompletes) {
  // Twenty rounds, each adding lines to the log (and every fifth one rotating it by rename)
  // and killing the ingest at a random moment of it: after each the store reads whole, has
  // lost nothing it held and holds nothing twice; one more ingest then holds everything once.
  TempDir dir;
  StoreRuns runs(dir, dir.file("history.db"));
  Mailbox mailbox(11);
  std::mt19937 random(11);
  std::vector<std::string> written = mailbox.lines(20000);
  dir.write("LOG.0", crlf(written));
  runs.ingest({dir.file("LOG.0")});
  std::vector<std::string> logs = {dir.file("LOG.0")};
  long held = 0;
  int killed = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round % 5 == 4) {
      const std::string rotated = dir.file("LOG." + std::to_string(round));
      ASSERT_EQ(std::rename(dir.file("LOG.0").c_str(), rotated.c_str()), 0);
      logs.push_back(rotated);
      dir.write("LOG.0", "");
      mailbox.startLog();  // the same line ending one log and beginning the next is not this test's
    }
    const std::vector<std::string> lines = mailbox.lines(20000);
    written.insert(written.end(), lines.begin(), lines.end());
    appendTo(dir.file("LOG.0"), crlf(lines));
    std::vector<std::string> args = {"ingest", "--store", runs.store()};
    args.insert(args.end(), logs.begin(), logs.end());
    // The moment of the kill: anywhere from the start to past the end of the run, which takes
    // about as long as a dry run of it and its commit.
    std::vector<std::string> dry = args;
    dry.push_back("--dry-run");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runs.braxel(dry).exitStatus, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    const pid_t pid = spawnBraxel(args, dir.file("err"));
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, took.count() * 2)(random)));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << dir.read("err");
    killed += WIFSIGNALED(status) ? 1 : 0;
    const std::string totals = runs.dateTotals();
    EXPECT_TRUE(noMoreThan(totals, expectedDateTotals(written))) << totals;
    EXPECT_GE(connectionsIn(totals), held) << "a kill lost lines the store held";
    held = connectionsIn(totals);
  }
  ::testing::Test::RecordProperty("killed", killed);
  runs.ingest(logs);
  EXPECT_TRUE(sameTotals(runs.dateTotals(), expectedDateTotals(written)));
}

// A tmpfs mounted for one test, unmounted at its end.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    std::filesystem::create_directories(path);
    const PipeResult run =
        runPiped({"/bin/mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", path}, "");
    mounted_ = run.exitStatus == 0;
    why_ = run.err;
  }
  ~SmallDisk() {
    if (mounted_) runPiped({"/bin/umount", path_}, "");
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

TEST(StoreFaultTest, AFullDiskFailsTheIngestAndLeavesTheStoreAsItWas) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs takes root";
  SmallDisk disk(dir.file("disk"), "2m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why();
  StoreRuns runs(dir, dir.file("disk/history.db"));
  Mailbox mailbox(3);
  const std::vector<std::string> before = mailbox.lines(500);
  dir.write("LOG.0", crlf(before));
  runs.ingest({"LOG.0"});
  // The disk filled to its last byte, then a year and more of new lines.
  {
    std::ofstream filler(dir.file("disk/filler"), std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();
  }
  const std::vector<std::string> after = mailbox.lines(30000);
  appendTo(dir.file("LOG.0"), crlf(after));
  const PipeResult full = runs.ingest({"LOG.0"}, "", 1);
  expectOneLineMessage(full);
  // A report reads the store as it was, or says why it cannot.
  const PipeResult report = runs.report({"-x", "dates", "-d", "in", "-d", "out", "-f", "csv"});
  if (report.exitStatus == 0) {
    EXPECT_TRUE(sameTotals(report.out, expectedDateTotals(before)));
  } else {
    EXPECT_EQ(report.exitStatus, 1);
    expectOneLineMessage(report);
  }
  std::filesystem::remove(dir.file("disk/filler"));
  EXPECT_TRUE(sameTotals(runs.dateTotals(), expectedDateTotals(before)));
  runs.ingest({"LOG.0"});
  EXPECT_TRUE(sameTotals(runs.dateTotals(), expectedDateTotals(before + after)));
}

TEST(StoreFaultTest, AStoreTheUserMayOnlyReadServesReportsAndRefusesIngests) {
  TempDir dir;
  StoreRuns runs(dir, dir.file("history.db"));
  Mailbox mailbox(5);
  const std::vector<std::string> lines = mailbox.lines(300);
  dir.write("LOG.0", crlf(lines));
  runs.ingest({dir.file("LOG.0")});
  appendTo(dir.file("LOG.0"), crlf(mailbox.lines(50)));
  // Another user, who may read the store, its directory and the log, but write none of them:
  // as root, nobody; else the store and its directory made read-only.
  std::vector<std::string> as;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
    as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(runs.store().c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.file("LOG.0").c_str(), 0644), 0);
  } else {
    ASSERT_EQ(chmod(runs.store().c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  }
  const std::string bytes = dir.read("history.db");
  const std::set<std::string> entries = entriesOf(dir.path());
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), kBraxel);
    args.insert(args.begin(), as.begin(), as.end());
    PipeResult result =
        runPiped(args, "", {.workingDirectory = dir.path(), .timeout = std::chrono::seconds(30)});
    EXPECT_FALSE(result.timedOut);
    return result;
  };
  const PipeResult report =
      run({"report", "--store", runs.store(), "-x", "dates", "-d", "in", "-d", "out", "-f", "csv"});
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_EQ(report.err, "");
  EXPECT_TRUE(sameTotals(report.out, expectedDateTotals(lines)));
  const PipeResult ingest = run({"ingest", "--store", runs.store(), dir.file("LOG.0")});
  EXPECT_EQ(ingest.exitStatus, 1);
  expectOneLineMessage(ingest);
  EXPECT_NE(ingest.err.find("history.db"), std::string::npos) << ingest.err;
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(dir.read("history.db"), bytes);
  EXPECT_EQ(entriesOf(dir.path()), entries);
}

// Runs `sqlite3 FILE STATEMENTS` in dir.
void sql(const TempDir& dir, const std::string& file, const std::string& statements) {
  const PipeResult run = runPiped({"/usr/bin/sqlite3", dir.file(file), statements}, "");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
}

// An ingest and a report with `store` both fail with a message that names `named` and says
// `said`, and leave the file and its directory as they were.
void expectRefused(const TempDir& dir, const std::string& store, const std::string& named,
                   const std::string& said) {
  const std::string before = dir.exists(store) ? dir.read(store) : "";
  const std::set<std::string> entries = entriesOf(dir.path());
  StoreRuns runs(dir, store);
  for (const PipeResult& run : {runs.ingest({"LOG.0"}, "", 1), runs.report({"-f", "csv"})}) {
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    expectOneLineMessage(run);
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  }
  if (dir.exists(store)) {
    EXPECT_EQ(dir.read(store), before);
  }
  EXPECT_EQ(entriesOf(dir.path()), entries);
}

TEST(StoreFaultTest, FilesThatAreNoStoreAreRefusedAndLeftAsTheyWere) {
  // A log, a text file, another program's database (one with tables of the store's names
  // too), a file of zeros, and a store in a place that takes no file.
  if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "no sqlite3 command";
  TempDir dir;
  dir.write("LOG.0", crlf(Mailbox(2).lines(40)));
  dir.write("log.db", crlf(Mailbox(2).lines(40)));
  dir.write("text.db", "a note, not a store\n");
  sql(dir, "other.db", "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x');");
  sql(dir, "lookalike.db",
      "CREATE TABLE days(date INTEGER PRIMARY KEY, counts BLOB NOT NULL, callsigns BLOB);"
      "CREATE TABLE logs(id INTEGER PRIMARY KEY); PRAGMA user_version = 1;");
  dir.write("zeros.db", std::string(65536, '\0'));
  dir.write("afile", "not a directory\n");
  const struct {
    std::string store;
    std::string named;  // the file the message names
  } cases[] = {
      {"log.db", "log.db"},     {"text.db", "text.db"},
      {"other.db", "other.db"}, {"lookalike.db", "lookalike.db"},
      {"zeros.db", "zeros.db"}, {"afile/history.db", "afile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.store);
    expectRefused(dir, c.store, c.named, "");
  }
  // An empty file is a new store.
  dir.write("empty.db", "");
  StoreRuns empty(dir, "empty.db");
  empty.ingest({"LOG.0"});
  EXPECT_TRUE(sameTotals(empty.dateTotals(), expectedDateTotals(Mailbox(2).lines(40))));
}

TEST(StoreFaultTest, AStoreOfANewerVersionIsRefusedAsSuch) {
  if (access("/usr/bin/sqlite3", X_OK) != 0) GTEST_SKIP() << "no sqlite3 command";
  TempDir dir;
  dir.write("LOG.0", crlf(Mailbox(2).lines(40)));
  StoreRuns(dir, "newer.db").ingest({"LOG.0"});
  sql(dir, "newer.db", "PRAGMA user_version = 99;");
  expectRefused(dir, "newer.db", "newer.db", "version");
}

TEST(StoreFaultTest, ADamagedStoreIsSaidAndNeverCrashes) {
  // A store cut to its first two pages, and one whose pages after the first are noise.
  TempDir dir;
  Mailbox mailbox(9);
  dir.write("LOG.0", crlf(mailbox.lines(20000)));
  dir.write("LOG.1", crlf(mailbox.lines(100)));
  StoreRuns made(dir, "made.db");
  made.ingest({"LOG.0"});
  std::filesystem::remove(dir.file("made.db-wal"));
  std::filesystem::remove(dir.file("made.db-shm"));
  const std::string whole = dir.read("made.db");
  ASSERT_GT(whole.size(), 100u);
  const unsigned field =
      static_cast<unsigned char>(whole[16]) << 8 | static_cast<unsigned char>(whole[17]);
  const std::size_t page = field == 1 ? 65536 : field;
  ASSERT_GE(whole.size(), 4 * page) << "a store of a few pages at least";
  std::string noise = whole;
  std::mt19937 random(9);
  for (std::size_t i = page; i < noise.size(); ++i) noise[i] = static_cast<char>(random());
  dir.write("cut.db", whole.substr(0, 2 * page));
  dir.write("noise.db", noise);
  for (const std::string name : {"cut.db", "noise.db"}) {
    SCOPED_TRACE(name);
    StoreRuns runs(dir, name);
    for (const PipeResult& run :
         {runs.report({"-f", "json", "--top", "5"}), runs.ingest({"LOG.1"}, "", 1)}) {
      EXPECT_EQ(run.exitStatus, 1);
      expectOneLineMessage(run);
      EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    }
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
