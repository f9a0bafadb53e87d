// Destination 2 of the real program: the reports go to `lp`, found on PATH. A fake `lp` placed
// first on PATH saves each job it is given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// Installs bin/lp with the script's body and returns the environment that puts it first.
Environment withFakeLp(const TempDir& dir, const std::string& body) {
  dir.write("bin/lp", "#!/bin/sh\n" + body);
  EXPECT_EQ(chmod(dir.file("bin/lp").c_str(), 0755), 0);
  const char* path = std::getenv("PATH");
  return {{"PATH", dir.file("bin") + ":" + (path ? path : "/usr/bin:/bin")}};
}

// An `lp` that saves its standard input as job0, job1, ... and says so on its stdout.
std::string savingLp(const TempDir& dir) {
  const std::string jobs = dir.file("job");
  return "i=0\nwhile [ -e \"" + jobs + "$i\" ]; do i=$((i+1)); done\ncat > \"" + jobs +
         "$i\"\necho \"request id is fake-$i\"\n";
}

TEST(PrinterTest, EachReportIsOneJobWithTheConsoleLines) {
  TempDir dir;
  dir.write("log.0", twoHourLog());
  const PipeResult run =
      runBraxel(dir, "4\nlog.0\n7\n7\n1\n\n2\n\n9\n", withFakeLp(dir, savingLp(dir)));
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.out.find("7) Change output destination. It is printer LPT1:\n"), std::string::npos);

  // The same lines as on the console, with CR LF, and no empty line after the label line.
  EXPECT_EQ(dir.read("job0"), joinLines(consoleLines(twoHourReport()), "\r\n"));
  EXPECT_EQ(dir.read("job1"), joinLines(consoleLines(noOutgoingReport()), "\r\n"));
  EXPECT_FALSE(dir.exists("job2"));
  EXPECT_NE(run.out.find(joinLines(consoleLines(twoHourReport()), "\n")), std::string::npos);
  EXPECT_EQ(run.out.find("request id"), std::string::npos);  // lp's stdout is not shown
  EXPECT_FALSE(dir.exists("BRAXEL.DAT"));
}

TEST(PrinterTest, FailingOrMissingLpStopsWithError57) {
  struct Case {
    std::string name;
    std::string script;  // empty: there is no lp on PATH at all
  };
  const std::vector<Case> cases = {
      {"lp exits with failure", "cat > /dev/null\nexit 1\n"},
      {"lp is killed", "cat > /dev/null\nkill -9 $$\n"},
      {"no lp", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("log.0", twoHourLog());
    dir.write("bin/.keep", "");
    const Environment environment =
        c.script.empty() ? Environment{{"PATH", dir.file("bin")}} : withFakeLp(dir, c.script);
    const PipeResult run = runBraxel(dir, "4\nlog.0\n7\n7\n1\n\n9\n", environment);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(endsWithErrorLine(run.out, 57)) << run.out.substr(run.out.rfind("Which?"));
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
