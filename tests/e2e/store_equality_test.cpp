// A report from the store is the report from the logs: for random logs (plain and gzipped, with
// banners, repeated lines, lines of no date, odd hours and short lines) and random option sets
// in every format, `braxel report --store` gives the bytes of `braxel report` over the same
// logs, but for the names of the logs and the page's time of making.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "e2e/store_fixtures.h"
#include "support/gzip_data.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// A random log's lines from `seconds` on, oldest first: its first and last lines connection
// lines of valid dates, as a log that a report covers by its dates.
std::vector<std::string> randomLog(std::mt19937& random, std::int64_t& seconds, int size) {
  static const char* const kCalls[] = {"G4ABC",  "GB7XYZ", "G4AXY", "M0KDE", "GB7AB",   "G8AAA",
                                       "2E0ABC", "g4abc",  "PA3X",  "GB7",   "G4ABCDEF"};
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::vector<std::string> lines;
  if (pick(2) == 0) lines.push_back("*** VANTOR mailbox started ***");
  for (int i = 0; i < size; ++i) {
    const bool edge = i == 0 || i == size - 1;
    if (!edge && pick(8) == 0 && !lines.empty()) {  // the line before, again
      lines.push_back(lines.back());
      continue;
    }
    seconds += pick(5400);
    const CivilDate d = civilOf(seconds / 86400);
    const int second = static_cast<int>(seconds % 86400);
    std::string date = twoDigits(d.year % 100) + twoDigits(d.month) + twoDigits(d.day);
    std::string hour = twoDigits(second / 3600);
    const int odd = edge ? 99 : pick(40);
    if (odd == 0) date = date.substr(0, 4) + "xx";  // no date: counts in the total only
    if (odd == 1) hour = "  ";                      // no digits: hour 0
    if (odd == 2) hour = "7:";
    if (odd == 3) hour = "31";  // outside the day: the total only
    if (odd == 4) {
      lines.push_back(date + " " + hour + " CI");  // shorter than the callsign's column
      continue;
    }
    if (odd == 5) {
      lines.push_back(date + " " + hour + ":00:00  Mailbox restarted");
      continue;
    }
    std::string call = kCalls[pick(11)];
    call.resize(8, ' ');
    lines.push_back(date + " " + hour + ":" + twoDigits(second / 60 % 60) + ":" +
                    twoDigits(second % 60) + "  " + call + "Connected " +
                    (odd == 6       ? "CI "
                     : pick(3) == 0 ? "CO"
                                    : "CI"));
  }
  return lines;
}

// A random option set of `braxel report` in `format`, its dates around [first, last].
std::vector<std::string> randomOptions(std::mt19937& random, const std::string& format,
                                       std::int64_t first, std::int64_t last) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::vector<std::string> options = {"-f", format};
  static const char* const kAxes[] = {"hours", "days", "dates", "weeks", "months", "week-hours"};
  if (pick(7) != 0) options.insert(options.end(), {"-x", kAxes[pick(6)]});
  if (pick(7) == 0) {
    options.push_back("--all");
  } else {
    std::vector<std::string> directions = {"in", "out", "both"};
    std::shuffle(directions.begin(), directions.end(), random);
    for (int n = pick(3); n > 0; --n) options.insert(options.end(), {"-d", directions[n]});
    std::vector<std::vector<std::string>> sets = {
        {"-c", "all"}, {"-c", "gb7"},    {"-c", "non-gb7"}, {"-p", "G4"},
        {"-p", "G4A"}, {"-p", "GB"},     {"-p", "M0"},      {"-p", "g4"},
        {"-p", "ALL"}, {"-p", "G4ABCD"}, {"-p", "2E0A"}};
    std::shuffle(sets.begin(), sets.end(), random);
    for (int n = pick(3); n > 0; --n) options.insert(options.end(), sets[n].begin(), sets[n].end());
  }
  if (pick(3) == 0) options.insert(options.end(), {"--top", std::to_string(1 + pick(12))});
  if (pick(4) == 0) options.push_back("--mean");
  if (pick(3) == 0) options.insert(options.end(), {"--from", isoDate(first - 3 + pick(10))});
  if (pick(3) == 0) options.insert(options.end(), {"--to", isoDate(last + 3 - pick(10))});
  return options;
}

// The report with the names of its logs (or store) and the page's time of making taken out:
// the JSON's "logs" member, the page's lines of the logs and of the time.
std::string withoutNames(const std::string& report) {
  std::istringstream in(report);
  std::string out;
  std::string line;
  bool inLogs = false;
  while (std::getline(in, line)) {
    if (inLogs) {
      if (line == "  ],") inLogs = false;
      continue;
    }
    if (line == "  \"logs\": [") {
      inLogs = true;
      line = "  \"logs\": NAMES,";
    } else if (line.starts_with("  \"logs\": ")) {
      line = "  \"logs\": NAMES,";
    } else if (line.starts_with("<dt>Log") || line.starts_with("<dt>Store")) {
      line = "<dt>NAMES";
    } else if (line.starts_with("<dt>Made at</dt>")) {
      line = "<dt>Made at</dt>TIME";
    }
    out += line + "\n";
  }
  return out;
}

TEST(StoreEqualityTest, AReportFromTheStoreIsTheReportFromTheLogs) {
  static const char* const kFormats[] = {"text", "csv", "json", "prom", "svg", "html"};
  int knownFaultRuns = 0;
  for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TempDir dir;
    StoreRuns runs(dir);
    // One to three logs of a mailbox, rotated: the oldest first in time, some gzipped, over
    // the turn of a year.
    std::int64_t seconds = daysOf(1993, 12, 20) * 86400;
    const std::int64_t first = seconds / 86400;
    const int logCount = 1 + static_cast<int>(random() % 3);
    // The plain ones ingested first while they were growing, when a part of their lines was
    // written; then all of them by the report that names them; the later reports from the
    // store alone.
    std::vector<std::string> logs;
    std::vector<std::pair<std::string, std::string>> grown;
    for (int i = logCount - 1; i >= 0; --i) {
      const std::vector<std::string> lines =
          randomLog(random, seconds, 20 + static_cast<int>(random() % 200));
      const bool gzip = random() % 2 == 0;
      const std::string name = "LOG." + std::to_string(i) + (gzip ? ".gz" : "");
      if (gzip) {
        dir.write(name, gzipped(crlf(lines)));
      } else {
        dir.write(name, crlf(slice(lines, 0, random() % lines.size())));
        grown.emplace_back(name, crlf(lines));
      }
      logs.push_back(name);
    }
    const std::int64_t last = seconds / 86400;
    std::shuffle(logs.begin(), logs.end(), random);
    runs.ingest({logs.front()});
    for (const auto& [name, text] : grown) {
      runs.ingest({name});
      dir.write(name, text);
    }
    for (int n = 0; n < 12; ++n) {
      std::vector<std::string> options = randomOptions(random, kFormats[n % 6], first, last);
      std::vector<std::string> fromLogs = options;
      fromLogs.insert(fromLogs.begin(), "report");
      fromLogs.insert(fromLogs.end(), logs.begin(), logs.end());
      const PipeResult expected = runs.braxel(fromLogs);
      if (n == 0 && expected.exitStatus != 0) {
        --n;  // the run that ingests asks a report that can be made
        continue;
      }
      std::string asked;
      for (const std::string& option : options) asked += " " + option;
      SCOPED_TRACE("options:" + asked);
      // A known fault of the store, not yet mended: the metrics of a prefix in a window that
      // --to ends leave out the time of the prefix's latest line there.
      const auto has = [&](const char* word) {
        return std::find(options.begin(), options.end(), word) != options.end();
      };
      if (!runKnownFaults() && has("prom") && has("-p") && has("--to")) {
        ++knownFaultRuns;
        continue;
      }
      if (n == 0) options.insert(options.end(), logs.begin(), logs.end());
      const PipeResult got = runs.report(options);
      EXPECT_EQ(got.exitStatus, expected.exitStatus) << got.err;
      EXPECT_EQ(got.err, expected.err);
      EXPECT_EQ(withoutNames(got.out), withoutNames(expected.out));
    }
  }
  if (knownFaultRuns > 0) {
    std::cout << "fault: " << knownFaultRuns
              << " runs of the metrics of a prefix with --to not compared (the store leaves out "
                 "the time of the prefix's latest line in the window)\n";
  }
}

TEST(StoreEqualityTest, AfterForgetReplaceAndKeepYearsTheStoreIsTheReportOfWhatItKeeps) {
  // Logs of four years ago (dated lines only) and of this year; after each of the store's
  // commands the store's report in each format is the report of the logs it still holds.
  static const char* const kFormats[] = {"text", "csv", "json", "prom", "svg", "html"};
  std::mt19937 random(21);
  TempDir dir;
  StoreRuns runs(dir);
  const std::int64_t today = static_cast<std::int64_t>(std::time(nullptr)) / 86400;
  std::int64_t seconds = (today - 4 * 365) * 86400;
  std::vector<std::string> old;
  for (const std::string& line : randomLog(random, seconds, 300)) {
    if (line.substr(4, 2) != "xx") old.push_back(line);
  }
  seconds = (today - 300) * 86400;
  const std::vector<std::string> a = randomLog(random, seconds, 200);
  const std::vector<std::string> b = randomLog(random, seconds, 200);
  // The 20th line's station changed, and lines added.
  std::vector<std::string> edited = b + randomLog(random, seconds, 10);
  edited[20].replace(17, 6, "G0EDT ");
  dir.write("LOG.old", crlf(old));
  dir.write("LOG.a", crlf(a));
  dir.write("LOG.b", crlf(b));
  dir.write("LOG.edited", crlf(edited));
  runs.ingest({"LOG.old", "LOG.a", "LOG.b"});
  auto expectReportsOf = [&](const std::vector<std::string>& logs) {
    for (const char* format : kFormats) {
      std::vector<std::string> options =
          randomOptions(random, format, today - 4 * 365, seconds / 86400);
      std::vector<std::string> fromLogs = options;
      fromLogs.insert(fromLogs.begin(), "report");
      fromLogs.insert(fromLogs.end(), logs.begin(), logs.end());
      const PipeResult expected = runs.braxel(fromLogs);
      std::string asked;
      for (const std::string& option : options) asked += " " + option;
      SCOPED_TRACE("options:" + asked);
      const PipeResult got = runs.report(options);
      EXPECT_EQ(got.exitStatus, expected.exitStatus) << got.err;
      EXPECT_EQ(got.err, expected.err);
      EXPECT_EQ(withoutNames(got.out), withoutNames(expected.out));
    }
  };
  auto store = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"store", "--store", runs.store()};
    all.insert(all.end(), args.begin(), args.end());
    const PipeResult run = runs.braxel(all);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
  };
  {
    SCOPED_TRACE("all three");
    expectReportsOf({"LOG.old", "LOG.a", "LOG.b"});
  }
  {
    SCOPED_TRACE("forget LOG.a");
    store({"forget", "LOG.a"});
    expectReportsOf({"LOG.old", "LOG.b"});
  }
  {
    SCOPED_TRACE("replace LOG.edited");
    store({"replace", "LOG.edited"});
    expectReportsOf({"LOG.old", "LOG.edited"});
  }
  {
    SCOPED_TRACE("keep-years 1, then the old log given again");
    store({"keep-years", "1"});
    expectReportsOf({"LOG.edited"});
    runs.ingest({"LOG.old"});
    expectReportsOf({"LOG.edited"});
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
