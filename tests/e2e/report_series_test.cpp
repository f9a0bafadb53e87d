// `braxel report` with several series, the calendar axes, --mean and --top, checked against a
// small model of the counts written here, line by line, with a calendar of its own: random logs
// of every kind of line, two of them, one gzipped, with and without a date window.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// --- the model's calendar --------------------------------------------------------------------

struct Day {
  int year, month, day;
  // Lexicographic order through std::tie, so the year decides before the month and the month
  // before the day. The window tests below use only this operator and write "on or after" as !(a <
  // b).
  bool operator<(const Day& o) const {
    return std::tie(year, month, day) < std::tie(o.year, o.month, o.day);
  }
  bool operator==(const Day& o) const = default;
};

// Gregorian rule: 2000 is a leap year through the 400 clause, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, as it indexes the table at m - 1; dateOf checks the month before it calls
// this.
int monthDays(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}
// Days since 1980-01-01 (a Tuesday), counted a year and a month at a time.
long serial(const Day& d) {
  long n = 0;
  for (int y = 1980; y < d.year; ++y) n += leap(y) ? 366 : 365;
  for (int m = 1; m < d.month; ++m) n += monthDays(d.year, m);
  return n + d.day - 1;  // 1980-01-01 is day 0, a Tuesday
}
// Inverse of serial for n >= 0: whole years are taken off first, then whole months, and what is
// left is the day counted from 0. In both loops the length is subtracted before the year or month
// is advanced, so it is the length of the period being left. Example: 366 becomes 1981-01-01,
// since 1980 has 366 days.
Day fromSerial(long n) {
  Day d{1980, 1, 1};
  while (n >= (leap(d.year) ? 366 : 365)) n -= leap(d.year) ? 366 : 365, ++d.year;
  while (n >= monthDays(d.year, d.month)) n -= monthDays(d.year, d.month), ++d.month;
  d.day = static_cast<int>(n) + 1;
  return d;
}
// The + 1 turns the Tuesday of day 0 into 2: (0 + 1) % 7 + 1. Day 6, 1980-01-07, gives 7 % 7 + 1 =
// 1, a Monday.
int weekdayOf(const Day& d) { return static_cast<int>((serial(d) + 1) % 7) + 1; }  // 1 = Monday
std::string iso(const Day& d) {
  char t[48];
  std::snprintf(t, sizeof t, "%04d-%02d-%02d", d.year, d.month, d.day);
  return t;
}
// The ISO week label: the week's Thursday gives its year; week 1 holds 4 January.
std::string isoWeek(const Day& d) {
  // Back to the Monday of the week, then three days on. The Thursday may lie in another year than
  // d: Monday 2003-12-29 has its Thursday on 2004-01-01, so its label is 2004-W01, while the
  // Sunday before it belongs to 2003-W52.
  const long thursday = serial(d) - (weekdayOf(d) - 1) + 3;
  const Day t = fromSerial(thursday);
  // Full weeks between 1 January and the Thursday, plus one. For 2003-12-25 that is 358 / 7 = 51,
  // hence week 52.
  const int week = static_cast<int>((thursday - serial({t.year, 1, 1})) / 7) + 1;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-W%02d", t.year, week);
  return text;
}
// The first seven characters of the ISO date, such as 2004-02, so labels of different years stay
// distinct.
std::string monthLabel(const Day& d) { return iso(d).substr(0, 7); }

// --- the model's log -----------------------------------------------------------------------------

struct Line {
  std::string date;  // yymmdd as written, not always a date
  int hour;          // as written; may lie outside 0 to 23
  std::string call;  // the callsign field
  std::string code;  // the last two characters
};

// Empty unless the text is six digits naming a real day. The digit test comes first so that
// std::stoi cannot throw on the parts.
std::optional<Day> dateOf(const std::string& yymmdd) {
  if (yymmdd.size() != 6 || !std::all_of(yymmdd.begin(), yymmdd.end(), ::isdigit)) return {};
  const int yy = std::stoi(yymmdd.substr(0, 2));
  // Two-digit years from 80 up are 19yy, lower ones 20yy, which keeps the result between 1980 and
  // 2079, where serial works. "991231" is in 1999, "040105" in 2004.
  const Day d{yy >= 80 ? 1900 + yy : 2000 + yy, std::stoi(yymmdd.substr(2, 2)),
              std::stoi(yymmdd.substr(4, 2))};
  // The order matters: monthDays is reached only once the month is known to be 1 to 12. "040230"
  // passes the month test and fails here, as February 2004 has 29 days.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > monthDays(d.year, d.month)) return {};
  return d;
}

std::string text(const Line& l) {
  char hour[8];
  std::snprintf(hour, sizeof hour, "%02d", l.hour);
  std::string call = l.call;
  // Pads a short callsign with blanks and would cut a longer one, so the columns after it stay
  // put. The model keeps comparing the unpadded l.call.
  call.resize(6, ' ');
  return l.date + " " + hour + ":10:00  " + call + " Connected " + l.code;
}

// Lines from late December 2003 into March 2004 (a leap day, a year's last ISO week), in time
// order with a few out of it, and some of every odd kind.
std::vector<Line> randomLines(std::mt19937& random, int count, long firstSerial) {
  // Chosen around the prefixes under test: "GB" is one character short of GB7 and so counts as
  // NON-GB7, and "G4A" equals a whole prefix that is asked for later.
  const char* calls[] = {"GB7ABC", "GB7XYZ", "G4ABC", "G4AXX", "2E0JEC", "GB", "G4A", "M0ZZZ"};
  // CI and CO each have two chances in six; "CX" and the lower-case "ci" are counted in no series.
  const char* codes[] = {"CI", "CO", "CI", "CO", "CX", "ci"};
  std::vector<Line> lines;
  long day = firstSerial;
  for (int i = 0; i < count; ++i) {
    // The day moves on about once in 40 lines, so 3000 lines from 24 December reach roughly 75
    // days further, past the leap day.
    if (random() % 40 == 0) ++day;
    // About one line in 50 is dated three days back, which puts it out of order and possibly
    // before firstSerial.
    const Day d = fromSerial(day - (random() % 50 == 0 ? 3 : 0));
    char yymmdd[8];
    std::snprintf(yymmdd, sizeof yymmdd, "%02d%02d%02d", d.year % 100, d.month, d.day);
    // Braces evaluate their parts from left to right, so the draws for hour, call and code come in
    // a fixed order and the seed yields the same log.
    Line l{yymmdd, static_cast<int>(random() % 24), calls[random() % 8], codes[random() % 6]};
    if (random() % 97 == 0) l.date = "040230";  // no such day
    // Gives 25 to 94: out of range, yet still two digits, so the line keeps its width.
    if (random() % 89 == 0) l.hour = 25 + static_cast<int>(random() % 70);
    lines.push_back(l);
  }
  return lines;
}

struct Series {
  std::string direction;  // in, out, both
  std::string calls;      // ALL, GB7, NON-GB7, or a prefix
};

// A direction other than "in" or "out" takes both codes. The code is compared exactly, so "ci" and
// "CX" fail before the callsign is looked at.
bool counts(const Series& s, const Line& l) {
  const bool in = l.code == "CI";
  const bool out = l.code == "CO";
  if (!(s.direction == "in" ? in : s.direction == "out" ? out : in || out)) return false;
  const bool gb7 = l.call.rfind("GB7", 0) == 0;
  if (s.calls == "ALL") return true;
  if (s.calls == "GB7") return gb7;
  if (s.calls == "NON-GB7") return !gb7;
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  return l.call.rfind(s.calls, 0) == 0;
}

// The bins of `axis` for series `s` over the lines in [from, to] (the window), as labels and
// counts in order; a calendar axis runs over the days of the counted lines unless the window
// names them.
std::vector<std::pair<std::string, long>> modelBins(const std::vector<Line>& lines, const Series& s,
                                                    const std::string& axis,
                                                    std::optional<Day> from, std::optional<Day> to,
                                                    bool anySeriesSpan,
                                                    const std::vector<Series>& all) {
  const auto inWindow = [&](const Line& l) {
    // Without a window a line with an impossible date still takes part; with one, even half open,
    // it drops out because it cannot be placed. Both ends of the window are inclusive.
    if (!from && !to) return true;
    const std::optional<Day> d = dateOf(l.date);
    return d && (!from || !(*d < *from)) && (!to || !(*to < *d));
  };
  std::vector<std::pair<std::string, long>> bins;
  // The fixed axes have their bins made up front, 24, 7 or 168, so a bin without connections still
  // appears with a count of 0.
  if (axis == "hours" || axis == "days" || axis == "week-hours") {
    const char* names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    char label[16];
    if (axis == "hours") {
      for (int h = 0; h < 24; ++h)
        std::snprintf(label, sizeof label, "%02d", h), bins.push_back({label, 0});
    } else if (axis == "days") {
      for (const char* n : names) bins.push_back({n, 0});
    } else {
      for (const char* n : names) {
        for (int h = 0; h < 24; ++h) {
          std::snprintf(label, sizeof label, "%s %02d", n, h);
          bins.push_back({label, 0});
        }
      }
    }
    for (const Line& l : lines) {
      if (!inWindow(l) || !counts(s, l)) continue;
      const std::optional<Day> d = dateOf(l.date);
      // Needs no valid date, only an hour below 24, so a line dated 040230 is counted here but not
      // under days or week-hours.
      if (axis == "hours" && l.hour < 24) ++bins[static_cast<std::size_t>(l.hour)].second;
      if (axis == "days" && d) ++bins[static_cast<std::size_t>(weekdayOf(*d) - 1)].second;
      if (axis == "week-hours" && d && l.hour < 24) {
        // Row by weekday, column by hour: Tuesday 05 is (2 - 1) * 24 + 5 = 29, in the order in
        // which the labels were added.
        ++bins[static_cast<std::size_t>((weekdayOf(*d) - 1) * 24 + l.hour)].second;
      }
    }
    return bins;
  }
  // A calendar axis: its days.
  std::optional<Day> first = from;
  std::optional<Day> last = to;
  for (const Line& l : lines) {
    const std::optional<Day> d = dateOf(l.date);
    if (!d || !inWindow(l)) continue;
    bool any = false;
    for (const Series& other : all) any = any || counts(other, l);
    // With anySeriesSpan, a line counted by one series of `all` widens the axis for the others
    // too, so the series share the same bins and some of those may be 0.
    if (!(anySeriesSpan ? any : counts(s, l))) continue;
    // Only an end that the window leaves open is moved. The whole log has to be scanned, as its
    // lines are not in strict date order.
    if (!from && (!first || *d < *first)) first = d;
    if (!to && (!last || *last < *d)) last = d;
  }
  // An open end and no counted line leave no span, so the result has no bins instead of bins of 0.
  if (!first || !last) return bins;
  const auto labelOf = [&](const Day& d) {
    return axis == "dates" ? iso(d) : axis == "weeks" ? isoWeek(d) : monthLabel(d);
  };
  // Walks day by day, so days, weeks or months without a connection still get a bin. Days of one
  // week or month follow one another, so comparing with the last label is enough to avoid
  // duplicates.
  for (long n = serial(*first); n <= serial(*last); ++n) {
    const std::string label = labelOf(fromSerial(n));
    if (bins.empty() || bins.back().first != label) bins.push_back({label, 0});
  }
  for (const Line& l : lines) {
    const std::optional<Day> d = dateOf(l.date);
    if (!d || !inWindow(l) || !counts(s, l) || *d < *first || *last < *d) continue;
    const std::string label = labelOf(*d);
    for (auto& bin : bins) {
      if (bin.first == label) ++bin.second;
    }
  }
  return bins;
}

std::string gzipped(const std::string& bytes) {
  z_stream stream{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own wrapper.
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Asked after deflateInit2, so the bound allows for the gzip wrapper. The single Z_FINISH call
  // below returns Z_STREAM_END only if the whole output fits.
  std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
  // zlib's next_in is not const by default, but deflate only reads from it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

class ReportSeriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed, so each run gets the same logs. The generator goes by reference, and the
    // second log continues its sequence.
    std::mt19937 random(2004);
    first = randomLines(random, 3000, serial({2003, 12, 24}));
    // Starts on 10 February, inside the span of the first log, so the two files overlap in time
    // and their counts must be added within a bin.
    second = randomLines(random, 2000, serial({2004, 2, 10}));
    std::string a;
    for (const Line& l : first) a += text(l) + "\r\n";
    std::string b;
    for (const Line& l : second) b += text(l) + "\n";  // Unix line ends
    dir.write("LOG.0", a);
    dir.write("LOG.1.gz", gzipped(b));
    all = first;
    all.insert(all.end(), second.begin(), second.end());
  }
  nlohmann::json report(std::vector<std::string> args) {
    std::vector<std::string> argv = {kBraxel, "report", "-f", "json"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("LOG.0");
    argv.push_back("LOG.1.gz");
    const PipeResult run = runPiped(argv, "", {.workingDirectory = dir.path()});
    // EXPECT, since ASSERT cannot be used in a function that returns a value. Standard error must
    // be empty although the logs hold impossible dates and hours.
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return nlohmann::json::parse(run.out);
  }
  void expectBins(const nlohmann::json& bins, const std::vector<std::pair<std::string, long>>& want,
                  const std::string& what) {
    // Stops before the loop could index past the reported bins, but returns only from this helper;
    // the calling test goes on.
    ASSERT_EQ(bins.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(bins[i]["label"], want[i].first) << what << " bin " << i;
      EXPECT_EQ(bins[i]["count"], want[i].second) << what << " " << want[i].first;
    }
  }

  TempDir dir;
  std::vector<Line> first, second, all;
};

TEST_F(ReportSeriesTest, EveryAxisAndSeriesAgreesWithTheModel) {
  std::vector<Series> nine;
  for (const char* d : {"in", "out", "both"}) {
    // Direction outside, callsigns inside: the position must match the report's order, as the
    // series are compared by index.
    for (const char* c : {"ALL", "GB7", "NON-GB7"}) nine.push_back({d, c});
  }
  // The window begins on a Friday and ends on a Monday, so the first and last ISO weeks are cut,
  // and it takes in the leap day.
  const std::optional<Day> from = Day{2004, 1, 2};
  const std::optional<Day> to = Day{2004, 3, 1};
  for (const char* axis : {"hours", "days", "dates", "weeks", "months", "week-hours"}) {
    for (bool window : {false, true}) {
      std::vector<std::string> args = {"--all", "-x", axis};
      if (window) args.insert(args.end(), {"--from", iso(*from), "--to", iso(*to)});
      const nlohmann::json json = report(args);
      ASSERT_EQ(json["series"].size(), 9u) << axis;
      EXPECT_EQ(json["axis"], axis);
      for (std::size_t i = 0; i < nine.size(); ++i) {
        const nlohmann::json& got = json["series"][i];
        const std::string what = std::string(axis) + (window ? " window " : " ") +
                                 nine[i].direction + " " + nine[i].calls;
        EXPECT_EQ(got["direction"], nine[i].direction) << what;
        EXPECT_EQ(got["calls"], nine[i].calls) << what;
        expectBins(got["bins"],
                   modelBins(all, nine[i], axis, window ? from : std::nullopt,
                             window ? to : std::nullopt, true, nine),
                   what);
        // Counted apart from the bins, as it can exceed their sum: a line with hour 30 is in the
        // total but in no bin of the hours axis.
        long total = 0;
        for (const Line& l : all) {
          const std::optional<Day> d = dateOf(l.date);
          const bool in = !window || (d && !(*d < *from) && !(*to < *d));
          total += in && counts(nine[i], l);
        }
        EXPECT_EQ(got["total"], total) << what;
      }
    }
  }
}

TEST_F(ReportSeriesTest, DirectionsAndCallsGivenAgainMakeTheirProductInOrder) {
  const nlohmann::json json =
      report({"-d", "OUT", "-d", "in", "-c", "GB7", "-p", "G4A", "-x", "hours"});
  // The first direction is combined with both callsign choices before the second. "OUT" is given
  // in capitals and reported as "out".
  const std::vector<Series> want = {{"out", "GB7"}, {"out", "G4A"}, {"in", "GB7"}, {"in", "G4A"}};
  ASSERT_EQ(json["series"].size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(json["series"][i]["direction"], want[i].direction);
    EXPECT_EQ(json["series"][i]["calls"], want[i].calls);
    expectBins(json["series"][i]["bins"],
               modelBins(all, want[i], "hours", std::nullopt, std::nullopt, true, want),
               want[i].direction + " " + want[i].calls);
  }
}

TEST_F(ReportSeriesTest, TopCallsignsAndTheirNumber) {
  const nlohmann::json json = report({"-d", "in", "--top", "3"});
  std::map<std::string, long> perCall;
  for (const Line& l : all) {
    if (l.code == "CI") ++perCall[l.call];
  }
  std::vector<std::pair<std::string, long>> ranked(perCall.begin(), perCall.end());
  // The map hands over the callsigns in alphabetical order and the stable sort keeps that order
  // among equal counts, so ties are decided by name.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  EXPECT_EQ(json["distinct"], perCall.size());
  ASSERT_EQ(json["top"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(json["top"][i]["callsign"], ranked[i].first);
    EXPECT_EQ(json["top"][i]["count"], ranked[i].second);
  }
}

TEST_F(ReportSeriesTest, MeanPerDayOverTheDaysOfEachBin) {
  // 2004-01-05 (a Monday) to 2004-02-08 (a Sunday): five of every weekday, 35 days; January's
  // part of it 27 days, February's 8.
  const Day from{2004, 1, 5};
  const Day to{2004, 2, 8};
  const Series both{"both", "ALL"};
  // `days` holds one divisor for each bin, in bin order, and must be at least as long as the bins.
  const auto divided = [&](const std::string& axis, const std::vector<long>& days) {
    auto bins = modelBins(all, both, axis, from, to, true, {both});
    std::vector<double> means;
    for (std::size_t i = 0; i < bins.size(); ++i) {
      means.push_back(static_cast<double>(bins[i].second) / static_cast<double>(days[i]));
    }
    return means;
  };
  const struct {
    const char* axis;
    std::vector<long> days;
  } cases[] = {{"hours", std::vector<long>(24, 35)},
               {"days", std::vector<long>(7, 5)},
               {"months", {27, 8}},
               // ISO weeks 2 to 6 of 2004, all whole.
               {"weeks", {7, 7, 7, 7, 7}}};
  for (const auto& c : cases) {
    // No direction or callsign is given, so this is compared with both directions and ALL; with a
    // single series the bins stand at the top level of the JSON.
    const nlohmann::json json =
        report({"-x", c.axis, "--mean", "--from", iso(from), "--to", iso(to)});
    const std::vector<double> want = divided(c.axis, c.days);
    ASSERT_EQ(json["bins"].size(), want.size()) << c.axis;
    for (std::size_t i = 0; i < want.size(); ++i) {
      // Leaves room for a mean rounded to two decimals: 100 / 27 = 3.7037 may be reported as 3.70.
      EXPECT_NEAR(json["bins"][i]["count"].get<double>(), want[i], 0.005) << c.axis << " " << i;
    }
  }
}

TEST_F(ReportSeriesTest, MetricsPassTheMonitoringSystemsOwnCheck) {
  // The shell's exit status is not 0 when promtool is not found, and the test is then skipped, not
  // failed.
  if (system("command -v promtool > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "promtool (Debian's prometheus) is not installed";
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--all", "-x", "days", "--top", "3"},
        {"-x", "dates", "--mean"},
        {"-p", "G4\"\"", "-x", "week-hours"}}) {
    // Written into the working directory, where the shell command below reads it back by the same
    // relative name.
    std::vector<std::string> argv = {kBraxel, "report", "-f", "prom", "-o", "braxel.prom"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"LOG.0", "LOG.1.gz"});
    const PipeResult run = runPiped(argv, "", {.workingDirectory = dir.path()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const PipeResult check = runPiped({"/bin/sh", "-c", "promtool check metrics < braxel.prom"}, "",
                                      {.workingDirectory = dir.path()});
    EXPECT_EQ(check.exitStatus, 0) << args.front() << ": " << check.out << check.err;
    // Stricter than the exit status: a mere remark from promtool on either stream fails the test
    // as well.
    EXPECT_EQ(check.out + check.err, "") << args.front();
    const std::string metrics = dir.read("braxel.prom");
    const bool mean = std::find(args.begin(), args.end(), "--mean") != args.end();
    EXPECT_NE(metrics.find(mean ? "# TYPE braxel_connections_mean_per_day gauge\n"
                                : "# TYPE braxel_connections gauge\n"),
              std::string::npos);
  }
  // One sample a bin and series, named by its labels.
  const PipeResult run = runPiped({kBraxel, "report", "-f", "prom", "-d", "in", "LOG.0"}, "",
                                  {.workingDirectory = dir.path()});
  long hour10 = 0;
  // No date check, in step with the hours axis without a window. Only `first` is used because the
  // command reads LOG.0 alone.
  for (const Line& l : first) hour10 += l.code == "CI" && l.hour == 10;
  // The line end belongs to the search text, so that a count of 5 would not be found in 57.
  EXPECT_NE(run.out.find("braxel_connections{direction=\"in\",calls=\"ALL\",axis=\"hours\","
                         "bin=\"10\"} " +
                         std::to_string(hour10) + "\n"),
            std::string::npos)
      << run.out;
}

TEST_F(ReportSeriesTest, TextOfTheLongAxesFitsEightyColumns) {
  for (const char* axis : {"dates", "weeks", "months", "week-hours"}) {
    const PipeResult run = runPiped({kBraxel, "report", "-x", axis, "LOG.0", "LOG.1.gz"}, "",
                                    {.workingDirectory = dir.path()});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::istringstream lines(run.out);
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << axis << ": " << line;
      // Counts the rows that start with these day names; the number is checked only for
      // week-hours, where two means one row a day.
      rows += line.starts_with("Mon ") || line.starts_with("Sun ");
    }
    if (std::string(axis) == "week-hours") {
      EXPECT_EQ(rows, 2) << run.out;  // the grid's first and last day
    }
  }
}

}  // namespace
}  // namespace braxel::testing::e2e
