// `braxel report -f html` through the real binary: the page's numbers are those of `-f json` for
// the same options, text from the log and the command line stays text, and a log with nothing
// counted gives a page that says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "base/calendar.h"
#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// Runs `braxel report` on small made-up logs and checks the HTML page it prints, mostly against a
// second run that asks for JSON. The page goes through tablesOf, which turns its tables into rows
// of plain cell text keyed by caption, while countText writes a JSON count the way a cell shows
// it, so both sides meet as strings. The report helper expects status 0, so a run that should fail
// calls runPiped directly. Other tests look for exact pieces of the page: escaped text, the notice
// for an empty result and the notice for too many callsigns.
PipeResult report(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {kBraxel, "report"});
  PipeResult result = runPiped(args, "", {.workingDirectory = dir.path()});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return result;
}

// The page's tables by caption (a folded table's caption is its summary), each row's cells
// with the thousands separators taken out of numbers.
std::map<std::string, std::vector<std::vector<std::string>>> tablesOf(const std::string& html) {
  std::map<std::string, std::vector<std::vector<std::string>>> tables;
  // Group 1 is a folded table's summary, group 2 a plain caption, group 3 the body. The lookahead
  // stops the body at the first </table>, so two tables never run together.
  const std::regex table(
      R"((?:<summary>([^<]*?) <span class="rows">[^<]*</span></summary>\s*|<caption>([^<]*)</caption>\s*)((?:(?!</table>)[\s\S])*)</table>)");
  // A row matches only when its cells hold plain text. Markup inside a cell makes the row drop
  // out, which the row counts in the tests then show.
  const std::regex row(R"(<tr>((?:<t[hd][^>]*>[^<]*</t[hd]>)+)</tr>)");
  const std::regex cell(R"(<t[hd][^>]*>([^<]*)</t[hd]>)");
  for (auto t = std::sregex_iterator(html.begin(), html.end(), table); t != std::sregex_iterator();
       ++t) {
    std::string caption = (*t)[1].matched ? (*t)[1].str() : (*t)[2].str();
    // Captions are looked up by the plain heading, so "Incoming &amp; outgoing" becomes "Incoming
    // & outgoing" and "50,000" becomes "50000".
    caption = std::regex_replace(caption, std::regex("&amp;"), "&");
    caption = std::regex_replace(caption, std::regex("([0-9]),([0-9])"), "$1$2");
    // The named copy must outlive the inner loop, because the regex iterator keeps pointing into
    // its characters. The cell loop needs its own copy for the same reason.
    const std::string body = (*t)[3];
    auto& rows = tables[caption];
    for (auto r = std::sregex_iterator(body.begin(), body.end(), row); r != std::sregex_iterator();
         ++r) {
      std::vector<std::string> cells;
      const std::string text = (*r)[1];
      for (auto c = std::sregex_iterator(text.begin(), text.end(), cell);
           c != std::sregex_iterator(); ++c) {
        std::string value = (*c)[1];
        // The whole cell must be digits, commas and dots, so "1,600" turns into "1600" while a
        // comma in a label stays.
        if (std::regex_match(value, std::regex("[0-9,.]+"))) std::erase(value, ',');
        cells.push_back(value);
      }
      rows.push_back(cells);
    }
  }
  return tables;
}

// A bin's count in the JSON of several series added up, as a page writes it: whole, or a mean
// with two decimals.
std::string countText(const nlohmann::json& series, const std::vector<std::size_t>& added,
                      std::size_t bin) {
  const bool mean = series[added.front()]["bins"][bin]["count"].is_number_float();
  double sum = 0;
  for (std::size_t s : added) sum += series[s]["bins"][bin]["count"].get<double>();
  if (!mean) return std::to_string(static_cast<long>(sum));
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", sum);
  return text;
}

TEST(ReportHtmlTest, TheNumbersAreThoseOfTheJson) {
  TempDir dir;
  // Some 3,000 connections in and out over ten days from Monday 1993-03-01, of several callsigns:
  // the period holds two Mondays, Tuesdays and Wednesdays and one of each other weekday.
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    const int day = 1 + i % 10;
    const std::string date = "9303" + std::string(day < 10 ? "0" : "") + std::to_string(day);
    lines.push_back(logLine(date, (i * 7) % 24,
                            i % 3 == 0 ? "GB7ABC"
                            : i % 5    ? "G4XYZ"
                                       : "M0AB",
                            i % 4 == 0 ? "CO" : "CI"));
  }
  dir.write("LOG.0", logFile(lines));
  const std::vector<std::string> weekdayDays = {"2", "2", "2", "1", "1", "1", "1"};
  // A column of the charts' tables: its header and the series of `json` it adds up.
  struct Column {
    std::string header;
    std::vector<std::size_t> series;
  };
  const struct {
    std::vector<std::string> asked;
    std::vector<std::string> json;  // the series the charts draw are among these
    std::string heading;            // what the charts count
    std::vector<Column> columns;    // after the bin and, for the weekdays, their days
    std::vector<std::size_t> heat;  // the series of the hours of the week, added up
    std::string heatHeading;
    std::vector<std::string> totals;  // the series of the totals: as asked, with what a page adds
  } cases[] = {
      // By default the nine series; the GB7 mailboxes against the other callsigns, stacked.
      {{},
       {"--all"},
       "Incoming & outgoing mailbox connections for GB7 and NON-GB7 callsigns",
       {{"GB7", {7}}, {"NON-GB7", {8}}, {"total", {6}}},
       {7, 8},
       "Incoming & outgoing mailbox connections for GB7 and NON-GB7 callsigns",
       {"--all"}},
      // One set asked of both ways: its incoming and outgoing parts.
      {{"-d", "in", "-d", "both", "-c", "gb7"},
       {"-d", "in", "-d", "out", "-d", "both", "-c", "gb7"},
       "Incoming & outgoing mailbox connections for GB7 callsigns",
       {{"incoming", {0}}, {"outgoing", {1}}, {"total", {2}}},
       {2},
       "Incoming & outgoing mailbox connections for GB7 callsigns",
       {"-d", "in", "-d", "both", "-c", "gb7"}},
      {{"-d", "in", "-c", "gb7", "-c", "non-gb7"},
       {"-d", "in", "-c", "gb7", "-c", "non-gb7"},
       "Incoming mailbox connections for GB7 and NON-GB7 callsigns",
       {{"GB7", {0}}, {"NON-GB7", {1}}, {"total", {0, 1}}},
       {0, 1},
       "Incoming mailbox connections for GB7 and NON-GB7 callsigns",
       {"-d", "in", "-c", "gb7", "-c", "non-gb7"}},
      // Sets that share callsigns stand side by side, with no total; the heat map shows the first.
      {{"-c", "all", "-p", "G4"},
       {"-c", "all", "-p", "G4"},
       "Incoming & outgoing mailbox connections for ALL and G4 callsigns",
       {{"ALL", {0}}, {"G4", {1}}},
       {0},
       "Incoming & outgoing mailbox connections for ALL callsigns",
       {"-c", "all", "-p", "G4"}},
      {{"-p", "G4", "--mean"},
       {"-d", "in", "-d", "out", "-d", "both", "-p", "G4", "--mean"},
       "Incoming & outgoing mailbox connections for G4 callsigns",
       {{"incoming", {0}}, {"outgoing", {1}}, {"total", {2}}},
       {2},
       "Incoming & outgoing mailbox connections for G4 callsigns",
       {"-p", "G4"}},
      // No set asked: the page adds the two it compares.
      {{"-d", "in"},
       {"-d", "in", "-c", "all", "-c", "gb7", "-c", "non-gb7"},
       "Incoming mailbox connections for GB7 and NON-GB7 callsigns",
       {{"GB7", {1}}, {"NON-GB7", {2}}, {"total", {1, 2}}},
       {1, 2},
       "Incoming mailbox connections for GB7 and NON-GB7 callsigns",
       {"-d", "in", "-c", "all", "-c", "gb7", "-c", "non-gb7"}},
  };
  // The weekdays and the hours of the week are means per day on a page; the hours with --mean.
  const struct {
    const char* axis;
    const char* word;
    const char* per;
    bool alwaysMean;
  } axes[] = {{"dates", "date", "day", false},
              {"hours", "hour", "hour of the day", false},
              {"days", "day", "day of the week", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    std::vector<std::string> html = c.asked;
    html.insert(html.end(), {"-f", "html", "LOG.0"});
    const std::string page = report(dir, html).out;
    const auto tables = tablesOf(page);
    const bool meanAsked = std::find(c.asked.begin(), c.asked.end(), "--mean") != c.asked.end();
    const auto jsonOf = [&](std::vector<std::string> args, const char* axis, bool mean) {
      std::erase(args, std::string("--mean"));
      if (mean) args.push_back("--mean");
      args.insert(args.end(), {"-f", "json", "-x", axis, "LOG.0"});
      const nlohmann::json got = nlohmann::json::parse(report(dir, args).out);
      return got.contains("series") ? got["series"] : nlohmann::json::array({got});
    };
    for (const auto& a : axes) {
      const bool mean = a.alwaysMean || (meanAsked && std::string(a.axis) != "dates");
      const nlohmann::json series = jsonOf(c.json, a.axis, mean);
      const std::string caption = c.heading + " per " + a.per + (mean ? ", mean per day" : "");
      ASSERT_TRUE(tables.count(caption)) << caption << "\n" << page;
      const auto& rows = tables.at(caption);
      std::vector<std::string> header = {a.word};
      if (a.alwaysMean) header.push_back("days");
      for (const Column& column : c.columns) header.push_back(column.header);
      ASSERT_EQ(rows.size(), 1 + series[0]["bins"].size()) << caption;
      EXPECT_EQ(rows[0], header) << caption;
      for (std::size_t i = 0; i < series[0]["bins"].size(); ++i) {
        std::vector<std::string> want = {series[0]["bins"][i]["label"]};
        if (a.alwaysMean) want.push_back(weekdayDays[i]);
        for (const Column& column : c.columns) want.push_back(countText(series, column.series, i));
        EXPECT_EQ(rows[1 + i], want) << caption << " " << i;
      }
    }
    // The hours of the week: a row an hour, a column a day, means per day.
    const nlohmann::json week = jsonOf(c.json, "week-hours", true);
    const std::string caption = c.heatHeading + " per hour of the week, mean per day";
    ASSERT_TRUE(tables.count(caption)) << caption << "\n" << page;
    const auto& rows = tables.at(caption);
    ASSERT_EQ(rows.size(), 25u) << caption;
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"hour", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    for (std::size_t bin = 0; bin < 168; ++bin) {
      EXPECT_EQ(rows[1 + bin % 24][1 + bin / 24], countText(week, c.heat, bin)) << bin;
    }
    EXPECT_NE(page.find("The period holds 2 Mondays, 2 Tuesdays, 2 Wednesdays and 1 of each "
                        "other weekday."),
              std::string::npos);

    // The totals of every series, as the JSON gives them.
    std::vector<std::string> json = c.totals;
    json.insert(json.end(), {"-f", "json", "--top", "20", "LOG.0"});
    const nlohmann::json want = nlohmann::json::parse(report(dir, json).out);
    const auto& totals = tables.at("Connections counted");
    const nlohmann::json all =
        want.contains("series") ? want["series"] : nlohmann::json::array({want});
    ASSERT_EQ(totals.size(), 1 + all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(totals[1 + i],
                (std::vector<std::string>{all[i]["direction"], all[i]["calls"],
                                          std::to_string(all[i]["total"].get<long>())}));
    }
    // The busiest callsigns.
    const std::string topCaption =
        "The busiest callsigns, of " + std::to_string(want["distinct"].get<long>()) + " different";
    ASSERT_TRUE(tables.count(topCaption)) << page;
    const auto& top = tables.at(topCaption);
    ASSERT_EQ(top.size(), 1 + want["top"].size());
    for (std::size_t i = 0; i < want["top"].size(); ++i) {
      EXPECT_EQ(top[1 + i],
                (std::vector<std::string>{want["top"][i]["callsign"],
                                          std::to_string(want["top"][i]["count"].get<long>())}));
    }
    EXPECT_NE(page.find("<dd>1993-03-01 to 1993-03-10</dd>"), std::string::npos);
  }
}

// A year's log, a hundred connections a day of many callsigns, gives a page under 300 KB: its
// daily trend is drawn twice (for a wide and a narrow window), with a table of its 365 days.
TEST(ReportHtmlTest, AYearsPageStaysUnder300Kilobytes) {
  TempDir dir;
  std::vector<std::string> lines;
  for (int day = 0; day < 365; ++day) {
    const CalendarDate date = civilFromDays(daysFromCivil({1993, 1, 1}) + day);
    char field[8];
    std::snprintf(field, sizeof field, "%02d%02d%02d", date.year % 100, date.month, date.day);
    for (int i = 0; i < 100 + day % 7 * 10; ++i) {
      const int n = day * 131 + i * 17;
      lines.push_back(logLine(field, i * 24 / 160, (n % 3 ? "G4" : "GB7") + std::to_string(n % 900),
                              n % 5 ? "CI" : "CO"));
    }
  }
  dir.write("LOG.0", logFile(lines));
  const std::string page = report(dir, {"-f", "html", "LOG.0"}).out;
  EXPECT_NE(page.find("<dd>1993-01-01 to 1993-12-31</dd>"), std::string::npos);
  EXPECT_NE(page.find("(365 rows)"), std::string::npos) << "a daily trend";
  EXPECT_LT(page.size(), 300u * 1000) << page.size() << " bytes";
}

TEST(ReportHtmlTest, TitleNamesAndCallsignsStayText) {
  TempDir dir;
  // The file name holds the characters HTML gives a meaning to, and a control character, which the
  // page shows as "?".
  const std::string log = "<b>&\"log'\x01.0";
  dir.write(log, logFile({logLine("930301", 10, "<i>&", "CI")}));
  // Foreign text enters by four ways: the title, the callsign prefix, the file name and the log's
  // own callsign. The prefix <i> matches the callsign <i>&, hence the total of 1 below.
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
  // Two ways to count nothing: a direction the log does not have, and a start date after its last
  // connection.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-d", "out", "-f", "html", "LOG.0"}, {"-f", "html", "--from", "1994-01-01", "LOG.0"}}) {
    const std::string page = report(dir, args).out;
    EXPECT_NE(page.find("No connection was counted in these logs."), std::string::npos);
    EXPECT_EQ(page.find("<svg"), std::string::npos);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n")) << page.substr(0, 40);
    EXPECT_TRUE(page.ends_with("</html>\n"));
  }
}

TEST(ReportHtmlTest, TooManyCallsignsToRankAreSaidNotRanked) {
  // 50,000 different callsigns are told apart; one more and a table of them would not be exact:
  // --top is an error, and the page says so in place of its table.
  TempDir dir;
  const auto callsign = [](int i) {
    std::string call = "A00000";
    // Writes i in base 36 from the right: 0 gives A00000, 35 gives A0000Z, 36 gives A00010 and
    // 50000 gives A012KW. Five digits leave ample room, so different numbers give different
    // callsigns.
    for (int at = 5; at > 0; --at, i /= 36)
      call[at] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i % 36];
    return call;
  };
  std::vector<std::string> lines;
  for (int i = 0; i < 50000; ++i) lines.push_back(logLine("930301", i % 24, callsign(i), "CI"));
  // A repeat adds no new callsign, so the log stays exactly at the limit, and it makes A00000 the
  // one callsign with a count of 2.
  lines.push_back(logLine("930302", 1, callsign(0), "CI"));
  dir.write("LOG.0", logFile(lines));
  // LOG.1 is LOG.0 plus one line, whose new callsign is the 50,001st.
  lines.push_back(logLine("930302", 1, callsign(50000), "CO"));
  dir.write("LOG.1", logFile(lines));

  const nlohmann::json json =
      nlohmann::json::parse(report(dir, {"-f", "json", "--top", "1", "LOG.0"}).out);
  EXPECT_EQ(json["distinct"], 50000);
  EXPECT_EQ(json["top"][0]["callsign"], callsign(0));
  EXPECT_EQ(json["top"][0]["count"], 2);

  const PipeResult tooMany =
      runPiped({kBraxel, "report", "--top", "1", "LOG.1"}, "", {.workingDirectory = dir.path()});
  EXPECT_EQ(tooMany.exitStatus, 1);
  EXPECT_EQ(tooMany.out, "");
  EXPECT_NE(tooMany.err.find("more than 50000 different callsigns"), std::string::npos)
      << tooMany.err;

  // The same log that stops --top still gives a page with status 0, which the helper checks.
  const std::string page = report(dir, {"-f", "html", "LOG.1"}).out;
  EXPECT_NE(page.find("More than 50,000 different callsigns: too many to rank exactly."),
            std::string::npos);
  EXPECT_EQ(page.find("The busiest callsigns"), std::string::npos);
  EXPECT_NE(page.find("Connections counted"), std::string::npos);  // the totals stay
}

}  // namespace
}  // namespace braxel::testing::e2e
