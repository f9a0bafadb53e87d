// The real program's command line: help and version on stdout, a log file for the menu, and
// anything else refused with one line and a hint on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// Runs the built program with varied argument lists and compares its exit status, standard output
// and standard error. Status 0 goes with help, version and the menu, 2 with refused arguments, and
// 1 with a failure met while running. The table-driven tests put kBraxel ahead of a case's
// arguments and start it in a TempDir, so file names resolve there. runPiped serves where standard
// output can be captured; runIntoClosedPipe forks by hand because the pipe's reader must be gone
// before the program starts.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CommandLineTest, HelpAndVersion) {
  TempDir dir;
  // The first element spells out its type because a bare braced list gives the loop nothing to
  // deduce from; the others then convert to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"report", "--help"}, {"report", "-h"}}) {
    SCOPED_TRACE(args.back());
    std::vector<std::string> argv = {kBraxel};
    argv.insert(argv.end(), args.begin(), args.end());
    // The "9" is the menu's End choice: should an option wrongly start the menu, the run has an
    // answer to its prompt.
    const PipeResult help = runPiped(argv, "9\n", {.workingDirectory = dir.path()});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: braxel [LOGFILE]\n")) << help.out;
    EXPECT_NE(help.out.find("braxel report [OPTIONS] LOGFILE..."), std::string::npos);
    EXPECT_EQ(help.out.find("Which?"), std::string::npos);
    // The limit of 80 is in bytes and leaves out the line end, which getline has removed.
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
    // The test creates neither file, so naming a log only sets choice 4. The "\n" in the search
    // pins the end of the name.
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
    // An ASSERT, since lines[0] and lines[1] are indexed below and a shorter output would be read
    // out of range.
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_TRUE(lines[0].starts_with("braxel: ")) << lines[0];
    EXPECT_EQ(lines[1], "Try 'braxel --help' for more information.");
    // Matters for the "-\x1b[2J" case: echoed raw, that argument would clear the user's screen.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
  }
}

TEST(CommandLineTest, AMistypedCommandIsToldUnlessAFileHasTheName) {
  TempDir dir;
  dir.write("LOG.0", twoHourLog());
  // A non-empty err is the first line on stderr with its line end; the hint is added when
  // comparing. "Report" is refused like a typo, so case counts in command names, and "--t" fits
  // four options and so selects none.
  const struct {
    std::vector<std::string> args;
    std::string err;  // empty: the menu starts, with the last argument as its log
  } cases[] = {
      {{"reprot", "LOG.0"}, "braxel: no command 'reprot'; did you mean 'report'?\n"},
      {{"Report"}, "braxel: no command 'Report'; did you mean 'report'?\n"},
      {{"report", "--t", "LOG.0"},
       "braxel: option '--t' is ambiguous: --threads, --title, --to, --top\n"},
      {{"--", "reprot"}, ""},  // after "--" a log, whatever its name
      {{"repro.log"}, ""},     // too far from any command
      {{"LOG.0"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    std::vector<std::string> argv = {kBraxel};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const PipeResult run = runPiped(argv, "9\n", {.workingDirectory = dir.path()});
    if (c.err.empty()) {
      EXPECT_EQ(run.exitStatus, 0);
      EXPECT_NE(run.out.find("4) Change log file to examine. It is " + c.args.back() + "\n"),
                std::string::npos)
          << run.out;
    } else {
      EXPECT_EQ(run.exitStatus, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.err + "Try 'braxel --help' for more information.\n");
    }
  }
  // A file of that name is a log for the menu.
  dir.write("reprot", twoHourLog());
  // The same word that the first case refuses now names a file. It is written only after the loop,
  // whose first case relies on its absence.
  const PipeResult run = runPiped({kBraxel, "reprot"}, "9\n", {.workingDirectory = dir.path()});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("It is reprot\n"), std::string::npos) << run.out;
}

TEST(CommandLineTest, HelpThatCannotBeWrittenIsAFailure) {
  // The argument after the script becomes $0, and the quotes keep a path with blanks whole. Writes
  // to /dev/full fail with ENOSPC, while stderr still goes to the pipe.
  const PipeResult run = runPiped({"/bin/sh", "-c", "\"$0\" --help >/dev/full", kBraxel}, "");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("braxel: standard output: No space left on device"), std::string::npos)
      << run.err;
}

TEST(CommandLineTest, NamesOnStandardErrorAreTerminalSafe) {
  TempDir dir;
  dir.write("LOG.0", twoHourLog());
  // Each control byte becomes one "?" and the printable rest stays: Esc and BEL in the second name
  // give "?]0;title?/out.txt". The arguments are well formed, so the status is 1, not 2.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"report", "\x1b[31mX"}, "braxel: ?[31mX: No such file or directory\n"},
      {{"report", "-o", "\x1b]0;title\a/out.txt", "LOG.0"},
       "braxel: ?]0;title?/out.txt: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> argv = {kBraxel};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const PipeResult run = runPiped(argv, "", {.workingDirectory = dir.path()});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, c.err);
  }
}

// Runs the program with its standard output a pipe whose reader has gone and SIGPIPE at its
// default, as in `braxel --help | true`; gives the exit status (128 + the signal when one
// killed it) and standard error.
std::pair<int, std::string> runIntoClosedPipe(const TempDir& dir, std::vector<std::string> args) {
  // The pointers lead into the strings of args, a by-value copy that outlives the fork and must
  // not change after this. execv needs the closing null.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const std::string errPath = dir.file("stderr.txt");
  int fds[2];
  if (pipe(fds) != 0) return {-1, "no pipe"};
  // Closed before the fork, so that neither process holds a read end. A copy left in the child
  // would count as a reader, and its writes would not fail.
  close(fds[0]);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(err, 2);
    // An ignored signal stays ignored across exec, so a test runner that ignores SIGPIPE would
    // otherwise hide how the program itself deals with it.
    signal(SIGPIPE, SIG_DFL);
    // execv searches no PATH and runs after the chdir, so a relative argv[0] would be looked up in
    // dir.
    if (chdir(dir.path().c_str()) == 0) execv(argv[0], argv.data());
    // Reached only when chdir or execv fails. _exit skips the exit handlers and stdio buffers
    // copied from the test process.
    _exit(127);
  }
  close(fds[1]);
  close(err);
  int status = 0;
  // The wait comes before stderr.txt is read, as the file is complete only once the program has
  // ended.
  waitpid(pid, &status, 0);
  return {WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status),
          dir.read("stderr.txt")};
}

TEST(CommandLineTest, AStandardOutputWithNoReaderIsAFailureNotASignal) {
  TempDir dir;
  dir.write("LOG.0", twoHourLog());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"--version"},
                                               {"report", "--help"},
                                               {"report", "LOG.0"}}) {
    SCOPED_TRACE(args.front() + " " + args.back());
    std::vector<std::string> argv = {kBraxel};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto [status, err] = runIntoClosedPipe(dir, argv);
    // Death by SIGPIPE, signal 13, would show here as 128 + 13 = 141.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "braxel: standard output: Broken pipe\n");
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
