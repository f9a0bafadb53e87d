// `braxel report -f html` through the real binary: the page's numbers are those of `-f json` for
// the same options, text from the log and the command line stays text, and a log with nothing
// counted gives a page that says so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

PipeResult report(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {kBraxel, "report"});
  PipeResult result = runPiped(args, "", {.workingDirectory = dir.path()});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result;
}

// The rows of the page's tables, each cell's text with the thousands separators taken out of
// numbers.
std::vector<std::vector<std::string>> tableRows(const std::string& html) {
  std::vector<std::vector<std::string>> rows;
  const std::regex row(R"(<tr>((?:<t[hd][^>]*>[^<]*</t[hd]>)+)</tr>)");
  const std::regex cell(R"(<t[hd][^>]*>([^<]*)</t[hd]>)");
  for (auto r = std::sregex_iterator(html.begin(), html.end(), row); r != std::sregex_iterator();
       ++r) {
    std::vector<std::string> cells;
    const std::string text = (*r)[1];
    for (auto c = std::sregex_iterator(text.begin(), text.end(), cell); c != std::sregex_iterator();
         ++c) {
      std::string value = (*c)[1];
      if (std::regex_match(value, std::regex("[0-9,]+"))) std::erase(value, ',');
      cells.push_back(value);
    }
    rows.push_back(cells);
  }
  return rows;
}

TEST(ReportHtmlTest, TheNumbersAreThoseOfTheJson) {
  TempDir dir;
  // Some 3,000 connections in and out over a week, of several callsigns.
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    const std::string date = "93030" + std::to_string(1 + i % 7);
    lines.push_back(
        logLine(date, (i * 7) % 24, i % 3 == 0 ? "GB7ABC" : "G4XYZ", i % 4 == 0 ? "CO" : "CI"));
  }
  dir.write("LOG.0", logFile(lines));
  const std::vector<std::vector<std::string>> options = {
      {}, {"-d", "in"}, {"-d", "out", "-x", "days"}, {"-c", "gb7", "-x", "days"}, {"-p", "G4"}};
  for (const std::vector<std::string>& asked : options) {
    std::vector<std::string> html = asked, json = asked;
    html.insert(html.end(), {"-f", "html", "LOG.0"});
    json.insert(json.end(), {"-f", "json", "LOG.0"});
    const std::string page = report(dir, html).out;
    const nlohmann::json want = nlohmann::json::parse(report(dir, json).out);
    const std::vector<std::vector<std::string>> rows = tableRows(page);
    ASSERT_EQ(rows.size(), 2 + want["bins"].size() + 1) << page;  // two header rows
    for (std::size_t i = 0; i < want["bins"].size(); ++i) {
      const std::vector<std::string>& got = rows[1 + i];
      EXPECT_EQ(got,
                (std::vector<std::string>{want["bins"][i]["label"],
                                          std::to_string(want["bins"][i]["count"].get<int>())}))
          << "bin " << i;
    }
    EXPECT_EQ(rows.back(), (std::vector<std::string>{want["direction"], want["calls"],
                                                     std::to_string(want["total"].get<int>()),
                                                     std::to_string(want["peak"].get<int>())}));
    // Both charts (the wide and the phone's) have a bar a bin; the wide one gives each bar's
    // count in its title, as the JSON has it.
    std::vector<std::string> titles;
    std::size_t bars = 0;
    const std::regex bar(R"(<g class="bar">(?:<title>([^<]*)</title>)?)");
    for (auto b = std::sregex_iterator(page.begin(), page.end(), bar); b != std::sregex_iterator();
         ++b) {
      ++bars;
      if ((*b)[1].matched) titles.push_back((*b)[1]);
    }
    EXPECT_EQ(bars, 2 * want["bins"].size());
    ASSERT_EQ(titles.size(), want["bins"].size());
    for (std::size_t i = 0; i < titles.size(); ++i) {
      std::string count = titles[i].substr(titles[i].find(": ") + 2);
      std::erase(count, ',');
      EXPECT_EQ(titles[i].substr(0, titles[i].find(':')), want["bins"][i]["label"]);
      EXPECT_EQ(count, std::to_string(want["bins"][i]["count"].get<int>())) << titles[i];
    }
    EXPECT_NE(page.find("<dd>1993-03-01 to 1993-03-07</dd>"), std::string::npos);
  }
}

TEST(ReportHtmlTest, TitleNamesAndCallsignsStayText) {
  TempDir dir;
  const std::string log = "<b>&\"log'\x01.0";
  dir.write(log, logFile({logLine("930301", 10, "<i>&", "CI")}));
  const std::string page =
      report(dir, {"-f", "html", "--title", "GB7XYZ </title><script>", "-p", "<i>", log}).out;
  EXPECT_NE(page.find("<title>GB7XYZ &lt;/title&gt;&lt;script&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>GB7XYZ &lt;/title&gt;&lt;script&gt;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<li>&lt;b&gt;&amp;&quot;log&apos;?.0</li>"), std::string::npos) << page;
  EXPECT_NE(page.find("connections for &lt;i&gt; callsigns. Total is 1"), std::string::npos);
  for (const char* raw : {"<script", "<b>", "<i>", "\x01"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  EXPECT_EQ(page.find("<title>Mailbox connections</title>"), std::string::npos);
  const std::string plain = report(dir, {"-f", "html", log}).out;
  EXPECT_NE(plain.find("<title>Mailbox connections</title>"), std::string::npos);
}

TEST(ReportHtmlTest, NothingCountedSaysSoWithoutCharts) {
  TempDir dir;
  dir.write("LOG.0", logFile({logLine("930301", 10, "G4ABC", "CI")}));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-d", "out", "-f", "html", "LOG.0"}, {"-f", "html", "--from", "1994-01-01", "LOG.0"}}) {
    const std::string page = report(dir, args).out;
    EXPECT_NE(page.find("No connection was counted in these logs."), std::string::npos);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << page.substr(0, 40);
    EXPECT_TRUE(page.ends_with("</html>\n"));
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
