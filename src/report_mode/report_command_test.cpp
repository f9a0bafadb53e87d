#include "report_mode/report_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/break_flag.h"
#include "support/scripted_log_files.h"

namespace braxel {
namespace {

using testing::ScriptedLog;
using testing::ScriptedLogFiles;

ReportArguments parse(std::vector<std::string> args) {
  args.insert(args.begin(), "report");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parseReportArguments(static_cast<int>(args.size()), argv.data(), {2026, 12, 24});
}

std::string line(const char* date, int hour, const char* direction) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %02d:05:33  G4ABC  Connected %s\r\n", date, hour, direction);
  return text;
}

// The CSV report of the hours axis with these counts in their hours and none in the others.
std::string hoursCsv(const std::map<int, int>& counts) {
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
  static const std::string log = [] {
    std::string text;
    while (text.size() < (7u << 20)) text += kLog0;
    return text;
  }();
  return log;
}

TEST(ReportCommandTest, ReportsAndFailuresThroughTheFiles) {
  const std::string cutShort = std::string(kCutShort);
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::function<void(ScriptedLogFiles&)> script;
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
       [](ScriptedLogFiles& f) {
         f.logs["-"] = {.bytes = kLog0, .kind = ScriptedLog::Kind::kPipe};
       },
       0,
       "",
       {{"-", hoursCsv({{10, 2}, {11, 1}})}}},
      {"gzip data",
       {"-f", "csv", "LOG.0.gz"},
       [](ScriptedLogFiles& f) { f.logs["LOG.0.gz"].bytes = testing::gzipped(kLog0); },
       0,
       "",
       {{"-", hoursCsv({{10, 2}, {11, 1}})}}},
      {"a file the system says is empty, as those of /proc",
       {"-f", "csv", "status"},
       [](ScriptedLogFiles& f) { f.logs["status"] = {.bytes = kLog0, .reportedSize = 0}; },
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
       [](ScriptedLogFiles& f) { f.logs["logs"].kind = ScriptedLog::Kind::kDirectory; },
       1,
       "braxel: logs: Is a directory",
       {}},
      {"a log that may not be read",
       {"LOG.0"},
       [](ScriptedLogFiles& f) { f.logs["LOG.0"].openErrno = EACCES; },
       1,
       "braxel: LOG.0: Permission denied",
       {}},
      {"a read error",
       {"LOG.0"},
       [](ScriptedLogFiles& f) { f.logs["LOG.0"].failAtRead = 1; },
       1,
       "braxel: LOG.0: Input/output error",
       {}},
      {"a read error in a range of eight threads",
       {"--threads", "8", "big"},
       [](ScriptedLogFiles& f) { f.logs["big"] = {.bytes = bigLog(), .failAtRead = 40}; },
       1,
       "braxel: big: Input/output error",
       {}},
      {"a range that cannot be read",
       {"--threads", "8", "big"},
       [](ScriptedLogFiles& f) {
         f.logs["big"] = {.bytes = bigLog(), .failAtRange = 3, .failErrno = ENOMEM};
       },
       1,
       "braxel: big: Cannot allocate memory",
       {}},
      {"a cut while eight threads read at offsets",
       {"--threads", "8", "big"},
       [](ScriptedLogFiles& f) {
         f.logs["big"] = {.bytes = bigLog(), .cutAfterReads = 20, .cutTo = 1 << 20};
       },
       1,
       "braxel: big: " + cutShort,
       {}},
      {"a cut while two threads read mapped",
       {"--threads", "2", "big"},
       [](ScriptedLogFiles& f) {
         f.logs["big"] = {.bytes = bigLog(), .cutAfterReads = 20, .cutTo = 1 << 20};
       },
       1,
       "braxel: big: " + cutShort,
       {}},
      {"a cut by two bytes while one thread reads",
       {"--threads", "1", "big"},
       [](ScriptedLogFiles& f) {
         f.logs["big"] = {.bytes = bigLog(),
                          .cutAfterReads = 20,
                          .cutTo = static_cast<std::int64_t>(bigLog().size()) - 2};
       },
       1,
       "braxel: big: " + cutShort,
       {}},
      {"a size larger than the file",
       {"LOG.0"},
       [](ScriptedLogFiles& f) { f.logs["LOG.0"].reportedSize = 1000; },
       1,
       "braxel: LOG.0: " + cutShort,
       {}},
      {"damaged gzip data",
       {"bad.gz"},
       [](ScriptedLogFiles& f) { f.logs["bad.gz"].bytes = "\x1f\x8bnot deflate data at all"; },
       1,
       "braxel: bad.gz: invalid compressed data",
       {}},
      {"gzip data cut short",
       {"cut.gz"},
       [](ScriptedLogFiles& f) { f.logs["cut.gz"].bytes = testing::gzipped(kLog0).substr(0, 20); },
       1,
       "braxel: cut.gz: unexpected end of compressed data",
       {}},
      {"a report that cannot be made",
       {"-o", "no/dir/out.csv", "LOG.0"},
       [](ScriptedLogFiles& f) { f.failingOpens["no/dir/out.csv"] = ENOENT; },
       1,
       "braxel: no/dir/out.csv: No such file or directory",
       {}},
      {"a report that cannot be written",
       {"-o", "out.csv", "LOG.0"},
       [](ScriptedLogFiles& f) { f.failingCommits["out.csv"] = ENOSPC; },
       1,
       "braxel: out.csv: No space left on device",
       {}},
      {"a report that is one of the logs, by another name",
       {"-o", "link", "LOG.1", "LOG.0"},
       [](ScriptedLogFiles& f) { f.logs["link"].identity = f.identityOf("LOG.0"); },
       1,
       "braxel: link: is one of the logs read",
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
       [](ScriptedLogFiles& f) { f.logs["big"] = {.bytes = bigLog(), .breakAtRead = 3}; },
       130,
       "braxel: interrupted",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLogFiles files;
    files.logs["LOG.0"].bytes = kLog0;
    files.logs["LOG.1"].bytes = kLog1;
    if (c.script) c.script(files);
    const ReportArguments arguments = parse(c.args);
    ASSERT_EQ(arguments.usageError, "");
    const ReportEnd end = runReport(arguments.request, files);
    clearBreak();
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.errorLine, c.errorLine);
    EXPECT_EQ(files.reports, c.reports);
    if (c.status == 0) {
      EXPECT_EQ(files.opened, arguments.request.logs);
    }
  }
}

TEST(ReportCommandTest, ALogThatIsNotThereStopsTheReportBeforeAnyIsOpened) {
  ScriptedLogFiles files;
  files.logs["LOG.0"].bytes = kLog0;
  files.logs["LOG.2"].bytes = kLog1;
  const ReportEnd end = runReport(parse({"-o", "out", "LOG.0", "LOG.1", "LOG.2"}).request, files);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(end.errorLine, "braxel: LOG.1: No such file or directory");
  EXPECT_EQ(files.identified, (std::vector<std::string>{"LOG.0", "LOG.1"}));
  EXPECT_TRUE(files.opened.empty());
  EXPECT_TRUE(files.reportsOpened.empty());
}

TEST(ReportCommandTest, EachLogIsOpenedWhenItsTurnComes) {
  const struct {
    std::string what;
    std::function<void(ScriptedLog&)> script;  // of the second log
    std::string errorLine;
  } cases[] = {
      {"an open that fails", [](ScriptedLog& log) { log.openErrno = EMFILE; },
       "braxel: LOG.1: Too many open files"},
      {"another file under the name since it was identified",
       [](ScriptedLog& log) {
         log.replacedBy = {7, 7};
       },
       "braxel: LOG.1: replaced by another file while the logs were read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedLogFiles files;
    files.logs["LOG.0"].bytes = kLog0;
    files.logs["LOG.1"].bytes = kLog1;
    c.script(files.logs["LOG.1"]);
    const ReportEnd end = runReport(parse({"-o", "out", "LOG.0", "LOG.1"}).request, files);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.errorLine, c.errorLine);
    // Every log identified before the report was opened, the first read before the second was
    // opened, and nothing committed.
    EXPECT_EQ(files.identified, (std::vector<std::string>{"LOG.0", "LOG.1"}));
    EXPECT_EQ(files.reportsOpened, std::vector<std::string>{"out"});
    EXPECT_EQ(files.opened, (std::vector<std::string>{"LOG.0", "LOG.1"}));
    EXPECT_GT(files.reads["LOG.0"], 0);
    EXPECT_TRUE(files.reports.empty());
  }
}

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
  EXPECT_EQ(dashed.request.logs, std::vector<std::string>{"-d"});
  EXPECT_EQ(dashed.request.axis, Axis::kWeekdays);
}

}  // namespace
}  // namespace braxel
