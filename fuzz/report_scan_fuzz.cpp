// The report mode's reading of a log over arbitrary bytes. The first bytes of the input choose
// the block size and the size of the file's reads, the axis, the direction, a date window and
// the number of ranges and of the threads that share them; the rest is the log.
//
// Checked against a plain byte-by-byte model of the line rules (a line ends at CR LF, at CR or
// at LF; Ctrl-Z or the end ends the file; the last line may lack its end):
// - LogReader gives the model's lines (first 255 characters, real last two characters) whatever
//   its block size and however short the file's reads are;
// - the total is the number of the model's lines in the window that pass the direction filter;
// - counting in ranges on several threads gives what one scan gives, part by part: the record
//   (its callsign part too, when kept), the prefixes' records, the tally, the reader's facts;
// - the scan's one pass gives what its line-by-line path gives, part by part, and the pass with
//   wide compares what it gives with plain ones (fuzz/one_pass_check.h).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/log_reader.h"
#include "analysis/log_scan.h"
#include "analysis/range_scan.h"
#include "analysis/record_answers.h"
#include "base/calendar.h"
#include "one_pass_check.h"
#include "support/scripted_platform.h"

namespace {

using braxel::InputFile;
using braxel::LogLine;
using braxel::LogReader;
using braxel::testing::MemoryInputFile;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

struct ModelLine {
  std::string head;
  std::string direction;
};

std::vector<ModelLine> modelLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<ModelLine> lines;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::string line;
    while (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n') line += bytes[i++];
    if (i < bytes.size()) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      ++i;
    }
    lines.push_back({line.substr(0, LogReader::kMaxLine),
                     line.size() < 2 ? line : line.substr(line.size() - 2)});
  }
  return lines;
}

int modelDateKey(std::string_view head) {
  const auto date = braxel::parseLogDate(head.substr(0, std::min<std::size_t>(6, head.size())));
  return date ? date->year * 10000 + date->month * 100 + date->day : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t blockSize = 64 + 64 * (data[0] % 8);
  const std::size_t chunk = 1 + data[1] % 97;
  const bool hours = data[2] & 1;
  const int direction = (data[2] >> 1) % 3;
  const bool window = data[2] & 8;
  const bool wide = data[2] & 16;
  const int ranges = 1 + data[3] % 8;
  const int threads = 1 + (data[3] >> 3) % 4;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 4), size - 4);
  const std::vector<ModelLine> model = modelLines(bytes);

  {
    MemoryInputFile file(std::string(bytes), chunk);
    LogReader reader(file, blockSize, wide, braxel::LineEnds::kAny);
    std::size_t next = 0;
    reader.forEachLine([&](const LogLine& line) {
      check(next < model.size(), "reader has lines beyond the end");
      check(line.head == model[next].head, "line head differs");
      check(line.direction == model[next].direction, "line direction differs");
      ++next;
    });
    check(next == model.size(), "reader ended early");
    check(reader.linesRead() == static_cast<std::int64_t>(model.size()), "line count");
  }

  // The series asked first, then the others the report mode may count beside it.
  const braxel::Direction directions[] = {braxel::kIncoming, braxel::kOutgoing, braxel::kBothWays};
  std::vector<braxel::Selection> selections = {
      {directions[direction], braxel::CallsignSet::kAll, {}},
      {braxel::kBothWays, braxel::CallsignSet::kGb7, {}},
      {braxel::kIncoming, braxel::CallsignSet::kPrefix, "G4"}};
  const braxel::LineClassifier filter(selections);
  braxel::ScanOptions options;
  options.callsigns = !hours;
  options.callsignEntries = hours;
  options.lineEnds = braxel::LineEnds::kAny;
  options.dates.limited = window;
  options.dates.from = 19900101;
  options.dates.to = 20191231;

  MemoryInputFile whole(std::string(bytes), chunk);
  const braxel::ScanResult one = braxel::scanLog(whole, filter, options);
  std::int64_t passing = 0;
  for (const ModelLine& line : model) {
    const int key = modelDateKey(line.head);
    if (window && (key == 0 || key < options.dates.from || key > options.dates.to)) continue;
    const bool in = line.direction == "CI";
    const bool out = line.direction == "CO";
    passing += direction == 0 ? in : direction == 1 ? out : (in || out);
  }
  const std::int64_t total = braxel::countsOn(one.record, {braxel::kindsOf(selections[0])},
                                              braxel::Axis::kHours, options.dates)[0]
                                 .total;
  check(total == passing, "total differs from the model");

  const std::string copy(bytes);
  const braxel::RangeOpener open = [&copy, chunk](std::int64_t offset, std::int64_t length) {
    return std::unique_ptr<InputFile>(std::make_unique<MemoryInputFile>(
        copy.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)), chunk));
  };
  const braxel::ScanResult many = braxel::scanInRanges(static_cast<std::int64_t>(copy.size()),
                                                       ranges, threads, open, filter, options);
  check(many.record == one.record, "ranges: the record");
  check(many.prefixes == one.prefixes, "ranges: the prefixes' records");
  check(many.callsigns.distinct() == one.callsigns.distinct(), "ranges: callsigns");
  check(many.callsigns.top(5) == one.callsigns.top(5), "ranges: busiest callsigns");
  check(many.read == one.read, "ranges: what the reader keeps");
  braxel::fuzz::checkOnePass(bytes, braxel::LineEnds::kAny, blockSize, chunk, options.dates,
                             directions[direction]);
  braxel::fuzz::checkWideAndPlainPasses(bytes, braxel::LineEnds::kAny);
  const std::string lines = braxel::fuzz::logOfLines(bytes);
  braxel::fuzz::checkOnePass(lines, braxel::LineEnds::kAny, blockSize, chunk, options.dates,
                             directions[direction]);
  braxel::fuzz::checkWideAndPlainPasses(lines, braxel::LineEnds::kAny);
  return 0;
}
