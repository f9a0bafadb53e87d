// Thousands of random command lines through the real binary, from a fixed seed: options with
// right and wrong values, logs that are there, damaged, missing or odd, and bytes of any kind.
// Whatever they ask, the program keeps to its exits (0, 1, 2 or 130, never a signal), writes
// nothing on standard output after a failure, and tells a failure on one line of standard
// error (and the hint after a usage error), with nothing but warnings besides.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/gzip_data.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// A sanitizer's build makes each run about seven times as slow (12 s for 1000 runs, against 7 s
// for 4000 without): fewer runs keep it within the same time, and the faults it looks for show
// in fewer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRuns = 1000;
#else
constexpr int kRuns = 4000;
#endif
constexpr int kThreads = 4;
constexpr unsigned kSeed = 20261224;

const std::string kHint = "Try 'braxel --help' for more information.";

// The files a command line may name, made anew before each run (a run may write over one).
void makeFiles(const TempDir& dir) {
  const std::string log =
      logFile({logLine("930301", 9, "G4ABC", "CI"), logLine("930302", 14, "GB7XYZ", "CO"),
               logLine("930303", 23, "G8AAA", "CI")});
  dir.write("LOG.0", log);
  dir.write("LOG.gz", gzipMember(log, {.name = "LOG.0", .headerCrc = true}));
  dir.write("junk.gz", gzipMember(log) + "junk");
  dir.write("bad.gz", std::string("\x1f\x8b\x08\x00", 4) + "not deflate data");
  dir.write("empty.log", "");
  dir.write("sub/keep", "");
}

const std::vector<std::vector<std::string>> kOptions = {
    {"-d", "--direction", "-dboth"},
    {"-c", "--calls"},
    {"-p", "--prefix", "-pG4"},
    {"-x", "--axis"},
    {"-f", "--format", "--format=csv"},
    {"-o", "--output", "-oout.txt", "--output="},
    {"--from", "--to", "--from=1993-03-02"},
    {"--threads", "--threads=3"},
    {"-h", "--help", "-V", "--version", "--", "-", "-z", "--bogus", "--dir"},
};
const std::vector<std::vector<std::string>> kValues = {
    {"in", "out", "both", "up", ""},
    {"all", "gb7", "non-gb7", "GB7", "x"},
    {"G4A", "GB7", "", "TOOLONG", "\x1b[2J", "g4a"},
    {"hours", "days", "weeks"},
    {"text", "csv", "json", "svg", "pdf"},
    {"out.txt", "-", "/dev/null", "sub/out.txt", "nodir/out.txt", "LOG.0", "sub",
     std::string(250, 'o'), "\x1b]0;t\a"},
    {"1993-03-01", "1993-03-03", "1993-02-30", "2000-01-01", "93-03-01", "x"},
    {"1", "2", "8", "0", "1025", "x", "-1", "3 "},
    {},
};
const std::vector<std::string> kLogs = {"LOG.0", "LOG.gz",  "junk.gz", "bad.gz",      "empty.log",
                                        "-",     "missing", "sub",     "\x1b[31mLOG", "-d"};

std::string randomBytes(std::mt19937& random) {
  static const std::string kBytes = "-=abcdXYZ019 ./\x01\x07\x1b\x7f\x80\x9b\xc3\xa9\xff?*'\"\\%";
  std::string bytes(random() % 12, ' ');
  for (char& c : bytes) c = kBytes[random() % kBytes.size()];
  return bytes;
}

std::vector<std::string> randomArguments(std::mt19937& random) {
  std::vector<std::string> args;
  if (random() % 8 != 0) args.push_back("report");
  const int count = static_cast<int>(random() % 9);
  for (int i = 0; i < count; ++i) {
    const unsigned kind = random() % 10;
    if (kind < 5) {
      const std::size_t option = random() % kOptions.size();
      args.push_back(kOptions[option][random() % kOptions[option].size()]);
      const auto& values = kValues[option];
      if (!values.empty() && random() % 6 != 0) args.push_back(values[random() % values.size()]);
    } else if (kind < 9) {
      args.push_back(kLogs[random() % kLogs.size()]);
    } else {
      args.push_back(randomBytes(random));
    }
  }
  return args;
}

// The arguments as a shell would take them, control bytes escaped.
std::string shown(const std::vector<std::string>& args) {
  std::string text = "braxel";
  for (const std::string& arg : args) {
    text += " '";
    for (const char c : arg) {
      const auto code = static_cast<unsigned char>(c);
      if (code < 32 || code >= 127 || c == '\'') {
        static const char kHex[] = "0123456789abcdef";
        text += std::string("\\x") + kHex[code >> 4] + kHex[code & 15];
      } else {
        text += c;
      }
    }
    text += "'";
  }
  return text;
}

bool isWarning(const std::string& line) {
  return line.ends_with(": trailing garbage ignored") ||
         line.ends_with("; written over in place") ||
         line.ends_with(": no connection lines (no line ends in CI or CO)");
}

// What is wrong with one run, or nothing.
std::string faultOf(const PipeResult& run) {
  if (run.timedOut) return "no end within the time";
  if (run.exitStatus != 0 && run.exitStatus != 1 && run.exitStatus != 2 && run.exitStatus != 130) {
    return "exit status " + std::to_string(run.exitStatus);
  }
  if (run.exitStatus != 0 && !run.out.empty()) return "standard output after a failure";
  if (!run.err.empty() && !run.err.ends_with("\n")) return "a last line without its end";
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < run.err.size();) {
    const std::size_t end = run.err.find('\n', from);
    lines.push_back(run.err.substr(from, end - from));
    from = end + 1;
  }
  int errors = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (const char c : line) {
      const auto code = static_cast<unsigned char>(c);
      if (code < 32 || code == 127) return "a control byte on standard error";
    }
    if (run.exitStatus == 2 && i == 1 && line == kHint) continue;
    if (!line.starts_with("braxel: ")) return "a line that is not the program's: " + line;
    if (!isWarning(line)) ++errors;
  }
  const int expected = run.exitStatus == 0 ? 0 : 1;
  if (errors != expected) return std::to_string(errors) + " error lines";
  if (run.exitStatus == 2 && (lines.size() != 2 || lines[1] != kHint)) return "no hint";
  return "";
}

TEST(ArgumentFuzzTest, EveryCommandLineEndsAsTheProgramPromises) {
  std::vector<std::vector<std::string>> faults(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &faults] {
      std::mt19937 random(kSeed + static_cast<unsigned>(t));
      TempDir dir;
      for (int run = 0; run < kRuns / kThreads; ++run) {
        makeFiles(dir);
        std::vector<std::string> args = randomArguments(random);
        std::vector<std::string> argv = {kBraxel};
        argv.insert(argv.end(), args.begin(), args.end());
        const PipeResult result = runPiped(argv, logFile({logLine("930304", 8, "G4ABC", "CI")}),
                                           {.workingDirectory = dir.path()});
        const std::string fault = faultOf(result);
        if (!fault.empty()) {
          faults[static_cast<std::size_t>(t)].push_back(shown(args) + ": " + fault +
                                                        "\n  stderr: " + result.err);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::size_t total = 0;
  for (const auto& list : faults) {
    total += list.size();
    for (std::size_t i = 0; i < list.size() && i < 5; ++i) ADD_FAILURE() << list[i];
  }
  EXPECT_EQ(total, 0u);
}

}  // namespace
}  // namespace braxel::testing::e2e
