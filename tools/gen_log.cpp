// braxel-genlog: writes a synthetic mailbox connection log for tests and benchmarks.
//
// Each line is ended by CR LF and laid out by column:
//   1-6 date yymmdd, 8-15 time hh:mm:ss, 18- the other station's callsign padded to 6,
//   then free text, and the record code as the last two characters (CI, CO, or DI).
// Lines come in date order, times increasing within a day. The output depends only on the
// options, so a seed always gives the same log; a log made without --callsigns is the same,
// byte for byte, as the generator has always made it.

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

constexpr char kUsage[] =
    "usage: braxel-genlog [--lines N] [--per-day N] [--callsigns N] [--seed S]"
    " [--start yymmdd] [--output FILE]\n"
    "  --lines N       total number of lines (default 10000)\n"
    "  --per-day N     average lines per day, connections and disconnections\n"
    "                  (default 1400, at most 1000000)\n"
    "  --callsigns N   N distinct callsigns (2 to 500000), the only ones in the log,\n"
    "                  each on one line at least when --lines is N or more\n"
    "                  (default: 40 mailboxes and 2,500 users drawn at random, a few\n"
    "                  twice, and now and then a user's second station, G4ABC-1)\n"
    "  --seed S        random seed (default 1)\n"
    "  --start yymmdd  date of the first line (default 900101)\n"
    "  --output FILE   write to FILE instead of standard output\n";

// xoshiro256** seeded through splitmix64.
class Rng {
 public:
  // Spreads the seed over four state words. The generator would stay at zero for ever from an
  // all-zero state; the mixing maps different inputs to different words, so even seed 0 cannot
  // give that.
  explicit Rng(uint64_t seed) {
    for (auto& word : state_) {
      seed += 0x9e3779b97f4a7c15ULL;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      word = z ^ (z >> 31);
    }
  }

  uint64_t Next() {
    // The result is taken from the state before it is stepped.
    const uint64_t result = Rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = Rotl(state_[3], 45);
    return result;
  }

  // Uniform in [0, n), n > 0.
  uint32_t Below(uint32_t n) {
    // Scales the upper 32 bits instead of taking a remainder: with n = 100, a draw of 2^31 gives
    // 50. The result stays below n because the draw is below 2^32.
    return static_cast<uint32_t>(((Next() >> 32) * static_cast<uint64_t>(n)) >> 32);
  }

  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  // k must be 1 to 63, since a shift by 64 is undefined.
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::array<uint64_t, 4> state_;
};

// Days since 1970-01-01 for a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the year's end. So 1990-01-01 is worked out in year 1989 as day 306 counted from 1 March, and
  // the result is 7305.
  y -= m <= 2;
  // Division rounds towards zero, so negative years are shifted first to get the floor.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Date {
  int year;
  unsigned month;
  unsigned day;
};

// The inverse of DaysFromCivil: 7305 gives back 1990, 1, 1.
Date CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a leap year does not spill
  // into the next one.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March = 0, so for day 306 of the year mp is 10, which becomes January below.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February get back the year that DaysFromCivil took off.
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

// Monday = 0 ... Sunday = 6.
int WeekdayFromDays(int64_t z) { return static_cast<int>(((z % 7) + 7 + 3) % 7); }

// The whole text must be a number: an empty text, a sign, trailing characters or a value too large
// for 64 bits is refused. `value` may already have changed when this returns false, as with "12x".
bool ParseU64(std::string_view text, uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && !text.empty();
}

// Parses yymmdd (80-99 = 19xx, 00-79 = 20xx) into days since 1970-01-01.
bool ParseStart(std::string_view text, int64_t& days) {
  if (text.size() != 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  auto two = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  const int yy = two(0);
  const unsigned mm = static_cast<unsigned>(two(2));
  const unsigned dd = static_cast<unsigned>(two(4));
  const int year = yy >= 80 ? 1900 + yy : 2000 + yy;
  if (mm < 1 || mm > 12 || dd < 1 || dd > 31) return false;
  days = DaysFromCivil(year, mm, dd);
  // An impossible day rolls over into the next month, so the way back shows it: 910229 comes back
  // as 1 March.
  const Date back = CivilFromDays(days);
  return back.month == mm && back.day == dd;  // rejects 31 April, 29 February 1991, ...
}

// Relative activity per hour of the day. Users call in mostly in the evening; mailboxes
// forward to each other mostly at night and at lunchtime.
constexpr std::array<double, 24> kUserHours = {3.0, 2.0, 1.2,  0.8,  0.6,  0.6,  1.0, 2.5,
                                               4.0, 4.5, 4.5,  5.0,  6.0,  5.5,  5.0, 5.5,
                                               6.5, 8.0, 10.0, 12.0, 13.0, 12.0, 9.0, 5.5};
constexpr std::array<double, 24> kForwardHours = {5.0, 6.0, 8.0, 9.0, 7.0, 4.0, 3.0, 2.5,
                                                  2.0, 2.0, 2.5, 3.0, 4.5, 4.5, 3.0, 2.5,
                                                  2.5, 2.5, 3.0, 3.5, 4.0, 4.0, 4.0, 4.5};
// Relative activity per weekday, Monday first: busier at the weekend.
constexpr std::array<double, 7> kWeekdays = {0.92, 0.90, 0.93, 0.95, 0.98, 1.17, 1.15};

// Lookup table turning a uniform index into an hour drawn from a profile.
class HourTable {
 public:
  // Gives an hour a run of slots in proportion to its weight, so a draw costs one lookup. The
  // weights need no particular sum. For kUserHours they add up to 127.7, so hour 0 with weight 3
  // gets 3 / 127.7 * 4096, rounded to 96 slots.
  explicit HourTable(const std::array<double, 24>& weights) {
    double total = 0;
    for (double w : weights) total += w;
    double cumulative = 0;
    size_t slot = 0;
    for (int hour = 0; hour < 24; ++hour) {
      cumulative += weights[hour];
      // Rounds the running total rather than the single share, so rounding errors do not add up
      // over the day.
      const auto end = static_cast<size_t>(cumulative / total * kSize + 0.5);
      for (; slot < end && slot < kSize; ++slot) table_[slot] = static_cast<uint8_t>(hour);
    }
    // A slot left over by rounding would otherwise read as hour 0, because the table starts
    // zeroed.
    for (; slot < kSize; ++slot) table_[slot] = 23;
  }
  int Draw(Rng& rng) const { return table_[rng.Below(kSize)]; }

 private:
  static constexpr size_t kSize = 4096;
  std::array<uint8_t, kSize> table_{};
};

char Letter(Rng& rng) { return static_cast<char>('A' + rng.Below(26)); }
// `limit` itself is left out: 9 gives the digits 0 to 8.
char Digit(Rng& rng, int limit) { return static_cast<char>('0' + rng.Below(limit)); }

std::vector<std::string> MakeMailboxes(Rng& rng, size_t count) {
  std::vector<std::string> calls;
  // Repeats until there are `count` different calls. Three letters allow 17,576, so a larger count
  // would never finish.
  while (calls.size() < count) {
    // A braced list is evaluated from left to right, which fixes the order of the draws; plain
    // function arguments would not promise that.
    std::string call = {'G', 'B', '7', Letter(rng), Letter(rng), Letter(rng)};
    if (std::find(calls.begin(), calls.end(), call) == calls.end()) calls.push_back(call);
  }
  return calls;
}

// `kind` picks a form of callsign by running percentages: below 30 is 30 %, 30 to 37 is 8 %, and
// so on. The longest forms have 6 characters, the width of the callsign column. Calls are not
// checked for duplicates.
std::string MakeAmateurCall(Rng& rng) {
  const uint32_t kind = rng.Below(100);
  std::string call;
  if (kind < 30) {  // G4ABC
    call = {'G', Digit(rng, 9), Letter(rng), Letter(rng), Letter(rng)};
  } else if (kind < 38) {  // G8AB
    call = {'G', Digit(rng, 9), Letter(rng), Letter(rng)};
  } else if (kind < 53) {  // M0XYZ, M1XYZ, M3XYZ
    static constexpr char kDigits[] = "0135";
    call = {'M', kDigits[rng.Below(4)], Letter(rng), Letter(rng), Letter(rng)};
  } else if (kind < 65) {  // 2E0ABC, 2E1AB
    call = rng.Below(2) ? std::string{'2', 'E', '0', Letter(rng), Letter(rng), Letter(rng)}
                        : std::string{'2', 'E', '1', Letter(rng), Letter(rng)};
  } else if (kind < 85) {  // GW4ABC, GM3XYZ, GI0ABC, ...
    static constexpr char kRegions[] = "WMIDJU";
    call = {'G', kRegions[rng.Below(6)], Digit(rng, 9), Letter(rng), Letter(rng), Letter(rng)};
  } else if (kind < 89) {  // other GB prefixes: repeaters and special events, never GB7
    call = {'G', 'B', rng.Below(2) ? '3' : '2', Letter(rng), Letter(rng)};
    if (rng.Below(2)) call += Letter(rng);
  } else {  // visitors from abroad
    static constexpr const char* kPrefixes[] = {"PA3", "DL1", "F6", "ON4", "EI7", "OZ1"};
    call = kPrefixes[rng.Below(6)];
    call += {Letter(rng), Letter(rng), Letter(rng)};
  }
  return call;
}

// The stations of a log: the mailboxes, the users, and how many of them must each appear once.
struct Stations {
  std::vector<std::string> mailboxes;
  std::vector<std::string> users;
  uint64_t distinct = 0;  // 0: none must; otherwise mailboxes and users are this many, all apart
};

// The pool the generator has always drawn: 40 mailboxes and 2,500 users, who may repeat.
Stations DefaultStations(Rng& rng) {
  Stations stations;
  stations.mailboxes = MakeMailboxes(rng, 40);
  stations.users.resize(2500);
  for (auto& call : stations.users) call = MakeAmateurCall(rng);
  return stations;
}

// `count` stations, no two alike: a fiftieth of them mailboxes (1 to 40), the rest users.
// REQUIRES: 2 <= count <= 500000, well inside the room that MakeAmateurCall's patterns leave.
Stations DistinctStations(Rng& rng, uint64_t count) {
  Stations stations;
  stations.distinct = count;
  stations.mailboxes = MakeMailboxes(rng, std::clamp<uint64_t>(count / 50, 1, 40));
  const size_t users = count - stations.mailboxes.size();
  std::unordered_set<std::string> seen;
  seen.reserve(users);
  while (stations.users.size() < users) {
    std::string call = MakeAmateurCall(rng);
    if (seen.insert(call).second) stations.users.push_back(std::move(call));
  }
  return stations;
}

// Free text between the callsign and the record code: short, as a mailbox writes it, so that a
// line is 38 to 40 characters long on average (1,000,000 lines make about 38 MB).
constexpr std::array<std::string_view, 4> kUserIn = {"Connected", "User login", "Via node",
                                                     "New user"};
constexpr std::array<std::string_view, 3> kForwardIn = {"Fwd in", "Reverse fwd", "Bulletins"};
constexpr std::array<std::string_view, 3> kForwardOut = {"Fwd out", "Fwd via node", "Poll"};
constexpr std::array<std::string_view, 2> kUserOut = {"Mail out", "Callback"};
constexpr std::array<std::string_view, 3> kDisconnect = {"Disc", "Link fail", "Timeout"};

// Collects lines in one buffer to save calls to fwrite. For each line call Reserve, write at the
// pointer, then Commit the length really used; the next Reserve may flush and hand out the same
// space again. The destructor flushes too, but an error there can no longer be asked for.
class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) { buffer_.resize(kCapacity); }
  ~Writer() { Flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Room for one more line; lines are far shorter than this.
  char* Reserve() {
    if (used_ + kMaxLine > buffer_.size()) Flush();
    return buffer_.data() + used_;
  }
  void Commit(size_t length) { used_ += length; }

  void Flush() {
    // A failed block is dropped and the failure stays set, so generating goes on and the caller
    // finds out through Failed().
    if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, out_) != used_) failed_ = true;
    used_ = 0;
  }
  bool Failed() const { return failed_; }

 private:
  static constexpr size_t kCapacity = 1 << 20;
  // The longest line laid out in main is 46 bytes with its CR LF; longer texts must keep within
  // this limit, as nothing checks it while writing.
  static constexpr size_t kMaxLine = 256;
  std::FILE* out_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

// `value` must be below 100, or the first character is no longer a digit.
char* PutTwo(char* p, unsigned value) {
  *p++ = static_cast<char>('0' + value / 10);
  *p++ = static_cast<char>('0' + value % 10);
  return p;
}

// Returns the place after the text, so calls can be chained; no NUL is added.
char* PutText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

template <size_t N>
std::string_view Pick(Rng& rng, const std::array<std::string_view, N>& texts) {
  return texts[rng.Below(N)];
}

struct Options {
  uint64_t lines = 10000;
  uint64_t per_day = 1400;
  uint64_t callsigns = 0;  // 0: the default stations
  uint64_t seed = 1;
  int64_t start = DaysFromCivil(1990, 1, 1);
  const char* output = nullptr;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "braxel-genlog: %s needs a value\n", argv[i]);
      return false;
    }
    const std::string_view value = argv[++i];
    bool ok = true;
    if (arg == "--lines") {
      ok = ParseU64(value, options.lines);
    } else if (arg == "--per-day") {
      ok = ParseU64(value, options.per_day) && options.per_day > 0 && options.per_day <= 1000000;
    } else if (arg == "--callsigns") {
      ok = ParseU64(value, options.callsigns) && options.callsigns >= 2 &&
           options.callsigns <= 500000;
    } else if (arg == "--seed") {
      ok = ParseU64(value, options.seed);
    } else if (arg == "--start") {
      ok = ParseStart(value, options.start);
    } else if (arg == "--output") {
      options.output = argv[i];
    } else {
      std::fprintf(stderr, "braxel-genlog: unknown option %s\n%s", argv[i - 1], kUsage);
      return false;
    }
    if (!ok) {
      std::fprintf(stderr, "braxel-genlog: bad value for %s: %s\n", argv[i - 1], argv[i]);
      return false;
    }
  }
  return true;
}

struct Event {
  uint32_t second;  // of the day
  uint32_t kind;    // 0 user, 1 mailbox
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;

  std::FILE* out = stdout;
  if (options.output != nullptr) {
    out = std::fopen(options.output, "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "braxel-genlog: cannot write %s: %s\n", options.output,
                   std::strerror(errno));
      return 1;
    }
  }

  Rng rng(options.seed);
  const Stations stations =
      options.callsigns == 0 ? DefaultStations(rng) : DistinctStations(rng, options.callsigns);
  const std::vector<std::string>& mailboxes = stations.mailboxes;
  const std::vector<std::string>& users = stations.users;
  const HourTable user_hours(kUserHours);
  const HourTable forward_hours(kForwardHours);
  double weekday_sum = 0;
  for (double w : kWeekdays) weekday_sum += w;

  const int64_t last_day = DaysFromCivil(2079, 12, 31);  // two-digit years end here
  Writer writer(out);
  std::vector<Event> events;
  uint64_t remaining = options.lines;
  // With distinct stations, `distinct` lines spread evenly over the log (a step of an error
  // accumulator, as a line is drawn) name the next station in turn, so that each appears.
  uint64_t spread = 0;
  size_t nextInTurn = 0;
  int status = 0;
  for (int64_t day = options.start; remaining > 0; ++day) {
    if (day > last_day) {
      std::fputs("braxel-genlog: the log would run past 31 December 2079\n", stderr);
      status = 1;
      break;
    }
    const double factor = kWeekdays[WeekdayFromDays(day)] * 7 / weekday_sum;
    const double wanted = static_cast<double>(options.per_day) * factor * (0.7 + 0.6 * rng.Unit());
    const uint64_t count = std::min<uint64_t>(remaining, std::max<uint64_t>(1, wanted + 0.5));
    remaining -= count;

    events.resize(count);
    for (auto& event : events) {
      // About a third of all lines are other mailboxes forwarding.
      event.kind = rng.Below(100) < 34 ? 1 : 0;
      const int hour = (event.kind ? forward_hours : user_hours).Draw(rng);
      event.second = static_cast<uint32_t>(hour) * 3600 + rng.Below(3600);
    }
    std::sort(events.begin(), events.end(),
              [](const Event& a, const Event& b) { return a.second < b.second; });

    const Date date = CivilFromDays(day);
    char stamp[7];
    PutTwo(PutTwo(PutTwo(stamp, static_cast<unsigned>(date.year % 100)), date.month), date.day);
    for (const Event& event : events) {
      char* const begin = writer.Reserve();
      char* p = PutText(begin, std::string_view(stamp, 6));
      *p++ = ' ';
      p = PutTwo(p, event.second / 3600);
      *p++ = ':';
      p = PutTwo(p, event.second / 60 % 60);
      *p++ = ':';
      p = PutTwo(p, event.second % 60);
      *p++ = ' ';
      *p++ = ' ';

      // Popular stations call far more often than the rest.
      const double skew = rng.Unit();
      const std::string* call =
          event.kind ? &mailboxes[static_cast<size_t>(skew * skew * mailboxes.size())]
                     : &users[static_cast<size_t>(skew * skew * skew * users.size())];
      if (stations.distinct != 0) {
        bool inTurn = true;
        if (stations.distinct < options.lines) {
          spread += stations.distinct;
          inTurn = spread >= options.lines;
          if (inTurn) spread -= options.lines;
        }
        if (inTurn && nextInTurn < stations.distinct) {
          call = nextInTurn < mailboxes.size() ? &mailboxes[nextInTurn]
                                               : &users[nextInTurn - mailboxes.size()];
          ++nextInTurn;
        }
      }
      p = PutText(p, *call);
      // A second station of the same operator, G4ABC-1, but not among distinct stations, whose
      // callsigns are the only ones.
      if (stations.distinct == 0 && rng.Below(20) == 0) {
        *p++ = '-';
        *p++ = static_cast<char>('1' + rng.Below(9));
      }
      for (size_t width = p - begin; width < 17 + 6; ++width) *p++ = ' ';
      *p++ = ' ';

      const uint32_t roll = rng.Below(100);
      std::string_view text;
      std::string_view code;
      if (roll < 4) {
        text = Pick(rng, kDisconnect);
        code = "DI";
      } else if (event.kind) {
        const bool out_going = roll < 52;
        text = out_going ? Pick(rng, kForwardOut) : Pick(rng, kForwardIn);
        code = out_going ? "CO" : "CI";
      } else {
        const bool out_going = roll < 12;
        text = out_going ? Pick(rng, kUserOut) : Pick(rng, kUserIn);
        code = out_going ? "CO" : "CI";
      }
      p = PutText(p, text);
      if (rng.Below(3) == 0) {
        p = PutText(p, " p");
        *p++ = static_cast<char>('1' + rng.Below(4));
      }
      *p++ = ' ';
      p = PutText(p, code);
      *p++ = '\r';
      *p++ = '\n';
      writer.Commit(static_cast<size_t>(p - begin));
    }
  }

  writer.Flush();
  if (writer.Failed() || std::fflush(out) != 0) {
    std::fprintf(stderr, "braxel-genlog: write error: %s\n", std::strerror(errno));
    status = 1;
  }
  if (options.output != nullptr && std::fclose(out) != 0) status = 1;
  return status;
}
