// The real program's command line: --help and --version answer on stdout, anything else is
// refused with one line on stderr; none of them starts the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

TEST(CommandLineTest, HelpAndVersion) {
  TempDir dir;
  const PipeResult help = runPiped({kBraxel, "--help"}, "9\n", {.workingDirectory = dir.path()});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: braxel")) << help.out;
  EXPECT_TRUE(help.out.ends_with("\n"));
  EXPECT_EQ(help.out.find("Which?"), std::string::npos);
  EXPECT_EQ(help.err, "");

  const PipeResult version =
      runPiped({kBraxel, "--version"}, "9\n", {.workingDirectory = dir.path()});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out, "BRAXEL V1.0\n");
  EXPECT_EQ(version.err, "");
}

TEST(CommandLineTest, OtherArgumentsAreRefused) {
  const std::vector<std::vector<std::string>> arguments = {
      {"--bogus"}, {"-h"}, {"log.0"}, {"--help", "extra"}, {""}, {"two\nlines"}, {"\x1b[2Jx"}};
  for (const std::vector<std::string>& args : arguments) {
    SCOPED_TRACE(args.front());
    TempDir dir;
    std::vector<std::string> argv = {kBraxel};
    argv.insert(argv.end(), args.begin(), args.end());
    const PipeResult run = runPiped(argv, "9\n", {.workingDirectory = dir.path()});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.err.empty());
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    EXPECT_TRUE(run.err.ends_with("\n"));
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
