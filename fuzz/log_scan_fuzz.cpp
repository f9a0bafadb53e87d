// The log scan over arbitrary file bytes, under every setting. The first bytes of the input
// choose the setting, the block size of the line reader and the size of the file's reads; the
// rest is the log file. The weekday lookups are made in the scan's own thread, through the
// date command on memory files: no thread is started for an input.
//
// Checked against a plain byte-by-byte model of the line rules and of the counting rules:
// - LogReader gives the same lines (first 255 characters, real last two characters) whatever
//   its block size and however short the file's reads are;
// - scanLog, in small blocks and in one, puts every counted line into the bin that the model
//   gives, or into the total only; so total = sum of the bins + counted lines without a bin,
//   peak = the largest bin, no bin is negative, the lines read are the model's, the progress
//   never goes back nor past them, and the covered period comes from the first and the last
//   line; a second days scan starts from the remembered weekday;
// - the scan's one pass gives what its line-by-line path gives, field by field, and the pass
//   with wide compares what it gives with plain ones (fuzz/one_pass_check.h).

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/log_reader.h"
#include "analysis/log_scan.h"
#include "core/fixed_column_format.h"
#include "graph/draw_graph.h"
#include "one_pass_check.h"
#include "platform/errors.h"
#include "support/scripted_platform.h"

namespace {

using braxel::InputFile;
using braxel::LogLine;
using braxel::LogReader;
using braxel::testing::MemoryInputFile;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

struct ModelLine {
  std::string head;
  std::string direction;
};

// The line rules, one byte at a time: a CR ends a line unless a LF stands right before it in
// the line; LFs after the ending CR are skipped; Ctrl-Z or the end ends the file.
std::vector<ModelLine> modelLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<ModelLine> lines;
  std::size_t i = 0;
  bool afterCr = false;
  for (;;) {
    if (afterCr) {
      while (i < bytes.size() && bytes[i] == '\n') ++i;
    }
    if (i >= bytes.size()) break;
    std::string line;
    while (i < bytes.size() && !(bytes[i] == '\r' && !(line.size() > 0 && line.back() == '\n'))) {
      line += bytes[i++];
    }
    afterCr = i < bytes.size();
    if (afterCr) ++i;
    ModelLine model;
    model.head = line.substr(0, LogReader::kMaxLine);
    model.direction = line.size() < 2 ? line : line.substr(line.size() - 2);
    lines.push_back(std::move(model));
  }
  return lines;
}

bool beginsWith(std::string_view field, std::string_view text) {
  return field.size() >= text.size() && field.substr(0, text.size()) == text;
}

// The hour in columns 8-9 by the C library's own number reading, cut to the characters that
// can form an ordinary decimal number; -1 when it lies outside 0 to 23.
int modelHour(std::string_view head) {
  std::string field(head.size() > 7 ? head.substr(7, 2) : std::string_view());
  std::size_t start = 0;
  while (start < field.size() &&
         (field[start] == ' ' || field[start] == '\t' || field[start] == '\n')) {
    ++start;
  }
  field.erase(0, start);
  field = field.substr(0, field.find_first_not_of("0123456789+-.eE"));
  const double value = field.empty() ? 0.0 : std::strtod(field.c_str(), nullptr);
  const double rounded = std::nearbyint(value);
  return rounded >= 0 && rounded <= 23 ? static_cast<int>(rounded) : -1;
}

// The ISO weekday (1 = Monday) of a yymmdd field by std::chrono; 0 when it is no real date.
int modelWeekday(std::string_view head) {
  if (head.size() < 6) return 0;
  for (std::size_t i = 0; i < 6; ++i) {
    if (head[i] < '0' || head[i] > '9') return 0;
  }
  auto pair = [&](std::size_t at) { return (head[at] - '0') * 10 + (head[at + 1] - '0'); };
  const int yy = pair(0);
  using namespace std::chrono;
  const year_month_day date{year{yy >= 80 ? 1900 + yy : 2000 + yy},
                            month{static_cast<unsigned>(pair(2))},
                            day{static_cast<unsigned>(pair(4))}};
  if (!date.ok()) return 0;
  return static_cast<int>(weekday{sys_days{date}}.iso_encoding());
}

struct Setting {
  bool days = false;
  int direction = 0;  // 0 incoming, 1 outgoing, 2 both
  std::string selection = "ALL";
  bool typedPrefix = false;
};

bool modelPasses(const Setting& s, const ModelLine& line) {
  if (s.direction == 2) {
    if (line.direction != "CI" && line.direction != "CO") return false;
  } else if (line.direction != (s.direction == 0 ? "CI" : "CO")) {
    return false;
  }
  const std::string_view callsign =
      line.head.size() > 17 ? std::string_view(line.head).substr(17, 6) : std::string_view();
  if (s.selection == "GB7" && !beginsWith(callsign, "GB7")) return false;
  if (s.selection == "NON-GB7" && beginsWith(callsign, "GB7")) return false;
  if (s.typedPrefix && !beginsWith(callsign, s.selection)) return false;
  return true;
}

std::string modelPeriodDate(std::string_view head) {
  const std::string_view date = head.substr(0, std::min<std::size_t>(6, head.size()));
  auto piece = [&](std::size_t at) {
    return at < date.size() ? date.substr(at, 2) : std::string_view();
  };
  return std::string(piece(4)) + "/" + std::string(piece(2)) + "/" + std::string(piece(0));
}

void checkReader(std::string_view bytes, const std::vector<ModelLine>& model, std::size_t blockSize,
                 std::size_t chunk, bool wideVectors = true) {
  MemoryInputFile file(std::string(bytes), chunk);
  LogReader reader(file, blockSize, wideVectors);
  std::size_t next = 0;
  reader.forEachLine([&](const LogLine& line) {
    check(next < model.size(), "reader has lines beyond the end");
    check(line.head == model[next].head, "line head differs");
    check(line.direction == model[next].direction, "line direction differs");
    ++next;
  });
  check(next == model.size(), "reader ended early");
  check(reader.linesRead() == static_cast<std::int64_t>(model.size()), "reader's line count");
  check(reader.firstLine() == (model.empty() ? "" : model.front().head), "first line differs");
  check(reader.lastLine() == (model.empty() ? "" : model.back().head), "last line differs");
}

// One scan with the weekday lookups made in-line (no thread per input) through the date
// command on memory files; returns the weekday memory it leaves, for the next scan.
braxel::WeekdayMemory checkScan(braxel::testing::TestRig& rig,
                                braxel::DateCommandInterpreter& interpreter, const Setting& s,
                                const std::vector<ModelLine>& model, std::size_t blockSize,
                                const braxel::WeekdayMemory& memory) {
  std::array<std::int64_t, 24> hours{};
  std::array<std::int64_t, 8> days{};
  std::int64_t total = 0;
  std::int64_t withoutBin = 0;
  for (const ModelLine& line : model) {
    if (!modelPasses(s, line)) continue;
    ++total;
    const int bin = s.days ? modelWeekday(line.head) : modelHour(line.head);
    if (s.days ? bin == 0 : bin < 0) {
      ++withoutBin;
    } else if (s.days) {
      ++days[static_cast<std::size_t>(bin)];
    } else {
      ++hours[static_cast<std::size_t>(bin)];
    }
  }

  braxel::DateCommandWeekdays weekdays(rig.files, interpreter);
  braxel::ScanOptions options;
  options.blockSize = blockSize;
  std::int64_t progress = 0;
  options.progress = [&](std::int64_t lines) {
    check(lines >= progress, "the progress went back");
    progress = lines;
  };
  auto file = rig.files.openRead("LOG.0", braxel::kLocLogFile);
  const braxel::Selection selection = braxel::selectionOf(rig.program.settings);
  const braxel::LineClassifier classes({selection});
  braxel::LiveWeekdays found;
  const braxel::ScanResult got =
      s.days ? braxel::scanWithLiveWeekdays(*file, classes, options, weekdays, memory, found, false)
             : braxel::scanLog(*file, classes, options);
  const braxel::BinCounts hourCounts = braxel::graphCounts(got, classes, selection);
  check(hourCounts.total == total, "total differs");
  std::int64_t sum = 0;
  std::int64_t peak = 0;
  if (!s.days) {
    for (std::size_t h = 0; h < 24; ++h) {
      check(hourCounts.bins[h] >= 0, "negative hour bin");
      check(hourCounts.bins[h] == hours[h], "hour bin differs");
      sum += hourCounts.bins[h];
      peak = std::max(peak, hourCounts.bins[h]);
    }
    check(hourCounts.peak == peak, "peak is not the largest bin");
  }
  check(found.dayCounts[0] == 0, "a count at weekday position 0");
  for (std::size_t d = 1; d < 8; ++d) {
    check(found.dayCounts[d] >= 0, "negative weekday bin");
    check(found.dayCounts[d] == days[d], "weekday bin differs");
    sum += found.dayCounts[d];
  }
  check(total == sum + withoutBin, "total is not bins + counted lines without bin");
  const braxel::ReadFacts& read = got.read;
  check(read.linesRead == static_cast<std::int64_t>(model.size()), "lines read");
  check(progress <= read.linesRead, "progress beyond the lines read");
  // The covered period is drawn from the first line's head and the last line's date field.
  check(read.firstLine == (model.empty() ? "" : model.front().head), "first line");
  const std::string lastDate = model.empty() ? "" : model.back().head.substr(0, 6);
  check(read.lastDateField == lastDate, "last line's date field");
  if (!model.empty()) {
    check(braxel::FixedColumnFormat::rearrangeDate(read.firstLine.substr(0, 6), '/') ==
              modelPeriodDate(model.front().head),
          "covered period start");
    check(braxel::FixedColumnFormat::rearrangeDate(read.lastDateField, '/') ==
              modelPeriodDate(model.back().head),
          "covered period end");
  }
  return s.days ? found.memory : memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto mode = static_cast<unsigned char>(input[0]);
  const std::size_t blockSize = 1 + static_cast<unsigned char>(input[1]) % 64;
  const std::size_t chunk = 1 + static_cast<unsigned char>(input[2]);
  input.remove_prefix(3);

  Setting s;
  s.days = mode & 1;
  s.direction = (mode >> 1) % 3;
  switch ((mode >> 3) % 4) {
    case 0:
      s.selection = "ALL";
      break;
    case 1:
      s.selection = "GB7";
      break;
    case 2:
      s.selection = "NON-GB7";
      break;
    default: {
      if (input.empty()) return 0;
      const std::size_t length =
          std::min<std::size_t>(1 + static_cast<unsigned char>(input[0]) % 6, input.size() - 1);
      if (length == 0) return 0;
      s.selection = std::string(input.substr(1, length));
      s.typedPrefix = true;
      input.remove_prefix(1 + length);
    }
  }

  const std::vector<ModelLine> model = modelLines(input);
  checkReader(input, model, blockSize, chunk);
  checkReader(input, model, blockSize, chunk, false);
  const std::size_t wholeInput = std::min(LogReader::kBlockSize, input.size() + 1);
  checkReader(input, model, wholeInput, input.size() + 1);

  braxel::testing::TestRig rig;
  braxel::Settings& settings = rig.program.settings;
  rig.files.files["LOG.0"] = std::string(input);
  settings.directionCode = s.direction == 1 ? "CO" : "CI";
  settings.bothDirections = s.direction == 2;
  settings.callsignSelection = s.selection;
  settings.specifiedCallsign = s.typedPrefix;
  // The memory files straight, not through the rig's fault injection, which costs a count of
  // every call.
  braxel::DateCommandInterpreter interpreter(rig.files, rig.clock);
  const braxel::WeekdayMemory first = checkScan(rig, interpreter, s, model, blockSize, {});
  // Again in one block, as the program reads a log shorter than its blocks; on the days axis the
  // second scan starts from the remembered weekday.
  checkScan(rig, interpreter, s, model, wholeInput, first);
  const braxel::Direction directions[] = {braxel::kIncoming, braxel::kOutgoing, braxel::kBothWays};
  braxel::fuzz::checkOnePass(input, braxel::LineEnds::kCarriageReturn, blockSize, chunk, {},
                             directions[s.direction]);
  braxel::fuzz::checkWideAndPlainPasses(input, braxel::LineEnds::kCarriageReturn);
  const std::string lines = braxel::fuzz::logOfLines(input);
  for (const std::size_t block : {blockSize, LogReader::kBlockSize}) {
    braxel::fuzz::checkOnePass(lines, braxel::LineEnds::kCarriageReturn, block, chunk, {},
                               directions[s.direction]);
  }
  braxel::fuzz::checkWideAndPlainPasses(lines, braxel::LineEnds::kCarriageReturn);
  return 0;
}
