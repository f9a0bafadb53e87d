// `braxel report` through the real binary: each format against figures worked out here, the
// line ends, gzip, several logs, standard input, the date window, the errors, and that nothing
// is written in the current directory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/gzip_data.h"
#include "support/pipe_run.h"
#include "support/process_state.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

class ReportModeTest : public ::testing::Test {
 protected:
  // Runs `braxel report ARGS` in the test's directory.
  PipeResult report(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv = {kBraxel, "report"};
    argv.insert(argv.end(), args.begin(), args.end());
    PipeResult result = runPiped(argv, input, {.workingDirectory = dir.path()});
    EXPECT_FALSE(result.timedOut);
    return result;
  }
  // The counts per hour of a CSV report, checked for its form on the way.
  std::vector<long> hourCounts(const std::string& csv) {
    std::vector<long> counts;
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "hour,connections");
    for (int hour = 0; std::getline(in, line); ++hour) {
      const std::string label = std::string(1, char('0' + hour / 10)) + char('0' + hour % 10);
      EXPECT_EQ(line.substr(0, 3), label + ",") << line;
      counts.push_back(std::stol(line.substr(3)));
    }
    EXPECT_EQ(counts.size(), 24u);
    return counts;
  }

  TempDir dir;
};

TEST_F(ReportModeTest, TextIsTheScreensReport) {
  dir.write("LOG.0", twoHourLog());
  const PipeResult run = report({"-d", "in", "LOG.0"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, joinLines(consoleLines(twoHourReport()), "\n"));

  const PipeResult none = report({"--direction", "out", "LOG.0"});
  EXPECT_EQ(none.out, joinLines(consoleLines(noOutgoingReport()), "\n"));
}

TEST_F(ReportModeTest, EveryKindOfLineEndAndAFinalLineWithoutOne) {
  // One incoming line at each hour from 0 to 5, each ended differently; an empty line between
  // CR LF and LF; the last line has no end.
  const std::string log =
      logLine("930301", 0, "G4ABC", "CI") + "\r\n" + logLine("930301", 1, "G4ABC", "CI") + "\n" +
      logLine("930301", 2, "G4ABC", "CI") + "\r" + logLine("930301", 3, "G4ABC", "CI") + "\r\n\n" +
      logLine("930301", 4, "G4ABC", "CI") + "\n\r" + logLine("930302", 5, "G4ABC", "CI");
  dir.write("mixed.log", log);
  const PipeResult run = report({"-f", "csv", "mixed.log"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<long> counts = hourCounts(run.out);
  for (int hour = 0; hour < 24; ++hour) EXPECT_EQ(counts.at(hour), hour < 6 ? 1 : 0) << hour;

  // Ctrl-Z ends the file: what follows it is not read.
  dir.write("ctrlz.log", logLine("930301", 7, "G4ABC", "CI") + "\r\n\x1a" +
                             logLine("930301", 8, "G4ABC", "CI") + "\r\n");
  const std::vector<long> beforeCtrlZ = hourCounts(report({"-f", "csv", "ctrlz.log"}).out);
  EXPECT_EQ(beforeCtrlZ.at(7), 1);
  EXPECT_EQ(beforeCtrlZ.at(8), 0);
}

TEST_F(ReportModeTest, LogsShorterThanTheGzipMagicAreReadToTheirEnd) {
  // The first two bytes are looked at to tell gzip data; a log of fewer must not keep that look
  // waiting for a byte that never comes.
  for (const std::string bytes : {"", "x", "\x1f"}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    dir.write("short.log", bytes);
    for (const bool standardInput : {false, true}) {
      const PipeResult run =
          standardInput ? report({"-d", "in", "-"}, bytes) : report({"-d", "in", "short.log"});
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_NE(run.out.find("Total is 0"), std::string::npos) << run.out;
    }
  }
}

TEST_F(ReportModeTest, SeveralLogsGzippedOrNotInAnyOrderAndStandardInput) {
  // March in LOG.2 (gzipped, two members), April in LOG.1, May on standard input, June in
  // LOG.0: given newest first, the period still runs from the earliest to the latest date.
  const std::string march1 = logFile({logLine("930301", 10, "G4ABC", "CI")});
  const std::string march2 = logFile({logLine("930315", 10, "GB7XYZ", "CI")});
  dir.write("LOG.2", testing::gzipped(march1) + testing::gzipped(march2));
  dir.write("LOG.1", logFile({logLine("930410", 11, "G4DEF", "CO")}));
  dir.write("LOG.0", logFile({logLine("930630", 12, "G8AAA", "CI")}));
  const std::string may = logFile({logLine("930520", 12, "G4ABC", "CI")});
  const PipeResult run = report({"-f", "json", "LOG.0", "-", "LOG.1", "LOG.2"}, may);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const nlohmann::json json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["direction"], "both");
  EXPECT_EQ(json["calls"], "ALL");
  EXPECT_EQ(json["axis"], "hours");
  EXPECT_EQ(json["logs"], (nlohmann::json{"LOG.0", "-", "LOG.1", "LOG.2"}));
  EXPECT_TRUE(json["from"].is_null());
  EXPECT_TRUE(json["to"].is_null());
  EXPECT_EQ(json["covered"]["from"], "1993-03-01");
  EXPECT_EQ(json["covered"]["to"], "1993-06-30");
  EXPECT_EQ(json["total"], 5);
  EXPECT_EQ(json["peak"], 2);  // 10h: two in March; 12h: May and June
  ASSERT_EQ(json["bins"].size(), 24u);
  EXPECT_EQ(json["bins"][10], (nlohmann::json{{"label", "10"}, {"count", 2}}));
  EXPECT_EQ(json["bins"][11]["count"], 1);
  EXPECT_EQ(json["bins"][12]["count"], 2);

  // The text report says the same period.
  const PipeResult text = report({"LOG.0", "LOG.2"});
  EXPECT_NE(text.out.find("\nMailbox log covers 01/03/93 to 30/06/93.\n"), std::string::npos)
      << text.out;
}

TEST_F(ReportModeTest, DateWindowPrefixAndDays) {
  // 1 to 7 March 1993 ran Monday to Sunday; one G4A call a day, and a G4B call and a line
  // with no date on the 3rd.
  std::vector<std::string> lines;
  for (int day = 1; day <= 7; ++day) {
    lines.push_back(logLine("93030" + std::to_string(day), 9, "G4AXY", "CI"));
  }
  lines.push_back(logLine("930303", 9, "G4BCD", "CI"));
  lines.push_back(logLine("9303xx", 9, "G4AXY", "CI"));
  dir.write("week.log", logFile(lines));

  const PipeResult all = report({"-x", "days", "-f", "json", "week.log"});
  const nlohmann::json week = nlohmann::json::parse(all.out);
  EXPECT_EQ(week["total"], 9);  // the undated line counts in the total only
  const std::vector<std::string> days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(week["bins"][i]["label"], days[i]);
    EXPECT_EQ(week["bins"][i]["count"], i == 2 ? 2 : 1) << days[i];
  }

  const PipeResult window = report({"--from", "1993-03-02", "--to", "1993-03-04", "-p", "G4A", "-x",
                                    "days", "-f", "json", "week.log"});
  const nlohmann::json json = nlohmann::json::parse(window.out);
  EXPECT_EQ(json["calls"], "G4A");
  EXPECT_EQ(json["from"], "1993-03-02");
  EXPECT_EQ(json["to"], "1993-03-04");
  EXPECT_EQ(json["covered"]["from"], "1993-03-02");
  EXPECT_EQ(json["covered"]["to"], "1993-03-04");
  EXPECT_EQ(json["total"], 3);  // Tue, Wed, Thu; the G4B and the undated lines are not read
  EXPECT_EQ(json["bins"][0]["count"], 0);
  EXPECT_EQ(json["bins"][2]["count"], 1);

  // The prefix is case-sensitive; the CSV of the days axis has a row a day.
  EXPECT_EQ(report({"-p", "g4a", "-x", "days", "-f", "csv", "week.log"}).out,
            "day,connections\nMon,0\nTue,0\nWed,0\nThu,0\nFri,0\nSat,0\nSun,0\n");
  // A window with no line in it covers nothing.
  const PipeResult empty = report({"--from", "2000-01-01", "week.log"});
  EXPECT_NE(empty.out.find("Mailbox log covers // to //."), std::string::npos) << empty.out;
}

TEST_F(ReportModeTest, ErrorsAndExitCodes) {
  // The failures of the logs and the report, each, are in the report command's own tests; here
  // the error line and status of a few as the binary gives them.
  dir.write("LOG.0", twoHourLog());
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"LOG.0", "LOG.9"}, 1, "braxel: LOG.9: No such file or directory\n"},
      {{"."}, 1, "braxel: .: Is a directory\n"},
      {{"-o", "no/such/dir/out.txt", "LOG.0"},
       1,
       "braxel: no/such/dir/out.txt: No such file or directory\n"},
      {{"-f", "pdf", "LOG.0"}, 2, ""},
      {{"-f", "html", "--title", "", "LOG.0"}, 2, ""},
      {{"-f", "html", "--title"}, 2, ""},
      {{"-x"}, 2, ""},
      // Too many bins, found before the count and after it.
      {{"-x", "dates", "--from", "0000-01-01", "--to", "9999-12-31", "-f", "json", "LOG.0"}, 2, ""},
      {{"-x", "dates", "--from", "1800-01-01", "LOG.0"}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const PipeResult run = report(c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.out, "");
    if (c.status == 2) {
      EXPECT_TRUE(run.err.ends_with("\nTry 'braxel --help' for more information.\n")) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
  }
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{".", "..", "LOG.0"}));
}

TEST_F(ReportModeTest, AFileWithNoConnectionLineIsNamedInAWarning) {
  dir.write("passwd", "root:x:0:0:root:/root:/bin/bash\nbin:x:2:2:bin:/bin:/usr/sbin/nologin\n");
  dir.write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20));
  dir.write("empty.log", "");
  dir.write("LOG.0", twoHourLog());
  const std::string warning = ": no connection lines (no line ends in CI or CO)\n";
  for (const std::vector<std::string>& dates :
       {std::vector<std::string>{}, {"--from", "1991-03-12", "--to", "1991-03-12"}}) {
    SCOPED_TRACE(dates.empty() ? "all dates" : "a day");
    std::vector<std::string> args = dates;
    args.insert(args.end(), {"-d", "in", "passwd", "LOG.0", "empty.log", "logo.png"});
    const PipeResult run = report(args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "braxel: passwd" + warning + "braxel: logo.png" + warning);
    // The report is as without them.
    args.erase(args.end() - 4, args.end());
    args.push_back("LOG.0");
    EXPECT_EQ(run.out, report(args).out);
  }
  const PipeResult alone = report({"passwd"});
  EXPECT_EQ(alone.exitStatus, 0);
  EXPECT_NE(alone.out.find("Total is 0"), std::string::npos) << alone.out;
}

TEST_F(ReportModeTest, AnyNumberOfLogsUnderALowLimitOfOpenFiles) {
  // Seventy logs and sixteen descriptors: one log open at a time.
  std::string names;
  for (int i = 0; i < 70; ++i) {
    dir.write("LOG." + std::to_string(i), twoHourLog());
    names += " LOG." + std::to_string(i);
  }
  const PipeResult run =
      runPiped({"/bin/sh", "-c", "ulimit -n 16 && exec \"$0\" report -d in" + names, kBraxel}, "",
               {.workingDirectory = dir.path()});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("Total is " + std::to_string(70 * 250) + "\n"), std::string::npos)
      << run.out;
}

TEST_F(ReportModeTest, AFileTheSystemSaysIsEmptyIsReadAsCatReadsIt) {
  // The program's own environment, in /proc, holds a log line between two line ends.
  const std::vector<std::string> argv = {kBraxel, "report", "-f", "csv", "/proc/self/environ"};
  const PipeResult run = runPiped(
      argv, "",
      {.environment = {{"BRAXEL_LINE", "\r\n" + logLine("930301", 7, "G4ABC", "CI") + "\r\n"}}});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("\n07,1\n"), std::string::npos) << run.out;
}

TEST_F(ReportModeTest, OutputFileAppearsWholeOrNotAtAll) {
  dir.write("LOG.0", twoHourLog());
  dir.write("report.csv", "the old report\n");
  // A failing log leaves the old file as it was, and nothing beside it.
  EXPECT_EQ(report({"-o", "report.csv", "LOG.0", "LOG.9"}).exitStatus, 1);
  EXPECT_EQ(dir.read("report.csv"), "the old report\n");
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{".", "..", "LOG.0", "report.csv"}));

  const PipeResult run = report({"-f", "csv", "-o", "report.csv", "LOG.0"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.out, "");
  const std::string csv = dir.read("report.csv");
  EXPECT_TRUE(csv.starts_with("hour,connections\n00,0\n")) << csv;
  EXPECT_NE(csv.find("\n09,50\n"), std::string::npos);
  EXPECT_NE(csv.find("\n14,200\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(stat(dir.file("report.csv").c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IROTH, 0u) << "a report is readable as any new file is";
}

TEST_F(ReportModeTest, ASignalEndsTheReportAndLeavesNoFileBehind) {
  // The log is a FIFO that nobody writes: the signal comes once the report waits on it.
  for (const char* signal : {"TERM", "INT", "HUP"}) {
    SCOPED_TRACE(signal);
    const std::string script = std::string("mkfifo log.fifo && ") +
                               "{ \"$0\" report -o out.txt log.fifo & } && pid=$! && " +
                               shellWaitUntilBlocked("pid", {SYS_openat, SYS_ppoll}) + "; kill -" +
                               signal + " $pid; wait $pid; " + "echo status $?; rm log.fifo; ls -A";
    const PipeResult run =
        runPiped({"/bin/sh", "-c", script, kBraxel}, "", {.workingDirectory = dir.path()});
    EXPECT_EQ(run.out, "status 130\n") << run.err;
    EXPECT_EQ(run.err, "braxel: interrupted\n");
  }
}

TEST_F(ReportModeTest, WorksInAReadOnlyDirectoryAndWritesNothingThere) {
  dir.write("ro/LOG.0", twoHourLog());
  ASSERT_EQ(chmod(dir.file("ro").c_str(), 0555), 0);
  std::vector<std::string> argv = {kBraxel, "report", "-x", "days", "LOG.0"};
  if (geteuid() == 0) {
    // Root may write anywhere: the run is made as nobody.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.file("ro/LOG.0").c_str(), 0644), 0);
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  const PipeResult run = runPiped(argv, "", {.workingDirectory = dir.file("ro")});
  chmod(dir.file("ro").c_str(), 0755);
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("Total is 250"), std::string::npos);
}

TEST_F(ReportModeTest, DaysReportWritesNoLookupFiles) {
  dir.write("LOG.0", twoHourLog());
  const PipeResult run = report({"-x", "days", "LOG.0"});
  EXPECT_EQ(run.exitStatus, 0);
  // 12 March 1991 was a Tuesday: all 250 on Tue.
  EXPECT_NE(run.out.find("The peak number of connections is 250 \n"), std::string::npos);
  EXPECT_EQ(entriesOf(dir.path()), (std::set<std::string>{".", "..", "LOG.0"}));
}

}  // namespace
}  // namespace braxel::testing::e2e
