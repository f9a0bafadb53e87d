// The real program's command line: help and version on stdout, a log file for the menu, and
// anything else refused with one line and a hint on stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CommandLineTest, HelpAndVersion) {
  TempDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"report", "--help"}, {"report", "-h"}}) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> argv = {kBraxel};
    argv.insert(argv.end(), args.begin(), args.end());
    const PipeResult help = runPiped(argv, "9\n", {.workingDirectory = dir.path()});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: braxel [LOGFILE]\n")) << help.out;
    EXPECT_NE(help.out.find("braxel report [OPTIONS] LOGFILE..."), std::string::npos);
    EXPECT_EQ(help.out.find("Which?"), std::string::npos);
    for (const std::string& line : linesOf(help.out)) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_EQ(help.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    const PipeResult version = runPiped({kBraxel, option}, "9\n", {.workingDirectory = dir.path()});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "braxel 1.0.0\n");
    EXPECT_EQ(version.err, "");
  }
}

TEST(CommandLineTest, ALogFileArgumentIsTheMenusLog) {
  TempDir dir;
  // After "--" a name that looks like an option is a file name.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"mailbox.log"}, {"--", "-odd.log"}}) {
    std::vector<std::string> argv = {kBraxel};
    argv.insert(argv.end(), args.begin(), args.end());
    const PipeResult run = runPiped(argv, "9\n", {.workingDirectory = dir.path()});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.out.find("4) Change log file to examine. It is " + args.back() + "\n"),
              std::string::npos)
        << run.out;
  }
}

TEST(CommandLineTest, OtherArgumentsAreRefused) {
  const std::vector<std::vector<std::string>> arguments = {
      {"--bogus"},  {"-x"},     {"one.log", "two.log"},       {"--version=3"},
      {"-\x1b[2J"}, {"report"}, {"report", "--bogus", "log"}, {"report", "-d", "up", "log"}};
  for (const std::vector<std::string>& args : arguments) {
    SCOPED_TRACE(args.back());
    TempDir dir;
    std::vector<std::string> argv = {kBraxel};
    argv.insert(argv.end(), args.begin(), args.end());
    const PipeResult run = runPiped(argv, "9\n", {.workingDirectory = dir.path()});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("braxel: ")) << lines[0];
    EXPECT_EQ(lines[1], "Try 'braxel --help' for more information.");
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  }
}

TEST(CommandLineTest, HelpThatCannotBeWrittenIsAFailure) {
  const PipeResult run = runPiped({"/bin/sh", "-c", "\"$0\" --help >/dev/full", kBraxel}, "");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("braxel: standard output: No space left on device"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace braxel::testing::e2e
