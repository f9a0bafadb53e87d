// The line parser against the log scan's inline path, over arbitrary bytes. The first bytes of
// the input choose the series (and so the classifier's kind: direction alone, GB7 as well, or
// prefixes as well), the line ends, a date window, the reader's block size and the size of the
// file's reads; the rest is the log.
//
// Checked:
// - parseLogLine, on a copy of each line in memory of the line's exact size (a read past the line
//   is an AddressSanitizer report), gives what a plain model of the columns gives: the date field
//   and its date by std::chrono, the time of day, the hour by strtod, the direction, the callsign
//   field; a line's head and ending give what the whole line gives;
// - the classifier's inline path gives each line, as the reader hands it over and as a line of
//   a block, the class that its parsed direction and callsign make;
// - scanLog counts each line where its parsed fields put it: in the record, per date its lines
//   and per hour slot and kind its connections, and its callsign entries; in the prefixes'
//   records, those of each prefix; in the tally, the callsigns of the lines counted in the
//   window; and the first line and the last date field.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/log_reader.h"
#include "analysis/log_scan.h"
#include "core/log_line.h"
#include "support/scripted_platform.h"

namespace {

using braxel::LineDirection;
using braxel::LogLine;
using braxel::LogLineFields;
using braxel::LogReader;
using braxel::testing::MemoryInputFile;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Bytes on the heap of exactly their size, so that a read past them is caught.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view bytes) : bytes_(new char[bytes.size()]), size_(bytes.size()) {
    if (size_ != 0) std::memcpy(bytes_.get(), bytes.data(), size_);
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

std::string_view cut(std::string_view line, std::size_t column, std::size_t width) {
  return line.size() > column ? line.substr(column, width) : std::string_view();
}

bool beginsWith(std::string_view field, std::string_view text) {
  return field.size() >= text.size() && field.substr(0, text.size()) == text;
}

// A yymmdd field by std::chrono: 80-99 are 19xx.
std::optional<std::chrono::year_month_day> modelDate(std::string_view field) {
  if (field.size() != 6) return std::nullopt;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  auto pair = [&](std::size_t at) { return (field[at] - '0') * 10 + (field[at + 1] - '0'); };
  using namespace std::chrono;
  const year_month_day date{year{pair(0) >= 80 ? 1900 + pair(0) : 2000 + pair(0)},
                            month{static_cast<unsigned>(pair(2))},
                            day{static_cast<unsigned>(pair(4))}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// Columns 8-9 by the C library's number reading, cut to the characters that can form an
// ordinary decimal number, rounded to the nearest, halves to even.
int modelHour(std::string_view line) {
  std::string field(cut(line, 7, 2));
  field.erase(0, field.find_first_not_of(" \t\n"));
  field = field.substr(0, field.find_first_not_of("0123456789+-.eE"));
  const double value = field.empty() ? 0.0 : std::strtod(field.c_str(), nullptr);
  return static_cast<int>(std::nearbyint(value));
}

void checkFields(const LogLineFields& got, std::string_view head, std::string_view ending) {
  check(got.dateField == cut(head, 0, 6), "date field");
  const auto date = modelDate(got.dateField);
  check(got.date.has_value() == date.has_value(), "a valid date or not");
  if (date) {
    check(got.date->year == static_cast<int>(date->year()) &&
              got.date->month == static_cast<int>(static_cast<unsigned>(date->month())) &&
              got.date->day == static_cast<int>(static_cast<unsigned>(date->day())),
          "date");
  }
  check(got.timeOfDay == cut(head, 7, 8), "time of day");
  check(got.hour == modelHour(head), "hour");
  const std::string_view code = ending.substr(ending.size() < 2 ? 0 : ending.size() - 2);
  const LineDirection direction = code == "CI"   ? LineDirection::kIncoming
                                  : code == "CO" ? LineDirection::kOutgoing
                                                 : LineDirection::kNone;
  check(got.direction == direction, "direction");
  check(got.callsign == cut(head, 17, 6), "callsign field");
}

bool sameFields(const LogLineFields& a, const LogLineFields& b) {
  return a.dateField == b.dateField && a.date == b.date && a.timeOfDay == b.timeOfDay &&
         a.hour == b.hour && a.direction == b.direction && a.callsign == b.callsign;
}

// The series of each kind of classifier; the first one's direction comes from the input.
std::vector<braxel::Selection> selectionsOf(int kind, int direction, std::string_view prefixes) {
  const braxel::Direction directions[] = {braxel::kIncoming, braxel::kOutgoing, braxel::kBothWays};
  std::vector<braxel::Selection> s = {{directions[direction], braxel::CallsignSet::kAll, {}}};
  if (kind >= 1) {
    s.push_back({braxel::kIncoming, braxel::CallsignSet::kGb7, {}});
    s.push_back({braxel::kOutgoing, braxel::CallsignSet::kNonGb7, {}});
  }
  if (kind >= 2) {
    s.push_back(
        {braxel::kBothWays, braxel::CallsignSet::kPrefix, std::string(prefixes.substr(0, 1))});
    s.push_back({braxel::kIncoming, braxel::CallsignSet::kPrefix, std::string(prefixes.substr(1))});
  }
  return s;
}

// The class the classifier gives a line of these fields: its kind (bit 0 outgoing, bit 1 GB7),
// then a bit for each distinct prefix; `none` for a line of no connection.
int modelClass(const LogLineFields& f, int kind, std::string_view prefixes, int none) {
  if (f.direction == LineDirection::kNone) return none;
  int c = braxel::kindOf(f.direction == LineDirection::kOutgoing, beginsWith(f.callsign, "GB7"));
  if (kind >= 2) {
    const std::string_view first = prefixes.substr(0, 1);
    const std::string_view second = prefixes.substr(1);
    c |= beginsWith(f.callsign, first) << 2;
    if (second != first) c |= beginsWith(f.callsign, second) << 3;
  }
  return c;
}

// The class by the inline path the scan takes for this classifier.
template <typename Line>
int fastClass(const braxel::LineClassifier& classes, const Line& line) {
  const int none = classes.classCount();
  if (classes.prefixes().empty()) return classes.classOf<false>(line, none);
  return classes.classOf<true>(line, none);
}

int keyOf(const std::optional<braxel::CalendarDate>& date) {
  return date ? braxel::dateKey(*date) : 0;
}

// What a record should hold of one date, from the parsed fields alone.
struct ModelDay {
  std::int64_t linesRead = 0;
  std::int64_t cells[braxel::kHourSlots][braxel::kKinds] = {};
};

// What the scan should have counted.
struct Expected {
  std::map<int, ModelDay> days;
  std::vector<std::map<int, ModelDay>> prefixDays;
  // Per date, per (callsign field, slot): the lines.
  std::map<int, std::map<std::pair<std::string, int>, std::int64_t>> entries;
  std::map<std::string, std::int64_t> callsigns;
};

void checkDays(const braxel::CountRecord& got, const std::map<int, ModelDay>& want,
               const char* what) {
  check(got.days().size() == want.size(), what);
  auto at = want.begin();
  for (const braxel::CountRecord::Day& day : got.days()) {
    check(day.date == at->first && day.counts.linesRead() == at->second.linesRead, what);
    for (int slot = 0; slot < braxel::kHourSlots; ++slot) {
      for (int k = 0; k < braxel::kKinds; ++k) {
        check(day.counts.lines(slot, k) == at->second.cells[slot][k], what);
      }
    }
    ++at;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const int kind = data[0] % 3;
  const int direction = (data[0] >> 2) % 3;
  const auto lineEnds = data[0] & 16 ? braxel::LineEnds::kAny : braxel::LineEnds::kCarriageReturn;
  const bool window = data[0] & 32;
  const std::size_t blockSize = 1 + data[1] % 300;
  const std::size_t chunk = 1 + data[2] % 97;
  // Two prefixes of one and of one or two characters, from the callsigns' first characters.
  const char letters[] = "G4B7M0";
  const std::string prefixes = {letters[data[3] % 6], letters[(data[3] >> 3) % 6],
                                letters[data[4] % 6]};
  const std::string_view prefixPair = std::string_view(prefixes).substr(0, 2 + (data[4] >> 7));
  const std::string bytes(reinterpret_cast<const char*>(data + 5), size - 5);

  const braxel::LineClassifier classes(selectionsOf(kind, direction, prefixPair));
  const int n = classes.classCount();
  braxel::DateWindow dates;
  dates.limited = window;
  dates.from = 19950101;
  dates.to = 20101231;

  Expected want;
  want.prefixDays.resize(classes.prefixes().size());
  std::string firstHead, lastHead;
  std::int64_t lines = 0;
  {
    MemoryInputFile file(bytes, chunk);
    LogReader reader(file, blockSize, true, lineEnds);
    reader.forEachLine([&](const LogLine& line) {
      const ExactCopy head(line.head), ending(line.direction);
      const LogLineFields f = braxel::parseLogLine(head.view(), ending.view());
      checkFields(f, head.view(), ending.view());
      if (line.head.size() < LogReader::kMaxLine) {  // the head is the whole line
        check(line.direction == line.head.substr(line.head.size() < 2 ? 0 : line.head.size() - 2),
              "the ending of a short line is its last two characters");
        check(sameFields(braxel::parseLogLine(head.view()), f), "whole line and head differ");
        const braxel::BlockLine whole{head.view().data(), head.view().size()};
        check(fastClass(classes, whole) == modelClass(f, kind, prefixPair, n),
              "class of a block's line");
      }
      const int c = fastClass(classes, LogLine{head.view(), ending.view()});
      check(c == modelClass(f, kind, prefixPair, n), "class of a line");
      check(classes.classOf<false>(LogLine{head.view(), ending.view()}, n) ==
                (c == n ? n : (c & (braxel::kKinds - 1))),
            "class by the kind alone");

      if (lines++ == 0) firstHead = line.head;
      lastHead = line.head;
      const int key = keyOf(f.date);
      ModelDay& day = want.days[key];
      ++day.linesRead;
      if (c == n) return;
      const int slot = braxel::hourSlotOf(f.hour);
      const int k = c & (braxel::kKinds - 1);
      ++day.cells[slot][k];
      for (std::size_t p = 0; p < want.prefixDays.size(); ++p) {
        if (!beginsWith(f.callsign, classes.prefixes()[p])) continue;
        ModelDay& prefixDay = want.prefixDays[p][key];
        ++prefixDay.linesRead;
        ++prefixDay.cells[slot][k];
      }
      ++want.entries[key][{std::string(f.callsign),
                           slot * 2 + (f.direction == LineDirection::kOutgoing)}];
      if (window && (key == 0 || key < dates.from || key > dates.to)) return;
      if (classes.anyClass() >> c & 1) {
        std::string callsign(f.callsign);
        callsign.resize(6, ' ');
        callsign.erase(callsign.find_last_not_of(' ') + 1);
        ++want.callsigns[callsign];
      }
    });
    check(reader.linesRead() == lines, "lines read");
  }

  braxel::ScanOptions options;
  options.lineEnds = lineEnds;
  options.blockSize = blockSize;
  options.callsignEntries = true;
  MemoryInputFile file(bytes, chunk);
  const braxel::ScanResult got = braxel::scanLog(file, classes, options);
  checkDays(got.record, want.days, "scan: the record's days");
  for (std::size_t p = 0; p < want.prefixDays.size(); ++p) {
    checkDays(got.prefixes[p], want.prefixDays[p], "scan: a prefix's days");
  }
  check(got.record.callsigns() == braxel::CountRecord::Callsigns::kComplete,
        "scan: the callsign part whole");
  check(got.record.callsignDays().size() == want.entries.size(), "scan: callsign dates");
  auto wantEntries = want.entries.begin();
  for (const braxel::CountRecord::CallsignDay& day : got.record.callsignDays()) {
    check(day.date == wantEntries->first, "scan: a callsign date");
    std::map<std::pair<std::string, int>, std::int64_t> entries;
    for (const braxel::CallsignEntry& e : day.entries) {
      entries[{e.field(), static_cast<int>(e.key & braxel::CallsignEntry::kSlotMask)}] += e.lines;
    }
    check(entries == wantEntries->second, "scan: the callsign entries of a date");
    ++wantEntries;
  }
  check(got.read.linesRead == lines, "scan: lines read");
  check(got.read.firstLine == firstHead, "scan: first line");
  check(got.read.lastDateField == braxel::parseLogLine(lastHead).dateField,
        "scan: last date field");

  // The tally of the callsigns counted in the window, in a scan of its own.
  options.callsignEntries = false;
  options.callsigns = true;
  options.dates = dates;
  MemoryInputFile again(bytes, chunk);
  const braxel::ScanResult tallied = braxel::scanLog(again, classes, options);
  check(tallied.record.days() == got.record.days(), "tally scan: the same record");
  std::vector<std::pair<std::string, std::int64_t>> busiest(want.callsigns.begin(),
                                                            want.callsigns.end());
  std::stable_sort(busiest.begin(), busiest.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  check(tallied.callsigns.distinct() == busiest.size(), "scan: distinct callsigns");
  check(tallied.callsigns.top(busiest.size()) == busiest, "scan: callsigns");
  return 0;
}
