/*
 * Puts requests to the HTTP routes without a socket: a method, a target and sometimes a date go to
 * answerRequest, and the answer's status, type, headers and body are compared. FakeState stands
 * behind the routes with fixed totals, logs and dates, and writes down the report requests it
 * gets, so a test sees both what a query was read as and whether it got as far as the report. The
 * functions beside the routes, for the metrics text, HTTP dates, the page's refresh and the cached
 * page, are called directly.
 */
#include "server/routes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace braxel {
namespace {

constexpr std::int64_t kLastChange = 1772460309;  // 2026-03-02 14:05:09 UTC

// The state the routes answer from, with the requests of reports written down.
class FakeState : public ServedState {
 public:
  bool isSettled = true;
  // Status, bytes and error line given back for each report. A test sets another status to act out
  // a failure: 2 is answered with 400, 1 with 500.
  MadeReport made{0, "REPORT", {}};
  // Not guarded by a lock, so a test that asks from several threads must override report().
  std::vector<ReportRequest> asked;
  int pages = 0;

  StoreTotals totals() override {
    StoreTotals t;
    t.connections = {10, 20, 3, 4};
    t.linesRead = 40;
    t.noConnectionLines = 3;
    return t;
  }
  std::int64_t lastChange() override { return kLastChange; }
  std::vector<FollowedLog> logs() override { return {{"LOG.0", LogState::kFound, 99, {}}}; }
  bool settled() override { return isSettled; }
  // Fixed, so that a relative date in a query gives the same day on every run.
  CalendarDate today() override { return {2026, 3, 2}; }
  MadeReport report(const ReportRequest& request) override {
    asked.push_back(request);
    return made;
  }
  MadeReport page() override {
    ++pages;
    return {0, "<page>", {}};
  }
};

// With since left empty the request carries no date, and is answered whole.
HttpAnswer get(FakeState& state, const std::string& target, const std::string& method = "GET",
               const std::string& since = {}) {
  return answerRequest({method, target, since}, state);
}

// Every path and method: the status and the type of its answer; no answer without a type.
TEST(RoutesTest, EachPathAndMethodHasItsStatusAndType) {
  const std::string csv = "text/csv; charset=utf-8";
  const std::string plain = "text/plain; charset=utf-8";
  const std::string metrics = "text/plain; version=0.0.4; charset=utf-8";
  // The method is judged before the path: OPTIONS on * is 405, not 404. Methods are
  // case-sensitive, so get is 405 too. In the last case %64 is d, so the parameter's name is
  // unescaped as well as its value, and the query counts as direction=in.
  const struct {
    const char* method;
    std::string target;
    int status;
    std::string type;
  } cases[] = {
      {"GET", "/metrics", 200, metrics},
      {"HEAD", "/metrics", 200, metrics},
      {"GET", "/metrics?anything", 200, metrics},
      {"GET", "/", 200, "text/html; charset=utf-8"},
      {"GET", "/healthz", 200, plain},
      {"GET", "/report.txt", 200, plain},
      {"GET", "/report.csv?axis=dates&from=-30&direction=in&direction=out", 200, csv},
      {"HEAD", "/report.json", 200, "application/json"},
      {"GET", "/report.svg", 200, "image/svg+xml"},
      {"GET", "/report.prom", 200, metrics},
      {"GET", "/report.html?all&mean", 200, "text/html; charset=utf-8"},
      {"GET", "/report.pdf", 404, plain},
      {"GET", "/report.", 404, plain},
      {"GET", "/metrics%00", 404, plain},
      {"GET", "/metrics/", 404, plain},
      {"GET", "/../etc/passwd", 404, plain},
      {"GET", "/report.csv/../../etc/passwd", 404, plain},
      {"GET", "/%2e%2e/etc/passwd", 404, plain},
      {"GET", "/\xff\xfe", 404, plain},
      {"GET", "", 404, plain},
      {"POST", "/metrics", 405, plain},
      {"PUT", "/", 405, plain},
      {"DELETE", "/report.csv", 405, plain},
      {"OPTIONS", "*", 405, plain},
      {"get", "/metrics", 405, plain},
      // Refused by the query's reading or by the report's own parser.
      {"GET", "/report.csv?axis=nope", 400, plain},
      {"GET", "/report.csv?output=/etc/passwd", 400, plain},
      {"GET", "/report.csv?threads=4", 400, plain},
      {"GET", "/report.csv?format=html", 400, plain},
      {"GET", "/report.csv?all=1", 400, plain},
      {"GET", "/report.csv?all&direction=in", 400, plain},
      {"GET", "/report.csv?from=-1&to=-2", 400, plain},
      {"GET", "/report.csv?axis=dates&from=0001-01-01&to=9999-12-31", 400, plain},
      {"GET", "/report.csv?prefix=%00", 400, plain},
      {"GET", "/report.csv?title=%ff", 400, plain},
      {"GET", "/report.csv?title=%4", 400, plain},
      {"GET", "/report.csv?title=%zz", 400, plain},
      {"GET", "/report.csv?%64irection=in", 200, csv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // A new state for each case, so that asked holds only what this case's query caused.
    FakeState state;
    const HttpAnswer answer = get(state, c.target, c.method);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.contentType, c.type);
    if (c.status == 405) {
      // Must stop the test when it fails, since the next line reads the first header. HTTP
      // requires Allow with a 405.
      ASSERT_EQ(answer.headers.size(), 1u);
      EXPECT_EQ(answer.headers[0].first, "Allow");
    }
    // A refused query never reaches the report.
    if (c.status != 200) {
      EXPECT_TRUE(state.asked.empty());
    }
  }
}

// A query stands for the report's own options, repeated where they repeat; its escapes undone.
TEST(RoutesTest, AQueryIsTheReportsOptions) {
  FakeState state;
  ASSERT_EQ(get(state,
                "/report.csv?axis=dates&from=-30&direction=in&direction=out&calls=gb7&"
                "prefix=G%344&top=5&title=North+%26+south&mean")
                .status,
            200);
  // Must stop the test when it fails, since r refers to the first element.
  ASSERT_EQ(state.asked.size(), 1u);
  const ReportRequest& r = state.asked[0];
  EXPECT_EQ(r.format, ReportFormat::kCsv);
  EXPECT_EQ(r.axis, Axis::kDates);
  EXPECT_TRUE(r.mean);
  EXPECT_EQ(r.top, 5);
  // The parameters are split before their escapes are undone: the %26 becomes an ampersand inside
  // the title instead of ending it, and each + becomes a space.
  EXPECT_EQ(r.title, "North & south");
  ASSERT_TRUE(r.from.has_value());
  // From 2 March 2026, two days back is 28 February, and 28 more is 31 January.
  EXPECT_EQ(r.from->month, 1);  // 30 days before 2 March
  EXPECT_EQ(r.from->day, 31);
  EXPECT_FALSE(r.to.has_value());
  // Directions vary slowest: in GB7, in G44, out GB7, out G44. Index 1 is therefore the prefix
  // still under the first direction, and index 3 is the last of the second. G%344 is G44 because
  // %34 is the digit 4.
  ASSERT_EQ(r.series.size(), 4u);  // in and out, times GB7 and the prefix G44
  EXPECT_EQ(r.series[0].direction, "in");
  EXPECT_EQ(r.series[1].selection.prefix, "G44");
  EXPECT_EQ(r.series[3].direction, "out");
  EXPECT_TRUE(r.logs.empty());
}

// The report's own refusals, word for word as the report says them on stderr.
TEST(RoutesTest, ARefusalIsTheReportsOwnMessage) {
  FakeState state;
  EXPECT_EQ(get(state, "/report.csv?axis=nope").body,
            "braxel: invalid axis 'nope' (hours, days, dates, weeks, months or week-hours)\n");
  EXPECT_EQ(get(state, "/report.csv?from=-1&to=-2").body, "braxel: --from is later than --to\n");
  // An unknown name is told as a query parameter, not as a command-line option, since the asker
  // typed no --colour.
  EXPECT_EQ(get(state, "/report.txt?colour=red").body,
            "braxel: unknown query parameter 'colour'\n");
  // Found only once the store is read (a calendar axis over the dates it holds).
  state.made = {2, {}, "braxel: too many bins: ..."};
  // The query itself is well formed, so it reaches the report; the failure comes back as status 2,
  // and the answer adds the line end that the error line lacks.
  const HttpAnswer late = get(state, "/report.csv?axis=dates");
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.body, "braxel: too many bins: ...\n");
  state.made = {1, {}, "braxel: history.db: disk I/O error"};
  // Status 1 is no fault of the query, so it becomes a server error, not a 400.
  EXPECT_EQ(get(state, "/report.csv").status, 500);
}

// Every parameter a thousand times: refused at once, never a million series.
TEST(RoutesTest, EveryParameterAThousandTimesIsRefused) {
  std::string query;
  // Series are directions times selections, and calls and prefix each add a selection: 1000
  // directions by 2000 selections would be two million series if they were multiplied out before
  // the check.
  for (int i = 0; i < 1000; ++i) {
    query += "direction=in&calls=gb7&prefix=G4&axis=dates&mean&top=3&from=-3&to=-1&title=t&";
  }
  FakeState state;
  const auto start = std::chrono::steady_clock::now();
  const HttpAnswer answer = get(state, "/report.csv?" + query);
  // Elapsed time on the steady clock, which a change of the system's time cannot move.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(answer.status, 400);
  // The query ends in &, so the added word is a parameter of its own.
  EXPECT_EQ(get(state, "/report.csv?" + query + "all").status, 400);
  EXPECT_TRUE(state.asked.empty());
}

// The page and the reports carry the store's last change and answer 304 to a request that has
// them since; /metrics and /healthz are always answered whole.
TEST(RoutesTest, PageAndReportsAnswerAConditionalRequest) {
  EXPECT_EQ(httpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // Each must be refused as a whole: the third lacks its zone, and the last would pass a parser
  // that stopped reading at GMT.
  for (const char* bad :
       {"", "yesterday", "Sun, 06 Nov 1994 08:49:37", "Sun, 06 Xyz 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 08:49:37 GMT trailing"}) {
    EXPECT_EQ(parseHttpDate(bad), std::nullopt) << bad;
  }
  const std::string now = httpDate(kLastChange);
  // HTTP dates have whole seconds, so this is the latest date that must still get the whole
  // answer.
  const std::string before = httpDate(kLastChange - 1);
  for (const char* target : {"/", "/report.csv?direction=in"}) {
    SCOPED_TRACE(target);
    FakeState state;
    const HttpAnswer whole = get(state, target);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.lastModified, kLastChange);
    for (const char* method : {"GET", "HEAD"}) {
      const HttpAnswer same = get(state, target, method, now);
      EXPECT_EQ(same.status, 304);
      EXPECT_EQ(same.body, "");
      EXPECT_EQ(same.lastModified, kLastChange);
      EXPECT_FALSE(same.contentType.empty());
    }
    EXPECT_EQ(get(state, target, "GET", before).status, 200);
    // A date that cannot be read is ignored, not refused.
    EXPECT_EQ(get(state, target, "GET", "garbage").status, 200);
    // A refused query is refused, whatever the date.
    const bool page = std::string(target) == "/";
    // The page takes no options, so axis=nope changes nothing there and the date decides: 304. The
    // report's target already has a query, so the parameter is joined with &, and its refusal
    // comes before the date is looked at: 400.
    EXPECT_EQ(get(state, std::string(target) + (page ? "?" : "&") + "axis=nope", "GET", now).status,
              page ? 304 : 400);
  }
  FakeState state;
  EXPECT_EQ(get(state, "/metrics", "GET", now).status, 200);
  // Without this date a client has nothing to send back as a condition.
  EXPECT_FALSE(get(state, "/metrics").lastModified.has_value());
}

// The same state goes from 503 to 200, so settled() has to be asked anew for each request.
TEST(RoutesTest, HealthzIs503UntilTheLogsAreRead) {
  FakeState state;
  state.isSettled = false;
  const HttpAnswer starting = get(state, "/healthz");
  EXPECT_EQ(starting.status, 503);
  state.isSettled = true;
  EXPECT_EQ(get(state, "/healthz").status, 200);
}

// The counter's four series are the four kinds of line; its labels escaped as the format says.
TEST(RoutesTest, MetricsSplitTheConnectionsByDirectionAndCallsignSet) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  StoreTotals totals;
  // Kinds as the count record numbers them: bit 0 outgoing, bit 1 GB7.
  totals.connections = {10, 20, 3, 4};
  totals.linesRead = 40;
  totals.noConnectionLines = 3;
  // Date and time are local, and become the epoch second 1772460309 only because the zone was set
  // to UTC above; another zone would shift the sample.
  totals.latestDate = 20260302;
  totals.latestTime = "14:05:09";
  // The second name holds the three characters a label must escape: a quote, a backslash and a
  // line end.
  const std::string text = metricsText(
      totals,
      {{"LOG.0", LogState::kFound, 99, {}}, {"a\"b\\c\nd", LogState::kMissing, 0, "not there"}});
  // Each line is sought with its line end, which makes the value exact: without it, a 4 would also
  // be found in 40.
  for (const char* line : {
           "braxel_connections_total{direction=\"in\",calls=\"non-gb7\"} 10\n",
           "braxel_connections_total{direction=\"out\",calls=\"non-gb7\"} 20\n",
           "braxel_connections_total{direction=\"in\",calls=\"gb7\"} 3\n",
           "braxel_connections_total{direction=\"out\",calls=\"gb7\"} 4\n",
           "# TYPE braxel_connections_total counter\n",
           "braxel_latest_connection_timestamp_seconds 1772460309\n",
           "braxel_lines_read_total 40\n",
           "braxel_no_connection_lines_total 3\n",
           "braxel_log_found{log=\"LOG.0\"} 1\n",
           "braxel_log_found{log=\"a\\\"b\\\\c\\nd\"} 0\n",
           "braxel_log_read_bytes{log=\"LOG.0\"} 99\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // No latest connection: no sample, the family still described.
  const std::string none = metricsText(StoreTotals{}, {});
  // The line end before and the space after the name pin down a sample; the bare name also stands
  // in the TYPE line.
  EXPECT_EQ(none.find("\nbraxel_latest_connection_timestamp_seconds "), std::string::npos);
  EXPECT_NE(none.find("# TYPE braxel_latest_connection_timestamp_seconds gauge"),
            std::string::npos);
}

TEST(RoutesTest, ThePageRefreshesEveryMinuteFromItsHead) {
  // The tag goes in right after the head's opening line, and the rest of the text stays as it was.
  EXPECT_EQ(withRefresh("<html>\n<head>\n<meta charset=\"utf-8\">\n</head>", 60),
            "<html>\n<head>\n<meta http-equiv=\"refresh\" content=\"60\">\n"
            "<meta charset=\"utf-8\">\n</head>");
}

// Reports asked from many threads at once: each query read whole as its own, never mixed with
// another's (the report's parser keeps its place in globals).
TEST(RoutesTest, QueriesFromManyThreadsAtOnceAreEachReadAsTheirOwn) {
  // Replaces the report that records, whose push_back from eight threads would be a data race.
  // This one touches no member, and sends back the axis and title so that each asker can recognise
  // its own query.
  class EchoState : public FakeState {
   public:
    MadeReport report(const ReportRequest& request) override {
      return {0, std::to_string(static_cast<int>(request.axis)) + " " + request.title, {}};
    }
  };
  EchoState state;
  const std::pair<const char*, Axis> axes[] = {
      {"hours", Axis::kHours}, {"days", Axis::kWeekdays}, {"dates", Axis::kDates},
      {"weeks", Axis::kWeeks}, {"months", Axis::kMonths}, {"week-hours", Axis::kWeekHours}};
  std::atomic<int> wrong{0};
  std::vector<std::thread> askers;
  for (int t = 0; t < 8; ++t) {
    askers.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Neighbouring threads ask for different axes at the same step: at i = 0 thread 0 asks for
        // hours and thread 1 for days.
        const auto& [name, axis] = axes[(t + i) % 6];
        std::string title = "t";
        // Unique over all threads, since i stays below 1000: thread 2 at step 5 sends t2005.
        title += std::to_string(t * 1000 + i);
        const HttpAnswer answer = answerRequest(
            {"GET", "/report.csv?direction=in&axis=" + std::string(name) + "&title=" + title, {}},
            state);
        if (answer.status != 200 ||
            answer.body != std::to_string(static_cast<int>(axis)) + " " + title) {
          ++wrong;
        }
      }
    });
  }
  // Joined before wrong is read and before state, which the threads hold by reference, goes away.
  for (std::thread& t : askers) t.join();
  EXPECT_EQ(wrong, 0);
}

// Made at most once a second, however many ask at once.
TEST(RoutesTest, TheCachedPageIsMadeAtMostOnceASecond) {
  std::atomic<int> made{0};
  // The cache takes its clock as a function, so time here moves only when the test sets it.
  std::atomic<std::int64_t> nowMs{0};
  CachedPage page(
      [&] {
        ++made;
        // Keeps the first making under way while the other askers arrive, so that they must wait
        // for it instead of starting their own.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return MadeReport{0, "page " + std::to_string(made.load()), {}};
      },
      std::chrono::seconds(1),
      [&] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(nowMs)); });
  std::vector<std::thread> askers;
  for (int i = 0; i < 8; ++i) askers.emplace_back([&] { EXPECT_EQ(page.get().bytes, "page 1"); });
  for (std::thread& t : askers) t.join();
  nowMs = 999;
  EXPECT_EQ(page.get().bytes, "page 1");
  // The age limit is inclusive: at 999 ms the old page is still served, at exactly 1000 ms a new
  // one is made.
  nowMs = 1000;
  EXPECT_EQ(page.get().bytes, "page 2");
  // Ten askings in all, eight at time 0 and one at each later time, gave two makings.
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace braxel
