/*
 * Runs the report command end to end against a scripted platform and checks its exit status, error
 * line, committed output and the calls made on the way, then checks the argument parser by itself.
 * A test turns a command line into a request with `parse`, prepares a `Rig` whose files, faults,
 * host and clock it may alter, and calls `Rig::run`. The order matters: alterations come before
 * `run`, which notes the names already present, and `reports` afterwards tells new files from
 * those. One test runs the same requests on the real platform too, to hold the scripted failures
 * to the machine's own.
 */
#include "report_mode/report_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "support/gzip_data.h"
#include "support/scripted_platform.h"
#include "support/temp_dir.h"

namespace braxel {
namespace {

using testing::Call;
using testing::Fault;
using testing::ScriptedPlatform;

// Takes its arguments by value because argv needs writable strings that outlive the parse.
// "report" goes in before any pointer is taken, since an insertion moves the strings and would
// leave earlier pointers dangling. The closing null is not counted in the size passed. The date
// handed in is fixed, so no result depends on the day the tests run.
ReportArguments parse(std::vector<std::string> args) {
  args.insert(args.begin(), "report");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parseReportArguments(static_cast<int>(args.size()), argv.data(), {2026, 12, 24});
}

// One connection line of a log, ended by CR LF. With a six-digit date, a two-digit hour and a
// two-letter direction it takes 38 bytes, well within the buffer; snprintf would silently cut a
// longer one, and the CR LF would go first.
std::string line(const char* date, int hour, const char* direction) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d:05:33  G4ABC  Connected %s\r\n", date, hour, direction);
  return text;
}

// The CSV report of the hours axis with these counts in their hours and none in the others.
std::string hoursCsv(const std::map<int, int>& counts) {
  // {{10, 2}, {11, 1}} gives the heading, then 24 rows of which "10,2" and "11,1" are the only
  // ones not zero. A key outside 0 to 23 would be dropped without a sign.
  std::string csv = "hour,connections\n";
  for (int hour = 0; hour < 24; ++hour) {
    const auto it = counts.find(hour);
    char row[32];
    std::snprintf(row, sizeof row, "%02d,%d\n", hour, it == counts.end() ? 0 : it->second);
    csv += row;
  }
  return csv;
}

// Three connections, two at 10h and one at 11h; and one at 10h.
const std::string kLog0 =
    line("930301", 10, "CI") + line("930302", 10, "CO") + line("930302", 11, "CI");
const std::string kLog1 = line("930303", 10, "CI");

// About 7 MiB of lines, which three threads or more share in ranges read at offsets, and two
// in mapped ranges.
const std::string& bigLog() {
  // Built at the first call and kept, as many cases use it. kLog0 is 114 bytes, so the loop stops
  // after 64387 copies, at 7340118 bytes, and the text ends on a whole line.
  static const std::string log = [] {
    std::string text;
    while (text.size() < (7u << 20)) text += kLog0;
    return text;
  }();
  return log;
}

// A scripted platform with the two logs LOG.0 and LOG.1.
struct Rig : ScriptedPlatform {
  Rig() {
    files.files["LOG.0"] = kLog0;
    files.files["LOG.1"] = kLog1;
  }
  // What the reports committed hold, by name ("-" for standard output): every file that was not
  // there before `run`.
  std::map<std::string, std::string> reports() const {
    std::map<std::string, std::string> made;
    // Empty standard output gets no entry, so a run that writes nothing there compares equal to an
    // empty map.
    if (!files.standardOutput.empty()) made["-"] = files.standardOutput;
    for (const auto& [name, bytes] : files.files) {
      // A file that was there before the run is left out even if the run changed it; a test that
      // writes to such a name has to look at its bytes itself.
      if (!before.count(name)) made[name] = bytes;
    }
    return made;
  }
  ReportEnd run(const ReportRequest& request) {
    // Noted here and not in the constructor, so that the files a test's script adds count as input
    // and not as reports.
    for (const auto& entry : files.files) before.insert(entry.first);
    return runReport(request, platform);
  }
  // Names present when `run` began. Until then it is empty, and `reports` would list the input
  // logs as well.
  std::set<std::string> before;
};

// A table of whole runs, each on a rig of its own. The failures expect an empty map of reports: a
// report is committed whole or not at all, whether the trouble comes before, during or after the
// reading.
TEST(ReportCommandTest, ReportsAndFailuresThroughTheFiles) {
  const std::string cutShort = std::string(kCutShort);
  const struct {
    std::string what;
    std::vector<std::string> args;
    // Alters the rig before the run; null where LOG.0 and LOG.1 as they stand are enough.
    std::function<void(Rig&)> script;
    int status;
    std::string errorLine;
    std::map<std::string, std::string> reports;  // what is committed, by name
  } cases[] = {
      {"a log on standard output",
       {"-f", "csv", "LOG.0"},
       nullptr,
       0,
       "",
       {{"-", hoursCsv({{10, 2}, {11, 1}})}}},
      {"standard input, a pipe",
       {"-f", "csv", "-"},
       [](Rig& r) { r.files.standardInput = kLog0; },
       0,
       "",
       {{"-", hoursCsv({{10, 2}, {11, 1}})}}},
      {"gzip data",
       {"-f", "csv", "LOG.0.gz"},
       [](Rig& r) { r.files.files["LOG.0.gz"] = testing::gzipped(kLog0); },
       0,
       "",
       {{"-", hoursCsv({{10, 2}, {11, 1}})}}},
      {"a file the system says is empty, as those of /proc",
       {"-f", "csv", "status"},
       [](Rig& r) {
         r.files.files["status"] = kLog0;
         // The bytes are there although the size says 0, so the log has to be read to its end and
         // not skipped as empty. The counts expected are those of LOG.0.
         r.files.reportedSizes["status"] = 0;
       },
       0,
       "",
       {{"-", hoursCsv({{10, 2}, {11, 1}})}}},
      {"two logs into a file",
       {"-f", "csv", "-o", "out.csv", "LOG.0", "LOG.1"},
       nullptr,
       0,
       "",
       {{"out.csv", hoursCsv({{10, 3}, {11, 1}})}}},
      {"incoming lines",
       {"-d", "in", "-f", "csv", "LOG.0"},
       nullptr,
       0,
       "",
       {{"-", hoursCsv({{10, 1}, {11, 1}})}}},

      {"a log that is not there",
       {"LOG.0", "LOG.9"},
       nullptr,
       1,
       "braxel: LOG.9: No such file or directory",
       {}},
      {"a directory",
       {"logs"},
       [](Rig& r) { r.files.directories.insert("logs"); },
       1,
       "braxel: logs: Is a directory",
       {}},
      {"a log that may not be read",
       {"LOG.0"},
       [](Rig& r) {
         // A fault gives the call, which one of them fails counting from 1, the name, and the
         // errno, whose system text ends the error line.
         r.faultyFiles.fail({Call::kIdentifyLog, 1, "LOG.0", EACCES});
       },
       1,
       "braxel: LOG.0: Permission denied",
       {}},
      {"a read error",
       {"LOG.0"},
       [](Rig& r) {
         r.faultyFiles.fail({Call::kRead, 1, "LOG.0", EIO});
       },
       1,
       "braxel: LOG.0: Input/output error",
       {}},
      {"a read error in the middle of standard input",
       {"-"},
       [](Rig& r) {
         r.files.standardInput = bigLog();
         // Four reads succeed first, so lines have probably been counted by then; none of those
         // counts may reach the output. The large log makes sure that a fifth read comes.
         r.faultyFiles.fail({Call::kRead, 5, "-", EIO});
       },
       1,
       "braxel: -: Input/output error",
       {}},
      {"a read error in a range of eight threads",
       {"--threads", "8", "big"},
       [](Rig& r) {
         r.files.files["big"] = bigLog();
         // The range in which the fortieth read falls depends on how the threads run, so the
         // expected line names the log alone.
         r.faultyFiles.fail({Call::kRead, 40, "big", EIO});
       },
       1,
       "braxel: big: Input/output error",
       {}},
      {"a read error in a mapped range of two threads",
       {"--threads", "2", "big"},
       [](Rig& r) {
         r.files.files["big"] = bigLog();
         r.faultyFiles.fail({Call::kRead, 20, "big", EIO});
       },
       1,
       "braxel: big: Input/output error",
       {}},
      {"a range that cannot be read",
       {"--threads", "8", "big"},
       [](Rig& r) {
         r.files.files["big"] = bigLog();
         // The third range fails to open while others may already be open or being read; the run
         // still has to end with this one error.
         r.faultyFiles.fail({Call::kOpenRange, 3, "big", ENOMEM});
       },
       1,
       "braxel: big: Cannot allocate memory",
       {}},
      {"a cut while eight threads read at offsets",
       {"--threads", "8", "big"},
       [](Rig& r) {
         r.files.files["big"] = bigLog();
         // The second value is the size the file is cut to, here 1 MiB of about 7, so ranges
         // further on lose their bytes.
         r.files.cuts["big"] = {20, 1 << 20};
       },
       1,
       "braxel: big: " + cutShort,
       {}},
      {"a cut while two threads read mapped",
       {"--threads", "2", "big"},
       [](Rig& r) {
         r.files.files["big"] = bigLog();
         r.files.cuts["big"] = {20, 1 << 20};
       },
       1,
       "braxel: big: " + cutShort,
       {}},
      {"a cut by two bytes while one thread reads",
       {"--threads", "1", "big"},
       [](Rig& r) {
         r.files.files["big"] = bigLog();
         // Only the last CR LF goes: 7340116 bytes are left of 7340118, and the last connection's
         // text is still whole. The loss shows in the length and not in the lines, and still has
         // to fail the report.
         r.files.cuts["big"] = {20, static_cast<std::int64_t>(bigLog().size()) - 2};
       },
       1,
       "braxel: big: " + cutShort,
       {}},
      {"a size larger than the file",
       {"LOG.0"},
       [](Rig& r) { r.files.reportedSizes["LOG.0"] = 1000; },
       1,
       "braxel: LOG.0: " + cutShort,
       {}},
      {"damaged gzip data",
       {"bad.gz"},
       [](Rig& r) { r.files.files["bad.gz"] = "\x1f\x8bnot deflate data at all"; },
       1,
       "braxel: bad.gz: invalid compressed data",
       {}},
      {"gzip data cut short",
       {"cut.gz"},
       [](Rig& r) { r.files.files["cut.gz"] = testing::gzipped(kLog0).substr(0, 20); },
       1,
       "braxel: cut.gz: unexpected end of compressed data",
       {}},
      {"a report that cannot be made",
       {"-o", "no/dir/out.csv", "LOG.0"},
       [](Rig& r) {
         r.faultyFiles.fail({Call::kOpenReport, 1, "no/dir/out.csv", ENOENT});
       },
       1,
       "braxel: no/dir/out.csv: No such file or directory",
       {}},
      {"a report that cannot be written",
       {"-o", "out.csv", "LOG.0"},
       [](Rig& r) {
         r.faultyFiles.fail({Call::kCommit, 1, "out.csv", ENOSPC});
       },
       1,
       "braxel: out.csv: No space left on device",
       {}},
      {"standard output that cannot be written",
       {"LOG.0"},
       [](Rig& r) {
         // As an output it goes by "standard output", in the fault and in the error line alike,
         // whereas standard input goes by "-".
         r.faultyFiles.fail({Call::kCommit, 1, "standard output", EPIPE});
       },
       1,
       "braxel: standard output: Broken pipe",
       {}},
      {"a report larger than the room left on the disk",
       {"-o", "out.csv", "LOG.0"},
       [](Rig& r) { r.files.diskSpace = r.files.used() + 10; },
       1,
       "braxel: out.csv: No space left on device",
       {}},
      {"a report that is one of the logs, by another name",
       {"-o", "link", "LOG.1", "LOG.0"},
       [](Rig& r) { r.files.identities["link"] = r.files.identityOf("LOG.0"); },
       1,
       "braxel: link: is one of the logs read; not written over",
       {}},
      {"a calendar axis of more bins than it may have, once the log's last date is known",
       {"-x", "dates", "--from", "1800-01-01", "LOG.0"},
       nullptr,
       2,
       "braxel: too many bins: 70553 dates from 1800-01-01 to 1993-03-02; at most 36600 (a "
       "hundred years of dates)",
       {}},
      {"a page whose trend would have as many",
       {"-f", "html", "--from", "1800-01-01", "--to", "1993-03-02", "LOG.0"},
       nullptr,
       2,
       "braxel: too many bins: 70553 dates from 1800-01-01 to 1993-03-02; at most 36600 (a "
       "hundred years of dates)",
       {}},
      {"a break",
       {"big"},
       [](Rig& r) {
         r.files.files["big"] = bigLog();
         // The third time the run asks the host, it hears of a break. The large log keeps the run
         // busy long enough to ask that often. 130 is the shells' 128 plus 2, the number of
         // SIGINT.
         r.host.breakAtAsk = 3;
       },
       130,
       "braxel: interrupted",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    // Calling an empty std::function would throw, hence the test for null.
    if (c.script) c.script(rig);
    const ReportArguments arguments = parse(c.args);
    // Holds for the two cases that end with status 2 as well: their usage error comes from the run
    // and not from the parser. With no --to, the last date is known only from the log, 1993-03-02
    // in LOG.0, which makes 70553 dates from 1800-01-01, both ends counted.
    ASSERT_EQ(arguments.usageError, "");
    const ReportEnd end = rig.run(arguments.request);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.errorLine, c.errorLine);
    EXPECT_EQ(rig.reports(), c.reports);
    if (c.status == 0) {
      // Compares order as well as names. Checked on success only, since a failed run may stop
      // before it has opened every log.
      EXPECT_EQ(rig.files.logsOpened, arguments.request.logs);
    }
  }
}

TEST(ReportCommandTest, ALogThatIsNotThereStopsTheReportBeforeAnyIsOpened) {
  Rig rig;
  rig.files.files.erase("LOG.1");
  // A log that does exist after the missing one: its absence from the names identified below shows
  // that the run stopped at LOG.1 and did not merely fail on it.
  rig.files.files["LOG.2"] = kLog1;
  const ReportEnd end = rig.run(parse({"-o", "out", "LOG.0", "LOG.1", "LOG.2"}).request);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.errorLine, "braxel: LOG.1: No such file or directory");
  EXPECT_EQ(rig.files.identified, (std::vector<std::string>{"LOG.0", "LOG.1"}));
  EXPECT_TRUE(rig.files.logsOpened.empty());
  // The output is not even opened, so a mistyped log name cannot disturb it.
  EXPECT_TRUE(rig.files.reportsOpened.empty());
}

TEST(ReportCommandTest, EachLogIsOpenedWhenItsTurnComes) {
  const struct {
    std::string what;
    std::function<void(Rig&)> script;  // of the second log
    std::string errorLine;
  } cases[] = {
      {"an open that fails",
       [](Rig& r) {
         // The first open of LOG.1, though the second open of the run: the fault counts by name,
         // while the count of 2 checked below covers both logs.
         r.faultyFiles.fail({Call::kOpenLog, 1, "LOG.1", EMFILE});
       },
       "braxel: LOG.1: Too many open files"},
      {"another file under the name since it was identified",
       [](Rig& r) {
         // The identity found under the name from then on differs from the one noted when the log
         // was identified, so the run has to compare the two when it opens the log.
         r.files.replacedBy["LOG.1"] = {7, 7};
       },
       "braxel: LOG.1: replaced by another file while the logs were read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    c.script(rig);
    const ReportEnd end = rig.run(parse({"-o", "out", "LOG.0", "LOG.1"}).request);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.errorLine, c.errorLine);
    // Every log identified before the report was opened, the first read before the second was
    // opened, and nothing committed.
    EXPECT_EQ(rig.files.identified, (std::vector<std::string>{"LOG.0", "LOG.1"}));
    EXPECT_EQ(rig.files.reportsOpened, std::vector<std::string>{"out"});
    EXPECT_EQ(rig.faultyFiles.plan.calls(Call::kOpenLog), 2);
    EXPECT_GT(rig.files.reads["LOG.0"], 0);
    EXPECT_TRUE(rig.reports().empty());
  }
}

// A fault injected through the wrapper ends the report as the same failure on this machine
// does: /proc/self/mem fails its first read with EIO, /dev/full every write with ENOSPC.
TEST(ReportCommandTest, AFaultThroughTheWrapperEndsAsTheRealOneDoes) {
  testing::TempDir dir;
  const std::string log0 = dir.file("LOG.0");
  dir.write("LOG.0", kLog0);
  const std::string memory = "/proc/self/mem";
  const struct {
    std::string what;
    std::vector<std::string> args;
    Fault fault;
  } cases[] = {
      // Several blocks into the second log.
      {"a read error in the middle of the second log",
       {"-o", dir.file("out.csv"), log0, memory},
       {Call::kRead, 3, memory, EIO}},
      {"a report that cannot be written",
       {"-o", "/dev/full", log0},
       {Call::kCommit, 1, "/dev/full", ENOSPC}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ReportRequest request = parse(c.args).request;
    PosixPlatform real;
    const ReportEnd wanted = runReport(request, real.platform());
    // Without a real failure there would be nothing to compare with, so the test stops here on a
    // machine that behaves otherwise.
    ASSERT_EQ(wanted.status, 1);
    // Tells something in the first case only; the second writes to /dev/full and names no such
    // file.
    EXPECT_FALSE(dir.exists("out.csv"));

    Rig rig;
    // The scripted files take the real paths as names, so one request serves both runs unchanged.
    rig.files.files[log0] = kLog0;
    // 1 MiB of lines, so that the second log lasts until its third read.
    std::string lines;
    while (lines.size() < (1u << 20)) lines += kLog1;
    rig.files.files[memory] = lines;
    // Put in before the run, so `reports` passes over it; its bytes are therefore checked
    // separately at the end.
    rig.files.files["/dev/full"] = "";
    rig.faultyFiles.fail(c.fault);
    const ReportEnd end = rig.run(request);
    EXPECT_EQ(end.status, wanted.status);
    EXPECT_EQ(end.errorLine, wanted.errorLine);
    EXPECT_TRUE(rig.reports().empty());
    EXPECT_EQ(rig.files.files["/dev/full"], "");
    // Fewer calls would mean that the fault never struck, more that the run retried or went on
    // after it: three reads in the first case, one commit in the second.
    EXPECT_EQ(rig.faultyFiles.plan.calls(c.fault.call, c.fault.path), c.fault.nth);
  }
}

// Unless the request says how many threads, a large log is shared by one for each of the host's
// processors; a page says when it was made by the platform's clock.
TEST(ReportCommandTest, ThePlatformGivesTheThreadsAndThePagesTime) {
  for (const int processors : {1, 3}) {
    SCOPED_TRACE(processors);
    Rig rig;
    rig.host.processors = processors;
    rig.files.files["big"] = bigLog();
    ASSERT_EQ(rig.run(parse({"-f", "csv", "big"}).request).status, 0);
    // One range read whole, or ranges on three threads read at offsets.
    ASSERT_FALSE(rig.files.prepared.empty());
    // One processor reads a mapped range, three read at offsets. The check above keeps front()
    // from being called on an empty list.
    EXPECT_EQ(rig.files.prepared.front().mapped, processors == 1);
    EXPECT_EQ(rig.files.ranges.size() > 1, processors > 1);
  }
  Rig rig;
  rig.clock.date = {1993, 3, 31};
  rig.clock.times = {{14, 5, 59}};
  ASSERT_EQ(rig.run(parse({"-f", "html", "LOG.0"}).request).status, 0);
  // 14:05:59 is shown as 14:05: the seconds are dropped, not rounded.
  EXPECT_NE(rig.files.standardOutput.find("1993-03-31 14:05 local time"), std::string::npos);
}

// An empty error means that the arguments are accepted. The limit is tried on both sides:
// 1980-01-01 to 2080-03-15 is 36525 days for the hundred years plus 75 in 2080, exactly 36600, and
// one day more is refused. The hours axis takes ten thousand years, as its 24 bins do not grow
// with the dates.
TEST(ReportCommandTest, ArgumentsThatMakeNoRequest) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no log file named"},
      {{"-x"}, "option '-x' needs a value"},
      {{"--bogus", "LOG.0"}, "unknown option '--bogus'"},
      {{"-d", "sideways", "LOG.0"}, "invalid direction 'sideways' (in, out or both)"},
      {{"-p", "G4ABCDE", "LOG.0"}, "a prefix has 1 to 6 characters: 'G4ABCDE'"},
      {{"--all", "-p", "G4", "LOG.0"}, "--all excludes --direction, --calls and --prefix"},
      {{"-f", "pdf", "LOG.0"}, "invalid format 'pdf' (text, csv, json, prom, svg or html)"},
      {{"--from", "1993-02-30", "LOG.0"},
       "invalid date '1993-02-30' (YYYY-MM-DD, today, yesterday or -N days)"},
      {{"--from", "1993-03-02", "--to", "1993-03-01", "LOG.0"}, "--from is later than --to"},
      {{"--threads", "0", "LOG.0"}, "invalid thread count '0' (1 to 1024)"},
      {{"-o", "", "LOG.0"}, "an empty output file name"},
      // A hundred years of dates at most, 1980-01-01 to 2080-03-15; of weeks and months as many.
      {{"-x", "dates", "--from", "1980-01-01", "--to", "2080-03-16", "LOG.0"},
       "too many bins: 36601 dates from 1980-01-01 to 2080-03-16; at most 36600 (a hundred years "
       "of dates)"},
      {{"-x", "weeks", "--from", "0000-01-01", "--to", "9999-12-31", "LOG.0"},
       "too many bins: 521776 weeks from 0000-01-01 to 9999-12-31; at most 36600 (a hundred "
       "years of dates)"},
      {{"-x", "months", "--from", "0000-01-01", "--to", "9999-12-31", "LOG.0"},
       "too many bins: 120000 months from 0000-01-01 to 9999-12-31; at most 36600 (a hundred "
       "years of dates)"},
      {{"-x", "dates", "--from", "1980-01-01", "--to", "2080-03-15", "LOG.0"}, ""},
      {{"-x", "hours", "--from", "0000-01-01", "--to", "9999-12-31", "LOG.0"}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.args).usageError, c.error);
  }
  // A log named like an option follows "--".
  const ReportArguments dashed = parse({"-x", "days", "--", "-d"});
  EXPECT_EQ(dashed.usageError, "");
  // Before "--", the same "-d" would be the direction option and want a value.
  EXPECT_EQ(dashed.request.logs, std::vector<std::string>{"-d"});
  // "days" means the days of the week; calendar days are the separate axis "dates".
  EXPECT_EQ(dashed.request.axis, Axis::kWeekdays);
}

}  // namespace
}  // namespace braxel
