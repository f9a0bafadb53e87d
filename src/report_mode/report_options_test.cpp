/*
 * Drives the command-line parser, the command guesser and the usage text with literal inputs and
 * compares the filled request or the exact error text. The `parse` helper stands in for main: it
 * builds an argument vector and passes a fixed date as today, so relative dates give the same
 * result on any day. Many tests walk a table of cases and stream the arguments into the assertion,
 * which tells a failing row apart. The repeated parses in one process also depend on each call
 * starting getopt_long's scan afresh.
 */
#include "report_mode/report_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace braxel {
namespace {

// The second day of March in a common year, so that "-2" has to cross into February and land on
// the 28th.
constexpr CalendarDate kToday{2026, 3, 2};

// Takes the arguments without the command's name and puts "report" in front, where getopt_long
// expects argv[0]. `args` is a copy because getopt_long wants mutable char pointers.
ReportArguments parse(std::vector<std::string> args) {
  args.insert(args.begin(), "report");
  std::vector<char*> argv;
  // The pointers are taken only after the insertion above, which may move the strings. They stay
  // good until the function returns, and the result holds its own copies.
  for (std::string& a : args) argv.push_back(a.data());
  // Ends the vector as main's argv ends; it is not counted in argc, which comes from args.size().
  argv.push_back(nullptr);
  return parseReportArguments(static_cast<int>(args.size()), argv.data(), kToday);
}

TEST(ReportOptionsTest, OptionsMayFollowTheLogsAndDoubleDashEndsThem) {
  // "DAYS" and "Csv" also show that named values are taken in any case. The "-d" after "--" is a
  // log name, not a direction lacking its value.
  const ReportArguments a = parse({"LOG.0", "-x", "DAYS", "LOG.1", "-f", "Csv", "--", "-d"});
  ASSERT_EQ(a.usageError, "");
  EXPECT_EQ(a.request.logs, (std::vector<std::string>{"LOG.0", "LOG.1", "-d"}));
  EXPECT_EQ(a.request.axis, Axis::kWeekdays);
  EXPECT_EQ(a.request.format, ReportFormat::kCsv);
  // No log is named here: --version returns before that check.
  EXPECT_TRUE(parse({"-V"}).version);
  EXPECT_TRUE(parse({"LOG.0", "--help"}).help);
}

TEST(ReportOptionsTest, SeriesAreTheDirectionsTimesTheCallsignsInOrder) {
  // Two directions times two callsign selections make four series. The options are mixed on
  // purpose: the order within each kind counts, not how the kinds interleave.
  const ReportArguments a = parse({"-d", "IN", "-c", "gb7", "-d", "both", "-p", "g4A", "LOG"});
  ASSERT_EQ(a.usageError, "");
  const std::vector<SeriesRequest>& s = a.request.series;
  ASSERT_EQ(s.size(), 4u);
  const struct {
    const char* direction;
    const char* calls;
  } want[] = {{"in", "GB7"}, {"in", "g4A"}, {"both", "GB7"}, {"both", "g4A"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].direction, want[i].direction) << i;
    EXPECT_EQ(s[i].selection.callsText(), want[i].calls) << i;  // a prefix keeps its case
  }
  EXPECT_TRUE(s[2].selection.direction.both);
  // Three directions times three callsign sets.
  EXPECT_EQ(parse({"--all", "LOG"}).request.series.size(), 9u);
  const std::vector<SeriesRequest> plain = parse({"LOG"}).request.series;
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].direction, "both");
  EXPECT_EQ(plain[0].selection.calls, CallsignSet::kAll);
}

TEST(ReportOptionsTest, DatesAbsoluteAndRelativeToToday) {
  // Counting back from 2026-03-02, 365 days reach 2025-03-02, as no 29 February lies between, so
  // "-366" is the day before that. "-0" and "-2" also show that a value may begin with a dash:
  // getopt_long takes the next argument as the value whatever it looks like.
  const struct {
    const char* text;
    CalendarDate date;
  } cases[] = {{"2024-02-29", {2024, 2, 29}}, {"today", kToday},
               {"Yesterday", {2026, 3, 1}},   {"-0", kToday},
               {"-2", {2026, 2, 28}},         {"-366", {2025, 3, 1}}};
  for (const auto& c : cases) {
    const ReportArguments a = parse({"--from", c.text, "LOG"});
    ASSERT_EQ(a.usageError, "") << c.text;
    EXPECT_EQ(a.request.from, c.date) << c.text;
  }
}

TEST(ReportOptionsTest, BadValuesAreUsageErrors) {
  // Nearly all rows name a log, so that the missing log cannot be the error that makes them pass.
  // {"--mean"} is there for just that error, and {"-x"} for an option without its value. The five
  // prefixes are one over the limit, and "TOOLONG" has 7 characters where 6 are allowed.
  const std::vector<std::vector<std::string>> cases = {
      {"--top", "0", "LOG"},
      {"--top", "x", "LOG"},
      {"-x", "weekly", "LOG"},
      {"--from", "tomorrow", "LOG"},
      {"--from", "2026-02-30", "LOG"},
      {"--from", "-x", "LOG"},
      {"--from", "2026-02-02", "--to", "2026-02-01", "LOG"},
      {"--from", "today", "--to", "-1", "LOG"},
      {"-d", "sideways", "LOG"},
      {"-f", "pdf", "LOG"},
      {"-p", "TOOLONG", "LOG"},
      {"--all", "-c", "gb7", "LOG"},
      {"-p", "A", "-p", "B", "-p", "C", "-p", "D", "-p", "E", "LOG"},
      {"--threads", "0", "LOG"},
      {"--mean"},
      {"-x"},
      {"--unknown", "LOG"},
  };
  for (const std::vector<std::string>& c : cases) {
    std::string what;
    for (const std::string& a : c) what += a + " ";
    // Asks only that there is some error; the exact wording is left to other tests.
    EXPECT_NE(parse(c).usageError, "") << what;
  }
}

TEST(ReportOptionsTest, ADateThatDoesNotParseWhollyIsAnErrorThatNamesIt) {
  // Both options share one case in the parser, so the same texts must give the same message for
  // each.
  for (const char* option : {"--from", "--to"}) {
    // Each text fails at its own place: "--30" and "-+3" at the digits-only test, "-100001" one
    // past the bound, "2026-3-01" and "2026-03-02 " by length, and "+026-03-01" at its first
    // character although its length and dashes are right.
    for (const std::string text :
         {"--30", "-+3", "++3", "+3", "-3x", "-3 ", " -3", "- 3", "-", "-0x1", "-100001",
          "2026-3-01", "2026-03-1x", "+026-03-01", "2026-03-02 ", "tomorrow", ""}) {
      EXPECT_EQ(parse({option, text, "LOG"}).usageError,
                "invalid date '" + text + "' (YYYY-MM-DD, today, yesterday or -N days)")
          << option << " " << text;
    }
  }
}

TEST(ReportOptionsTest, AnAbbreviationIsTakenWhenItIsOneOptionsAlone) {
  // "--th", "--ti" and "--d" each begin a single long option, which getopt_long then accepts.
  const ReportArguments a = parse({"--th", "2", "--ti", "Mine", "--to", "today", "--d", "in", "L"});
  ASSERT_EQ(a.usageError, "");
  EXPECT_EQ(a.request.threads, 2);
  EXPECT_EQ(a.request.title, "Mine");
  EXPECT_EQ(a.request.to, kToday);  // "--to" is an option of its own, not short for --top
  EXPECT_EQ(a.request.series[0].direction, "in");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--t", "LOG"}, "option '--t' is ambiguous: --threads, --title, --to, --top"},
      {{"--t=3", "LOG"}, "option '--t' is ambiguous: --threads, --title, --to, --top"},
      {{"LOG", "--f", "csv"}, "option '--f' is ambiguous: --format, --from"},
      {{"--a", "LOG"}, "option '--a' is ambiguous: --all, --axis"},
      {{"--x", "LOG"}, "unknown option '--x'"},
      {{"--", "--t"}, ""},  // a log's name
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.args).usageError, c.error) << c.args.front();
  }
}

TEST(ReportOptionsTest, AWordNearACommandIsTakenForItsMistyping) {
  const struct {
    const char* word;
    std::optional<std::string> command;
  } cases[] = {
      {"reprot", "report"}, {"REPORT", "report"},
      {"repot", "report"},  {"reports", "report"},
      {"rpeort", "report"}, {"rport", "report"},
      {"report", {}},       {"rep", {}},
      {"LOG.0", {}},        {"", {}},
      {"reporting", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(commandLike(c.word), c.command) << c.word;
  }
}

TEST(ReportOptionsTest, ASeriesAskedTwiceIsAUsageErrorThatNamesIt) {
  const struct {
    std::vector<std::string> args;
    std::string error;  // empty: no error
  } cases[] = {
      {{"-d", "in", "-d", "IN"}, "the series 'in ALL' is asked twice"},
      {{"-p", "G4", "-p", "G4"}, "the series 'both G4' is asked twice"},
      {{"-d", "out", "-p", "GB7", "-c", "gb7"}, "the series 'out GB7' is asked twice"},
      {{"-c", "gb7", "-p", "GB7"}, "the series 'both GB7' is asked twice"},
      {{"-c", "all", "-c", "ALL"}, "the series 'both ALL' is asked twice"},
      {{"-d", "in", "-d", "out", "-d", "in", "-c", "gb7", "-p", "G4"},
       "the series 'in GB7' is asked twice"},
      // Other callsigns, or another direction: not the same series.
      {{"-c", "all", "-p", "ALL"}, ""},
      {{"-p", "G4", "-p", "g4"}, ""},
      {{"-p", "GB7", "-p", "GB7A"}, ""},
      {{"-d", "in", "-d", "both"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("LOG");
    EXPECT_EQ(parse(args).usageError, c.error) << c.args.front() << " " << c.args.back();
  }
}

TEST(ReportOptionsTest, APrefixThatReadsAsASetsNameIsMarked) {
  const struct {
    const char* prefix;
    const char* text;
  } cases[] = {{"ALL", "ALL*"}, {"ALL*", "ALL**"}, {"ALL**x", "ALL**x"}, {"ALLx", "ALLx"},
               {"all", "all"},  {"GB7", "GB7"},    {"G4", "G4"}};
  for (const auto& c : cases) {
    // One -p and no direction make a single series, so front() is the one under test.
    const ReportArguments a = parse({"-p", c.prefix, "LOG"});
    ASSERT_EQ(a.usageError, "") << c.prefix;
    EXPECT_EQ(a.request.series.front().selection.callsText(), c.text) << c.prefix;
  }
}

TEST(ReportOptionsTest, LabelsOfTheMetrics) {
  const ReportArguments a = parse(
      {"-f", "prom", "--label", "site=GB7XYZ", "--label", "note=a=b \"c\" caf\xc3\xa9", "LOG"});
  ASSERT_EQ(a.usageError, "");
  EXPECT_EQ(a.request.labels, (std::vector<std::pair<std::string, std::string>>{
                                  {"site", "GB7XYZ"}, {"note", "a=b \"c\" caf\xc3\xa9"}}));
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--label", "site"}, "a label is NAME=VALUE: 'site'"},
      {{"--label", "2site=x"},
       "invalid label name '2site' (a letter or _, then letters, digits "
       "and _; not __ first)"},
      {{"--label", "__name__=x"},
       "invalid label name '__name__' (a letter or _, then letters, "
       "digits and _; not __ first)"},
      {{"--label", "calls=x"}, "the label 'calls' is the program's own"},
      {{"--label", "series=x"}, "the label 'series' is the program's own"},
      {{"--label", "a=x", "--label", "a=y"}, "the label 'a' is given twice"},
      {{"--label", "a="}, "the label 'a' has no value"},
      {{"--label", "a=\xff"}, "the value of the label 'a' is not UTF-8"},
      {{"--label", "a=\xc0\xaf"}, "the value of the label 'a' is not UTF-8"},      // overlong
      {{"--label", "a=\xed\xa0\x80"}, "the value of the label 'a' is not UTF-8"},  // surrogate
      {{"--label", "a=\xe2\x82"}, "the value of the label 'a' is not UTF-8"},      // cut short
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-f", "prom"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("LOG");
    EXPECT_EQ(parse(args).usageError, c.error) << c.args.back();
  }
  EXPECT_EQ(parse({"--label", "site=x", "-f", "csv", "LOG"}).usageError,
            "--label is for -f prom only");
  EXPECT_EQ(parse({"--label", "site=x", "LOG"}).usageError, "--label is for -f prom only");
}

TEST(ReportOptionsTest, UsageFitsEightyColumnsAndNamesEveryOption) {
  const std::string text = usageText();
  std::size_t start = 0;
  // Walks the text line by line, which needs its final newline: without one, find would give npos
  // and `start` would wrap round to 0.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The length leaves out the newline and counts bytes, which are columns as long as the text is
    // ASCII.
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 1;
  }
  // The last three are values, not options. "prom" gets into the text through the generated list
  // of formats; json is not asked for, as it depends on the build.
  for (const char* option :
       {"--direction", "--calls", "--prefix", "--all", "--axis", "--mean", "--top", "--format",
        "--output", "--from", "--to", "--threads", "week-hours", "yesterday", "prom"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace braxel
