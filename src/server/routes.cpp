/*
 * Turns one HTTP request into one answer, with no knowledge of sockets. answerRequest checks the
 * method, splits the target and picks the route. A report's query is rewritten as command line
 * words, parsed by the report's own parser and run through ServedState, and the status of the
 * result becomes an HTTP status. Pages and reports carry the time of the last change, which
 * httpDate writes and parseHttpDate reads back to decide on a 304. Calls may run on several
 * threads at once, so parsing is serialized and CachedPage guards its page with a lock.
 */
#include "server/routes.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "analysis/log_scan.h"
#include "base/utf8_text.h"
#include "platform/system_clock.h"
#include "platform/warning.h"

namespace braxel {

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr const char* kMetricsType = "text/plain; version=0.0.4; charset=utf-8";

// A report's format by the name its path ends in, and the type of its answer.
struct FormatPath {
  // What follows "/report." in the path.
  std::string_view extension;
  std::string_view formatWord;  // as --format takes it
  const char* contentType;
};
// Only for "txt" do the path and the format word differ.
constexpr FormatPath kFormatPaths[] = {
    {"txt", "text", kPlainText},          {"csv", "csv", "text/csv; charset=utf-8"},
    {"json", "json", "application/json"}, {"svg", "svg", "image/svg+xml"},
    {"prom", "prom", kMetricsType},       {"html", "html", "text/html; charset=utf-8"},
};

// The query parameters and whether each takes a value, as the report's option of the same name.
struct Parameter {
  std::string_view name;
  bool flag;
};
// The whole list of what a query may set: reportWords refuses any other name, so no further option
// of the report can be reached from a request.
constexpr Parameter kParameters[] = {
    {"direction", false}, {"calls", false}, {"prefix", false}, {"all", true}, {"axis", false},
    {"mean", true},       {"top", false},   {"from", false},   {"to", false}, {"title", false},
};

HttpAnswer textAnswer(int status, std::string body) {
  return {status, kPlainText, std::move(body), std::nullopt, {}};
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` with its %XX escapes undone and '+' as a space; nullopt for a bad escape, a NUL or
// bytes that are no UTF-8.
std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // Both digits must be there: "%4" at the end of the text is refused before anything is read
      // past it.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // The words later go to the parser as C strings, which a NUL would cut short. This catches a
    // raw one and "%00" alike.
    if (c == '\0') return std::nullopt;
    out += c;
  }
  // Checked after the escapes are undone, because one character may be spread over several of
  // them, as in "%C3%A9".
  for (std::size_t at = 0; at < out.size();) {
    const Utf8Step step = utf8Step(out, at);
    if (!step.valid) return std::nullopt;
    at += step.length;
  }
  return out;
}

// A name from a request, for a message: short and safe.
std::string shown(std::string_view text) {
  // The cut counts bytes and may split a character, so it is made before validUtf8 and not after
  // it.
  std::string safe = messageSafe(validUtf8(text.substr(0, 40)));
  if (text.size() > 40) safe += "...";
  return "'" + safe + "'";
}

// The words of `query` then "--format=FORMAT", parsed as the report's own command line.
ReportArguments parsedQuery(const std::vector<std::string>& queryWords, std::string_view format,
                            const CalendarDate& today) {
  std::vector<std::string> words = {"report"};
  words.insert(words.end(), queryWords.begin(), queryWords.end());
  // The format comes from the path, and its word stands after those of the query.
  words.push_back("--format=" + std::string(format));
  // The report's parser asks for a log: the server's store stands for them, so a name after
  // "--" satisfies it and is dropped.
  words.push_back("--");
  words.push_back("-");
  ReportArguments parsed = parseReportWords(std::move(words), today);
  parsed.request.logs.clear();
  return parsed;
}

// An answer of a page or report, or 304 when the request has it already.
bool notModified(const HttpRequest& request, std::int64_t lastChange) {
  // A last change of zero or less counts as unknown: the answer is then made in full, and
  // madeAnswer gives it no date.
  if (lastChange <= 0 || request.ifModifiedSince.empty()) return false;
  const std::optional<std::int64_t> since = parseHttpDate(request.ifModifiedSince);
  // Equal times count as unchanged: for a last change at 1000, a request with 1000 gets a 304 and
  // one with 999 the full answer. A date that cannot be read is ignored.
  return since && lastChange <= *since;
}

HttpAnswer madeAnswer(const MadeReport& made, const char* contentType, std::int64_t lastChange) {
  // Status 2 is the client's doing and becomes 400, 130 becomes 503, and any other failure 500.
  // The body is then the report's own error line.
  if (made.status == 2) return textAnswer(400, made.errorLine + "\n");
  if (made.status == 130) return textAnswer(503, made.errorLine + "\n");
  if (made.status != 0) return textAnswer(500, made.errorLine + "\n");
  HttpAnswer answer{200, contentType, made.bytes, std::nullopt, {}};
  if (lastChange > 0) answer.lastModified = lastChange;
  return answer;
}

HttpAnswer notModifiedAnswer(const char* contentType, std::int64_t lastChange) {
  return {304, contentType, {}, lastChange, {}};
}

HttpAnswer reportAnswer(const HttpRequest& request, const FormatPath& format,
                        std::string_view query, ServedState& state) {
  const QueryWords words = reportWords(query);
  // The query is judged before the store is asked for anything, so a bad one gets its 400 whatever
  // If-Modified-Since says. The refusal has its request text cleaned by shown() already; the
  // parser's message below has not, hence messageSafe there.
  if (!words.refusal.empty()) return textAnswer(400, "braxel: " + words.refusal + "\n");
  const ReportArguments parsed = parsedQuery(words.words, format.formatWord, state.today());
  if (!parsed.usageError.empty()) {
    return textAnswer(400, "braxel: " + messageSafe(parsed.usageError) + "\n");
  }
  // Read before the report is made: if the store changes meanwhile, the answer carries the older
  // time and the client's next request fetches it again. Read afterwards, it could pin an outdated
  // report in the client's cache.
  const std::int64_t lastChange = state.lastChange();
  if (notModified(request, lastChange)) return notModifiedAnswer(format.contentType, lastChange);
  return madeAnswer(state.report(parsed.request), format.contentType, lastChange);
}

// Escapes the three characters the Prometheus format reserves in a label value: the backslash, the
// double quote and the line feed.
void appendLabelValue(std::string& out, std::string_view value) {
  for (const char c : validUtf8(value)) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
}

// The help text is written as it is, so it must hold no line feed or backslash. The samples of the
// family have to follow directly.
void appendFamily(std::string& out, const char* name, const char* type, const char* help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

// Seconds since the epoch of a line's local date and time; nullopt when it names none.
std::optional<std::int64_t> localSeconds(int date, const std::string& time) {
  TimeOfDay at;
  // A date of 0 stands for no date. The time needs all three numbers: "08:49:37" gives 8, 49 and
  // 37, while "08:49" gives nullopt.
  if (date == 0 ||
      std::sscanf(time.c_str(), "%2d:%2d:%2d", &at.hours, &at.minutes, &at.seconds) != 3) {
    return std::nullopt;
  }
  return unixTimeOfLocal(dateOfKey(date), at);
}

}  // namespace

ReportArguments parseReportWords(std::vector<std::string> words, const CalendarDate& today) {
  static std::mutex parsing;
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, which must not be resized from here until the
  // parser returns.
  for (std::string& word : words) argv.push_back(word.data());
  // A null ends the array as it does in main's argv; it is not counted in the size passed on.
  argv.push_back(nullptr);
  std::lock_guard lock(parsing);
  return parseReportArguments(static_cast<int>(words.size()), argv.data(), today);
}

QueryWords reportWords(std::string_view query) {
  QueryWords result;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    // The text is split at '&' and '=' before unescaping, so "%26" and "%3D" inside a value stay
    // part of it. "direction=in&all" becomes "--direction=in" and "--all".
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    // Lets "a&&b" and a trailing '&' pass.
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    const std::optional<std::string> name = unescaped(part.substr(0, eq));
    // Without '=' the value is empty. A parameter that needs one then goes on as "--top=", for the
    // report's parser to judge.
    const std::optional<std::string> value =
        eq == std::string_view::npos ? std::string() : unescaped(part.substr(eq + 1));
    if (!name || !value) {
      result.refusal = "a query parameter that is no escaped UTF-8 text: " + shown(part);
      return result;
    }
    const Parameter* parameter = nullptr;
    for (const Parameter& p : kParameters) {
      if (p.name == *name) parameter = &p;
    }
    if (!parameter) {
      result.refusal = "unknown query parameter " + shown(*name);
      return result;
    }
    // "all" and "all=" are both taken; "all=1" is refused.
    if (parameter->flag && !value->empty()) {
      result.refusal = "the query parameter " + shown(*name) + " takes no value";
      return result;
    }
    // Name and value form a single word, so a value that starts with "--" cannot be taken for
    // another option. A repeated parameter is passed on each time, in the order of the query.
    result.words.push_back("--" + *name + (parameter->flag ? "" : "=" + *value));
  }
  return result;
}

std::string metricsText(const StoreTotals& totals, const std::vector<FollowedLog>& logs) {
  std::string out;
  appendFamily(out, "braxel_connections_total", "counter",
               "Connections held in the store, by direction and callsign set.");
  // All four pairs are written even when their count is zero, so that the set of series stays the
  // same from one scrape to the next.
  for (const bool outgoing : {false, true}) {
    for (const bool gb7 : {true, false}) {
      out += "braxel_connections_total{direction=\"";
      out += outgoing ? "out" : "in";
      out += "\",calls=\"";
      out += gb7 ? "gb7" : "non-gb7";
      out += "\"} " + std::to_string(totals.connections[kindOf(outgoing, gb7)]) + "\n";
    }
  }
  appendFamily(out, "braxel_latest_connection_timestamp_seconds", "gauge",
               "The date and time of the latest connection line, read as local time.");
  // With no connection held there is no time to tell: the sample is left out, not written as 0,
  // which would read as 1970.
  if (const auto seconds = localSeconds(totals.latestDate, totals.latestTime)) {
    out += "braxel_latest_connection_timestamp_seconds " + std::to_string(*seconds) + "\n";
  }
  appendFamily(out, "braxel_lines_read_total", "counter", "Log lines held in the store.");
  out += "braxel_lines_read_total " + std::to_string(totals.linesRead) + "\n";
  appendFamily(out, "braxel_no_connection_lines_total", "counter",
               "Log lines held in the store that record no connection.");
  out += "braxel_no_connection_lines_total " + std::to_string(totals.noConnectionLines) + "\n";
  appendFamily(out, "braxel_log_found", "gauge",
               "Whether the followed log is there as a file that is read (1) or not (0).");
  for (const FollowedLog& log : logs) {
    out += "braxel_log_found{log=\"";
    appendLabelValue(out, log.name);
    out += log.state == LogState::kFound ? "\"} 1\n" : "\"} 0\n";
  }
  // A second loop over the same logs, because the format wants the samples of one family together.
  appendFamily(out, "braxel_log_read_bytes", "gauge",
               "Bytes read of the file now at the followed log's name, to its last line end.");
  for (const FollowedLog& log : logs) {
    out += "braxel_log_read_bytes{log=\"";
    appendLabelValue(out, log.name);
    out += "\"} " + std::to_string(log.bytesRead) + "\n";
  }
  return out;
}

std::string withRefresh(std::string page, int seconds) {
  const std::string_view head = "<head>\n";
  const std::size_t at = page.find(head);
  // A page without that exact line is returned unchanged.
  if (at == std::string::npos) return page;
  page.insert(at + head.size(),
              "<meta http-equiv=\"refresh\" content=\"" + std::to_string(seconds) + "\">\n");
  return page;
}

namespace {
// In the order of tm_wday and tm_mon, which count from 0. They are spelled out because HTTP dates
// are in English whatever the locale, which strftime would follow.
constexpr std::array<const char*, 7> kDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

std::string httpDate(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  // The text takes 29 characters and its terminator for a four-digit year.
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDayNames[utc.tm_wday],
                utc.tm_mday, kMonthNames[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
  // Only the preferred form, which every client of this decade sends.
  char day[4] = {};
  char month[4] = {};
  int mday = 0;
  int year = 0;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int length = 0;
  const std::string copy(text.substr(0, 64));
  // The widths of 3 fit the buffers of 4. %n does not count among the 7 conversions; it stores how
  // much was read, and stays 0 unless "GMT" matched. Comparing it with the size refuses both a
  // missing "GMT" and anything after it.
  if (std::sscanf(copy.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d GMT%n", day, &mday, month, &year,
                  &hours, &minutes, &seconds, &length) != 7 ||
      static_cast<std::size_t>(length) != copy.size()) {
    return std::nullopt;
  }
  int mon = -1;
  for (int m = 0; m < 12; ++m) {
    if (std::string_view(month) == kMonthNames[m]) mon = m;
  }
  // A second of 60 is allowed for leap seconds; timegm carries it into the next minute.
  if (mon < 0 || mday < 1 || mday > 31 || hours > 23 || minutes > 59 || seconds > 60) {
    return std::nullopt;
  }
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = mon;
  utc.tm_mday = mday;
  utc.tm_hour = hours;
  utc.tm_min = minutes;
  utc.tm_sec = seconds;
  // timegm reads the fields as UTC, where mktime would apply the server's time zone.
  return static_cast<std::int64_t>(timegm(&utc));
}

HttpAnswer answerRequest(const HttpRequest& request, ServedState& state) {
  // The method is judged before the path, so a POST to an unknown path gets 405 and not 404.
  if (request.method != "GET" && request.method != "HEAD") {
    HttpAnswer answer = textAnswer(405, "only GET and HEAD\n");
    answer.headers.emplace_back("Allow", "GET, HEAD");
    return answer;
  }
  const std::string_view target = request.target;
  // "/report.csv?top=5" splits into "/report.csv" and "top=5". The path is compared as sent, still
  // escaped, so "/metrics%00" matches no route.
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  if (path == "/metrics") {
    return {200, kMetricsType, metricsText(state.totals(), state.logs()), std::nullopt, {}};
  }
  if (path == "/healthz") {
    // Gives 503 until the state is settled, with a hint to ask again after a second.
    if (state.settled()) return textAnswer(200, "ok\n");
    HttpAnswer answer = textAnswer(503, "reading the logs\n");
    answer.headers.emplace_back("Retry-After", "1");
    return answer;
  }
  if (path == "/") {
    const char* type = "text/html; charset=utf-8";
    const std::int64_t lastChange = state.lastChange();
    if (notModified(request, lastChange)) return notModifiedAnswer(type, lastChange);
    return madeAnswer(state.page(), type, lastChange);
  }
  constexpr std::string_view kReport = "/report.";
  if (path.substr(0, kReport.size()) == kReport) {
    // An extension that is not in the table falls through to the 404 below.
    for (const FormatPath& format : kFormatPaths) {
      if (path.substr(kReport.size()) == format.extension) {
        return reportAnswer(request, format, query, state);
      }
    }
  }
  return textAnswer(404, "no such page: /metrics, /, /report.FORMAT and /healthz are\n");
}

CachedPage::CachedPage(std::function<MadeReport()> make, std::chrono::milliseconds least, Now now)
    : make_(std::move(make)), least_(least), now_(std::move(now)) {}

MadeReport CachedPage::get() {
  // Held while the page is made, which is what makes the others wait for it.
  std::lock_guard lock(mutex_);
  // Taken once the lock is held, so a caller that waited compares its own later time with the new
  // page. The age counts from the start of the making: with a `least` of 1000 ms, a page begun at
  // 0 is still served at 999 and made again at 1000.
  const auto now = now_();
  if (!madeAt_ || now - *madeAt_ >= least_) {
    // If this throws, madeAt_ stays as it was and the next caller tries again. A report that
    // returns a failed status is kept like any other.
    page_ = make_();
    madeAt_ = now;
  }
  // The copy is made before the lock is released, so another thread cannot replace the page
  // halfway through.
  return page_;
}

}  // namespace braxel
