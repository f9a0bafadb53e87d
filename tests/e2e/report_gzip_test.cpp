// Gzipped logs in `braxel report`, through the real binary: every header field, and data after
// the last member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/gzip_data.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// The report of `-d in` on twoHourLog(), worked out from the log's figures.
const std::string kReport = joinLines(consoleLines(twoHourReport()), "\n");

PipeResult report(const TempDir& dir, const std::vector<std::string>& args,
                  const std::string& input = "") {
  std::vector<std::string> argv = {kBraxel, "report", "-d", "in"};
  argv.insert(argv.end(), args.begin(), args.end());
  PipeResult result = runPiped(argv, input, {.workingDirectory = dir.path()});
  EXPECT_FALSE(result.timedOut);
  return result;
}

TEST(ReportGzipTest, AHeaderCrcAndEveryOtherFieldAreRead) {
  const std::string log = twoHourLog();
  const std::string first = log.substr(0, log.size() / 2), second = log.substr(log.size() / 2);
  const GzipHeader headers[] = {
      {.headerCrc = true},
      {.text = true,
       .extra = "AB\x02\x00xy",
       .name = "LOG.0",
       .comment = "rotated",
       .headerCrc = true},
  };
  for (const GzipHeader& header : headers) {
    SCOPED_TRACE(header.name.empty() ? "FHCRC" : "every field");
    TempDir dir;
    dir.write("LOG.0.gz", gzipMember(first, header) + gzipMember(second, header));
    const PipeResult run = report(dir, {"LOG.0.gz"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kReport);
  }
}

TEST(ReportGzipTest, TrailingGarbageIsOneWarningAndTheReportIsMade) {
  TempDir dir;
  const std::string gzip = gzipMember(twoHourLog()) + "garbage";
  dir.write("LOG.gz", gzip);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"LOG.gz"}, {"-o", "out.txt", "LOG.gz"}, {"-"}}) {
    SCOPED_TRACE(args.size());
    const PipeResult run = report(dir, args, args.back() == "-" ? gzip : "");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.err, "braxel: " + args.back() + ": trailing garbage ignored\n");
    EXPECT_EQ(args.size() == 3 ? dir.read("out.txt") : run.out, kReport);
  }
  // A log that cannot be opened stops the report before any is read: no warning, one error.
  const PipeResult failed = report(dir, {"LOG.gz", "LOG.9"});
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "braxel: LOG.9: No such file or directory\n");
}

}  // namespace
}  // namespace braxel::testing::e2e
