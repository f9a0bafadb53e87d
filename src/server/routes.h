#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/log_follower.h"
#include "base/calendar.h"
#include "report_mode/report_options.h"
#include "store/store.h"

namespace braxel {

// One request as it came: its method, its target as sent (path and query, still escaped) and
// the If-Modified-Since header (empty when none).
struct HttpRequest {
  std::string method;
  std::string target;
  std::string ifModifiedSince;
};

// One answer. Every answer has a Content-Type; lastModified (seconds since the epoch) is sent as
// Last-Modified when set.
struct HttpAnswer {
  int status = 200;
  std::string contentType;
  std::string body;
  std::optional<std::int64_t> lastModified;
  std::vector<std::pair<std::string, std::string>> headers;  // others: Allow, Retry-After
};

// A report made by the report mode's own code: its bytes, or why it was refused (a request the
// report refuses once it has read the store: status 2, the report's message) or failed (1).
struct MadeReport {
  int status = 0;
  std::string bytes;
  std::string errorLine;  // "braxel: ..."
};

// What the routes answer from: the store, the follower, the clock. Every call may come from
// several threads at once, and none writes to the store.
class ServedState {
 public:
  virtual ~ServedState() = default;
  virtual StoreTotals totals() = 0;
  virtual std::int64_t lastChange() = 0;
  virtual std::vector<FollowedLog> logs() = 0;
  virtual bool settled() = 0;
  virtual CalendarDate today() = 0;
  // The report of `request` (its format and options; the store is the server's).
  virtual MadeReport report(const ReportRequest& request) = 0;
  // The page of the whole history: the report of `-f html` with a refresh every minute.
  virtual MadeReport page() = 0;
};

// Answers one request: GET and HEAD of /metrics, /, /report.FORMAT?QUERY and /healthz; 400 for
// a query the report refuses (its message as text), 404 for any other path, 405 for any other
// method, 304 for a page or report not modified since the request's If-Modified-Since.
HttpAnswer answerRequest(const HttpRequest& request, ServedState& state);

// The words of the report's command line that the query of /report.FORMAT stands for
// ("--direction=in", ...), or why it stands for none: a parameter the report has no option for,
// a value that is no valid escaped UTF-8, a flag with a value.
struct QueryWords {
  std::vector<std::string> words;
  std::string refusal;
};
QueryWords reportWords(std::string_view query);

// `words` ("report" first) parsed by the report's own parser, one call at a time: the parser
// keeps its place in the words where getopt does, in the process's globals, and the server
// parses from several threads.
ReportArguments parseReportWords(std::vector<std::string> words, const CalendarDate& today);

// The metrics in the Prometheus text format.
std::string metricsText(const StoreTotals& totals, const std::vector<FollowedLog>& logs);

// The page with a refresh every `seconds` in its head.
std::string withRefresh(std::string page, int seconds);

// RFC 9110's date of `seconds` since the epoch ("Sun, 06 Nov 1994 08:49:37 GMT"), and back;
// nullopt for a text that is no such date.
std::string httpDate(std::int64_t seconds);
std::optional<std::int64_t> parseHttpDate(std::string_view text);

// A page made at most once per `least` however many ask for it at once: those who ask while
// it is made wait for that one.
class CachedPage {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  CachedPage(std::function<MadeReport()> make, std::chrono::milliseconds least, Now now);
  MadeReport get();

 private:
  std::function<MadeReport()> make_;
  std::chrono::milliseconds least_;
  Now now_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> madeAt_;
  MadeReport page_;
};

}  // namespace braxel
