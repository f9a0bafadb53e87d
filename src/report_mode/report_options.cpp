/*
 * Turns the argument vector of `braxel report` into a ReportArguments, builds the usage text and
 * finds the command that a mistyped word stands for. One option table feeds both the parser and
 * the help: parseReportArguments derives getopt_long's long and short options from it, and
 * usageText prints its rows in table order. Named values, dates and counts go through choiceOf,
 * parseDate and parseCount, and the first one refused ends the parse with usageError filled.
 * Directions and callsign sets are only gathered during the scan; defaults, their product and the
 * checks across options come after it. getopt_long keeps its position in process-wide variables,
 * so two parses must not run at once.
 */
#include "report_mode/report_options.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <span>
#include <string_view>

#include "core/settings.h"

namespace braxel {

namespace {

// The values that an option takes by name, and what each stands for.
struct NamedValue {
  // Must be lower case: choiceOf lowers what the user typed and then compares exactly, so a
  // capital here could never match.
  std::string_view name;
  int value;
};

// The values are indexes into kDirectionOf and into this table itself, from which a series takes
// its direction's name. The two arrays must therefore keep the same order.
constexpr NamedValue kDirections[] = {{"in", 0}, {"out", 1}, {"both", 2}};
// Also the source of the callsign half of the nine series, which come out in this order.
constexpr NamedValue kCallsignSets[] = {{"all", static_cast<int>(CallsignSet::kAll)},
                                        {"gb7", static_cast<int>(CallsignSet::kGb7)},
                                        {"non-gb7", static_cast<int>(CallsignSet::kNonGb7)}};
constexpr NamedValue kAxes[] = {{"hours", static_cast<int>(Axis::kHours)},
                                {"days", static_cast<int>(Axis::kWeekdays)},
                                {"dates", static_cast<int>(Axis::kDates)},
                                {"weeks", static_cast<int>(Axis::kWeeks)},
                                {"months", static_cast<int>(Axis::kMonths)},
                                {"week-hours", static_cast<int>(Axis::kWeekHours)}};
// A build without BRAXEL_HAVE_JSON has no "json" row, so the name is refused like an unknown one,
// and neither the error's list of choices nor the usage text offers it.
constexpr NamedValue kFormats[] = {
    {"text", static_cast<int>(ReportFormat::kText)}, {"csv", static_cast<int>(ReportFormat::kCsv)},
#if defined(BRAXEL_HAVE_JSON)
    {"json", static_cast<int>(ReportFormat::kJson)},
#endif
    {"prom", static_cast<int>(ReportFormat::kProm)}, {"svg", static_cast<int>(ReportFormat::kSvg)},
    {"html", static_cast<int>(ReportFormat::kHtml)},
};
// Indexed by the values in kDirections: 0 is incoming, 1 outgoing, 2 both ways.
constexpr Direction kDirectionOf[] = {kIncoming, kOutgoing, kBothWays};

// An id below 128 is also the option's short letter. The ids from 1000 up exist only as long
// options; they lie beyond any character and so cannot be confused with a letter or with the 1,
// ':' and '?' that getopt_long returns for other events. A new long-only option belongs after
// kAllOption, since optionName takes that as the lower bound.
enum OptionId {
  kDirectionOption = 'd',
  kCallsOption = 'c',
  kPrefixOption = 'p',
  kAxisOption = 'x',
  kFormatOption = 'f',
  kOutputOption = 'o',
  kHelpOption = 'h',
  kVersionOption = 'V',
  kAllOption = 1000,
  kMeanOption,
  kTopOption,
  kFromOption,
  kToOption,
  kThreadsOption,
  kTitleOption,
  kStoreOption,
};

// The report mode's options: each with its value's name, the values it takes by name (if any)
// and its line of the usage text.
struct OptionEntry {
  // A C string, because getopt_long's option struct needs a terminated name; the parser hands over
  // this very pointer.
  const char* name;
  OptionId id;
  std::string_view value;  // empty for an option without a value
  // When not empty, the parser refuses other values before its switch is reached, and the case
  // there may dereference `choice` without a check. Such a row needs a noun too, for the error
  // message.
  std::span<const NamedValue> choices;
  std::string_view help;
  std::string_view more = {};  // a second line of help
  std::string_view noun = {};  // what an invalid value is called in the error
};

// The order of the rows is the order of the usage text. The format row leaves its help empty
// because usageText writes that from kFormats.
constexpr OptionEntry kOptionTable[] = {
    {"direction", kDirectionOption, "in|out|both", kDirections,
     "the connections counted (default both);", "again for more series", "direction"},
    {"calls", kCallsOption, "all|gb7|non-gb7", kCallsignSets,
     "the callsigns counted (default all);", "again for more series", "callsign set"},
    {"prefix",
     kPrefixOption,
     "PREFIX",
     {},
     "only callsigns that begin with PREFIX",
     "(case-sensitive, at most 6 characters)"},
    {"all", kAllOption, "", {}, "the nine series: in, out, both x all, gb7,", "non-gb7"},
    {"axis", kAxisOption, "AXIS", kAxes, "hours, days, dates, weeks, months or",
     "week-hours (default hours)", "axis"},
    {"mean", kMeanOption, "", {}, "the mean per day in each bin, not the sum"},
    {"top", kTopOption, "N", {}, "also the N busiest callsigns and how many"},
    {"format", kFormatOption, "FORMAT", kFormats, "", "", "format"},
    {"output", kOutputOption, "FILE", {}, "write FILE, whole or not at all (default stdout)"},
    {"title",
     kTitleOption,
     "TEXT",
     {},
     "the title of a page or picture",
     "(default \"Mailbox connections\")"},
    {"from",
     kFromOption,
     "DATE",
     {},
     "only lines dated on or after DATE: YYYY-MM-DD,",
     "today, yesterday or -N (N days ago)"},
    {"to", kToOption, "DATE", {}, "only lines dated on or before DATE"},
    {"threads", kThreadsOption, "N", {}, "threads that count a large log (default: cores)"},
    {"store",
     kStoreOption,
     "FILE",
     {},
     "report from the store of history FILE, the logs",
     "named (if any) added to it first"},
    {"help", kHelpOption, "", {}, "show this text"},
    {"version", kVersionOption, "", {}, "show the version"},
};

std::string quoted(std::string_view text) {
  std::string q = "'";
  q += text;
  q += '\'';
  return q;
}

// Changes ASCII letters alone, whatever the locale; bytes of UTF-8 text pass through untouched.
std::string lowered(std::string_view text) {
  std::string low(text);
  for (char& c : low) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return low;
}

// "in, out or both"
std::string choiceList(std::span<const NamedValue> choices) {
  std::string list;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) list += i + 1 == choices.size() ? " or " : ", ";
    list += choices[i].name;
  }
  return list;
}

// The ids that reach this function come from getopt_long's options, which were built from the same
// table, so the loop finds them. The last return only gives the function a value on every path.
const OptionEntry& entryOf(int id) {
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.id == id) return entry;
  }
  return kOptionTable[0];
}

// Takes the value in any case: "DAYS" becomes "days" and gives Axis::kWeekdays. Empty when no name
// matches.
std::optional<int> choiceOf(const OptionEntry& entry, std::string_view value) {
  const std::string low = lowered(value);
  for (const NamedValue& choice : entry.choices) {
    if (choice.name == low) return choice.value;
  }
  return std::nullopt;
}

// A date written YYYY-MM-DD that is a real calendar day, or today, yesterday, or -N days.
std::optional<CalendarDate> parseDate(std::string_view text, const CalendarDate& today) {
  const std::string low = lowered(text);
  if (low == "today") return today;
  // Going through a day count lets the calendar functions carry over the ends of months and years.
  if (low == "yesterday") return civilFromDays(daysFromCivil(today) - 1);
  // A lone "-" is too short for this branch and fails the length check further down.
  if (text.size() >= 2 && text[0] == '-') {
    // Digits only: from_chars would take a sign of its own, and "--30" would count ahead.
    const std::string_view digits = text.substr(1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return std::nullopt;
    }
    int days = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), days);
    // An error from from_chars covers a number too large for int. The bound of 100000 days keeps
    // the subtraction small; "-100000" is the furthest day back, and "-0" is today.
    if (error != std::errc() || end != digits.data() + digits.size() || days > 100000) {
      return std::nullopt;
    }
    return civilFromDays(daysFromCivil(today) - days);
  }
  // With the length and both dashes fixed here, the loops below can index the text without going
  // past its end. "2026-3-01" has 9 characters and stops here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  // Where year, month and day begin, and below how many digits each has: in "2024-02-29" they are
  // read from 0, 5 and 8 as 2024, 2 and 29.
  const std::size_t starts[3] = {0, 5, 8};
  const std::size_t widths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t at = starts[i]; at < starts[i] + widths[i]; ++at) {
      if (text[at] < '0' || text[at] > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (text[at] - '0');
    }
  }
  const CalendarDate date{parts[0], parts[1], parts[2]};
  // Digits in the right places are not yet a day: 2026-02-30 gets this far and is refused here.
  if (!isValidDate(date)) return std::nullopt;
  return date;
}

// Takes a whole decimal number within [least, most], both ends included. from_chars skips no
// blanks and takes no '+', and the test of `end` refuses trailing text, so " 3", "+3" and "3x" all
// give empty, as do an empty text and a number that overflows int.
std::optional<int> parseCount(std::string_view text, int least, int most) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < least || value > most) {
    return std::nullopt;
  }
  return value;
}

// Packs a date into one integer that sorts as the calendar does: 2026-03-02 becomes 20260302,
// above 20260228. It is for comparison only, as differences between such numbers are not days.
int dateNumber(const CalendarDate& date) { return date.year * 10000 + date.month * 100 + date.day; }

// The option that getopt_long stopped at, as typed.
std::string optionName(int shortOption, const char* typed) {
  // getopt_long leaves optopt at 0 for a long name it cannot resolve, and at the option's id when
  // a value is missing. Neither 0 nor an id from 1000 up can be shown as a letter, so the typed
  // argument is quoted instead.
  if (shortOption == 0 || shortOption >= kAllOption) return quoted(typed);
  const char name[3] = {'-', static_cast<char>(shortOption), '\0'};
  return quoted(name);
}

// The error for a long option as typed ("--t", "--t=VALUE") that begins more than one option's
// name and is none of them: "option '--t' is ambiguous: --threads, --title, --to, --top". Empty
// for any other text.
std::string ambiguity(std::string_view typed) {
  if (!typed.starts_with("--")) return {};
  // Cuts off a value given with '=', so "--t=3" is looked up and reported as '--t'. Without '=',
  // find gives npos and the whole text stays.
  const std::string_view name = typed.substr(0, typed.find('='));
  std::vector<std::string_view> names;
  for (const OptionEntry& entry : kOptionTable) {
    // The size test keeps a bare "--" from matching: its empty remainder would begin every name.
    if (name.size() > 2 && std::string_view(entry.name).starts_with(name.substr(2))) {
      names.push_back(entry.name);
    }
  }
  if (names.size() < 2) return {};
  std::sort(names.begin(), names.end());
  std::string message = "option " + quoted(name) + " is ambiguous: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    message += (i > 0 ? ", --" : "--") + std::string(names[i]);
  }
  return message;
}

// The program's commands, the first word of its command line.
constexpr std::string_view kCommands[] = {"report", "ingest", "store"};

// The edits that make `a` into `b`: letters added, left out or changed, and two neighbours
// swapped.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  // Making i letters into nothing takes i removals, and making nothing into j letters takes j
  // additions.
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, changed});
      // The last two letters of each side are the same pair crossed over: one edit on top of the
      // cost before that pair. The indexes need i and j of at least 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string> commandLike(std::string_view word) {
  // A word far longer than any command is no mistyping of one; the bound keeps the table small
  // whatever the argument.
  constexpr std::size_t kMostEdits = 2;
  // With commands of at most 6 letters, the table then has at most 33 by 7 cells.
  if (word.size() > 32) return std::nullopt;
  const std::string low = lowered(word);
  for (const std::string_view command : kCommands) {
    // The comparison uses the word as typed, the distance its lowered form: "report" does not
    // suggest itself, while "REPORT" is at distance 0 and does. The first command within the bound
    // is returned, in the order of kCommands, not the nearest one.
    if (word != command && editDistance(low, command) <= kMostEdits) return std::string(command);
  }
  return std::nullopt;
}

std::string tooManyBins(Axis axis, const DaySpan& span) {
  // Only on a calendar axis does the number of bins grow with the span; other axes are accepted
  // for any span.
  if (!isCalendarAxis(axis)) return {};
  const int bins = binCount(axis, span);
  if (bins <= kMostCalendarBins) return {};
  const auto iso = [](const CalendarDate& d) {
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    return std::string(text);
  };
  return "too many bins: " + std::to_string(bins) + " " + std::string(axisName(axis)) + " from " +
         iso(span.first) + " to " + iso(span.last) + "; at most " +
         std::to_string(kMostCalendarBins) + " (a hundred years of dates)";
}

// The request is filled as the scan goes, so beside a usageError, help or version it may be half
// done and is not to be used. Of an option with a single value the last one given wins, while
// directions, callsign sets and logs add up.
ReportArguments parseReportArguments(int argc, char** argv, const CalendarDate& today) {
  std::vector<option> options;
  // The ':' makes getopt_long return ':' for a missing value instead of '?', which lets the two
  // errors have their own messages.
  std::string shortOptions = "-:";  // "-": a log name comes in order, as value 1
  for (const OptionEntry& entry : kOptionTable) {
    options.push_back(
        {entry.name, entry.value.empty() ? no_argument : required_argument, nullptr, entry.id});
    if (entry.id < 128) {
      shortOptions += static_cast<char>(entry.id);
      if (!entry.value.empty()) shortOptions += ':';
    }
  }
  // getopt_long finds the end of the array by this all-zero entry.
  options.push_back({nullptr, 0, nullptr, 0});

  ReportArguments result;
  ReportRequest& r = result.request;
  std::vector<int> directions;
  std::vector<Selection> calls;
  bool all = false;
  const auto fail = [&](std::string message) {
    result.usageError = std::move(message);
    return result;
  };
  optind = 0;  // a fresh scan of a new argument vector
  // Keeps getopt_long from printing errors to stderr itself; they are returned in usageError
  // instead.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, shortOptions.c_str(), options.data(), nullptr);
    if (c == -1) break;
    // optarg is null for an option that takes no value. The view points into argv, so whatever
    // outlives the call is copied into a string below.
    const std::string_view value = optarg ? optarg : "";
    if (c == 1) {
      r.logs.emplace_back(value);
      continue;
    }
    if (c == ':') return fail("option " + optionName(optopt, argv[optind - 1]) + " needs a value");
    if (c == '?') {
      // '?' stands both for an unknown name and for one that begins several, so the ambiguous case
      // is tried first.
      std::string ambiguous = ambiguity(argv[optind - 1]);
      if (!ambiguous.empty()) return fail(std::move(ambiguous));
      return fail("unknown option " + optionName(optopt, argv[optind - 1]));
    }
    const OptionEntry& entry = entryOf(c);
    std::optional<int> choice;
    if (!entry.choices.empty()) {
      choice = choiceOf(entry, value);
      if (!choice) {
        return fail("invalid " + std::string(entry.noun) + " " + quoted(value) + " (" +
                    choiceList(entry.choices) + ")");
      }
    }
    switch (entry.id) {
      case kDirectionOption:
        directions.push_back(*choice);
        break;
      case kCallsOption:
        // The direction is a placeholder here; the loop that builds the series overwrites it.
        calls.push_back({kBothWays, static_cast<CallsignSet>(*choice), {}});
        break;
      case kPrefixOption:
        if (value.empty() || value.size() > kMaxPrefix) {
          return fail("a prefix has 1 to 6 characters: " + quoted(value));
        }
        calls.push_back({kBothWays, CallsignSet::kPrefix, std::string(value)});
        break;
      case kAllOption:
        all = true;
        break;
      case kAxisOption:
        r.axis = static_cast<Axis>(*choice);
        break;
      case kMeanOption:
        r.mean = true;
        break;
      case kTopOption: {
        const std::optional<int> top = parseCount(value, 1, 100000);
        if (!top) return fail("invalid --top " + quoted(value) + " (1 to 100000)");
        r.top = *top;
        break;
      }
      case kFormatOption:
        r.format = static_cast<ReportFormat>(*choice);
        break;
      case kOutputOption:
        if (value.empty()) return fail("an empty output file name");
        r.output = value;
        break;
      case kTitleOption:
        if (value.empty()) return fail("an empty title");
        r.title = value;
        break;
      case kFromOption:
      case kToOption: {
        const std::optional<CalendarDate> date = parseDate(value, today);
        if (!date) {
          return fail("invalid date " + quoted(value) +
                      " (YYYY-MM-DD, today, yesterday or -N days)");
        }
        (entry.id == kFromOption ? r.from : r.to) = date;
        break;
      }
      case kThreadsOption: {
        const std::optional<int> threads = parseCount(value, 1, 1024);
        if (!threads) return fail("invalid thread count " + quoted(value) + " (1 to 1024)");
        r.threads = *threads;
        break;
      }
      case kStoreOption:
        if (value.empty()) return fail("--store: an empty file name");
        r.store = std::string(value);
        break;
      case kHelpOption:
        // Returns at once, so what follows --help is not examined and no log is needed, while an
        // error before it has already been returned. --version works the same way.
        result.help = true;
        return result;
      case kVersionOption:
        result.version = true;
        return result;
    }
  }
  // The scan stops at "--" and leaves optind just after it. The rest are log names even when they
  // begin with a dash.
  for (int i = optind; i < argc; ++i) r.logs.emplace_back(argv[i]);
  // Checked after the scan, so it holds whichever option came first.
  if (all && (!directions.empty() || !calls.empty())) {
    return fail("--all excludes --direction, --calls and --prefix");
  }
  // Has to be set before the defaults are filled in, after which both lists are non-empty whatever
  // was asked.
  r.seriesGiven = all || !directions.empty() || !calls.empty();
  // A page shows the nine series unless others are asked.
  if (all || (!r.seriesGiven && r.format == ReportFormat::kHtml)) {
    directions = {0, 1, 2};
    for (const NamedValue& set : kCallsignSets) {
      calls.push_back({kBothWays, static_cast<CallsignSet>(set.value), {}});
    }
  }
  // 2 is "both" in kDirections. With the default Selection below, a plain command line gives a
  // single series.
  if (directions.empty()) directions.push_back(2);
  if (calls.empty()) calls.push_back({});
  std::vector<std::string> prefixes;
  for (const Selection& s : calls) {
    // Counts different prefixes, not uses of -p: "-p G4 -p G4" is one. The case matters, so G4 and
    // g4 are two.
    if (s.calls == CallsignSet::kPrefix &&
        std::find(prefixes.begin(), prefixes.end(), s.prefix) == prefixes.end()) {
      prefixes.push_back(s.prefix);
    }
  }
  if (prefixes.size() > 4) return fail("at most 4 different prefixes");
  // The outer loop is the direction, so a direction's series stay together: in and both with gb7
  // and g4A give in GB7, in g4A, both GB7, both g4A.
  for (int direction : directions) {
    for (Selection selection : calls) {
      selection.direction = kDirectionOf[direction];
      r.series.push_back({std::string(kDirections[direction].name), selection});
    }
  }
  if (r.series.size() > 64) return fail("at most 64 series");
  // The same day on both sides is allowed and makes a report of one day.
  if (r.from && r.to && dateNumber(*r.from) > dateNumber(*r.to)) {
    return fail("--from is later than --to");
  }
  // A page chooses its own axes, checked where it does.
  if (r.from && r.to && r.format != ReportFormat::kHtml) {
    const std::string refusal = tooManyBins(r.axis, {*r.from, *r.to});
    if (!refusal.empty()) return fail(refusal);
  }
  if (r.logs.empty() && r.store.empty()) return fail("no log file named");
  return result;
}

std::string usageText() {
  std::string text =
      "Usage: braxel [LOGFILE]\n"
      "       braxel report [OPTIONS] LOGFILE...\n"
      "       braxel report --store FILE [OPTIONS] [LOGFILE...]\n"
      "       braxel ingest [--store FILE] [--dry-run] LOGFILE...\n"
      "       braxel store [--store FILE] list|forget|replace|keep-years|backup ...\n"
      "       braxel -h | --help | -V | --version\n"
      "\n"
      "Draws bar graphs of the connections in a packet-radio mailbox log, per hour of\n"
      "the day or per day of the week. Without \"report\" the menu starts, with LOGFILE\n"
      "as the log to examine; its entries may be piped in, one per line.\n"
      "\n"
      "braxel report makes a report on standard output, with no menu, from the logs\n"
#if defined(BRAXEL_HAVE_GZIP)
      "counted together (- is standard input; gzipped logs are read decompressed):\n";
#else
      "counted together (- is standard input):\n";
#endif
  for (const OptionEntry& entry : kOptionTable) {
    std::string line = "  ";
    // Four characters either way, "-d, " or blanks, so the long names line up.
    line += entry.id < 128 ? std::string("-") + static_cast<char>(entry.id) + ", " : "    ";
    line += "--";
    line += entry.name;
    if (!entry.value.empty()) {
      line += " ";
      line += entry.id == kFormatOption ? "FORMAT" : std::string(entry.value);
    }
    // Help starts at column 31, or one blank after an option text too long for that. "  -d,
    // --direction in|out|both" has 29 characters and gets two blanks. The second help lines below
    // use the same 31.
    line.resize(std::max<std::size_t>(line.size() + 1, 31), ' ');
    // Built from kFormats, so the help lists exactly the formats that the parser accepts in this
    // build.
    if (entry.id == kFormatOption) {
      line += choiceList(entry.choices) + " (default text)";
    } else {
      line += entry.help;
    }
    text += line + "\n";
    if (!entry.more.empty()) text += std::string(31, ' ') + std::string(entry.more) + "\n";
  }
  text +=
      "\n"
      "Examples:\n"
      "  braxel report -d in -x days LOG.0\n"
      "  braxel report --all -f csv LOG.0 LOG.1\n"
      "  braxel report -x dates --from -30 -d in -d out LOG.0\n"
      "  braxel report --from yesterday --to yesterday --top 10 LOG.0\n"
      "  braxel report -x week-hours --mean LOG.0\n"
      "  braxel report -f html --title 'GB7XYZ mailbox' -o index.html LOG.0\n"
      "  braxel report -f prom -o /var/lib/prometheus/node-exporter/braxel.prom LOG.0\n"
      "  braxel report --store history.db --all -x months -f html -o index.html LOG.0\n"
      "\n"
      "braxel ingest adds the lines of the logs that the store of history does not hold\n"
      "yet, each line once whatever the rotation (default store:\n"
      "$XDG_DATA_HOME/braxel/history.db); braxel store shows and keeps it.\n";
  return text;
}

}  // namespace braxel
