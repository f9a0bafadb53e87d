#include "report_mode/report_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace braxel {
namespace {

constexpr CalendarDate kToday{2026, 3, 2};

ReportArguments parse(std::vector<std::string> args) {
  args.insert(args.begin(), "report");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return parseReportArguments(static_cast<int>(args.size()), argv.data(), kToday);
}

TEST(ReportOptionsTest, OptionsMayFollowTheLogsAndDoubleDashEndsThem) {
  const ReportArguments a = parse({"LOG.0", "-x", "DAYS", "LOG.1", "-f", "Csv", "--", "-d"});
  ASSERT_EQ(a.usageError, "");
  EXPECT_EQ(a.request.logs, (std::vector<std::string>{"LOG.0", "LOG.1", "-d"}));
  EXPECT_EQ(a.request.axis, Axis::kWeekdays);
  EXPECT_EQ(a.request.format, ReportFormat::kCsv);
  EXPECT_TRUE(parse({"-V"}).version);
  EXPECT_TRUE(parse({"LOG.0", "--help"}).help);
}

TEST(ReportOptionsTest, SeriesAreTheDirectionsTimesTheCallsignsInOrder) {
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
  EXPECT_EQ(parse({"--all", "LOG"}).request.series.size(), 9u);
  const std::vector<SeriesRequest> plain = parse({"LOG"}).request.series;
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].direction, "both");
  EXPECT_EQ(plain[0].selection.calls, CallsignSet::kAll);
}

TEST(ReportOptionsTest, DatesAbsoluteAndRelativeToToday) {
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
    EXPECT_NE(parse(c).usageError, "") << what;
  }
}

TEST(ReportOptionsTest, ADateThatDoesNotParseWhollyIsAnErrorThatNamesIt) {
  for (const char* option : {"--from", "--to"}) {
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

TEST(ReportOptionsTest, UsageFitsEightyColumnsAndNamesEveryOption) {
  const std::string text = usageText();
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 1;
  }
  for (const char* option :
       {"--direction", "--calls", "--prefix", "--all", "--axis", "--mean", "--top", "--format",
        "--output", "--from", "--to", "--threads", "week-hours", "yesterday", "prom"}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace braxel
