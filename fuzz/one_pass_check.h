// The log scan's one pass (analysis/vector_lines.h) held against the line-by-line path over a
// fuzz target's bytes, shared by the targets that read logs: what scanLog gives with the one
// pass and without it, field by field, from a file read in pieces and from one that lends its
// blocks with misleading bytes after them; and the pass itself with the machine's wide compares
// and with the plain ones, step by step. Raw bytes seldom hold the long runs of mailbox lines
// the pass takes whole, so the bytes are also read as the recipe of a log of such lines.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/log_scan.h"
#include "analysis/vector_lines.h"
#include "support/lending_file.h"
#include "support/scripted_platform.h"

namespace braxel::fuzz {

inline void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "one pass and line by line differ: %s\n", what);
    std::abort();
  }
}

inline void expectSameScan(const ScanResult& a, const ScanResult& b) {
  expect(a.record == b.record, "the count record");
  expect(a.read.linesRead == b.read.linesRead, "lines read");
  expect(a.read.firstLine == b.read.firstLine, "first line");
  expect(a.read.lastDateField == b.read.lastDateField, "last date field");
  expect(a.read.endedAtCtrlZ == b.read.endedAtCtrlZ, "Ctrl-Z");
}

// A log made from `recipe`: its first byte chooses the line ends (all CR LF, all LF, or each
// line's own), then each byte makes a line of one of three codes, whose hour moves on for one
// byte in eight (the date with it after 25 hours, two of them outside 0 to 23) and whose
// callsign is a mailbox's for a byte from 0x80; a byte from 0xF8 puts the 1 to 8 bytes after it
// in the log as they are.
inline std::string logOfLines(std::string_view recipe) {
  std::string log;
  if (recipe.empty()) return log;
  const unsigned ends = static_cast<unsigned char>(recipe[0]) % 3;
  const char* const endings[] = {"\r\n", "\r\n", "\n", "\r"};
  const char* const codes[] = {"CI", "CO", "CI", "CX"};
  int day = 1;
  int hour = 7;
  for (std::size_t i = 1; i < recipe.size(); ++i) {
    const auto b = static_cast<unsigned char>(recipe[i]);
    if (b >= 0xF8) {
      const std::size_t n = b - 0xF7u;
      log.append(recipe.substr(i + 1, n));
      i += n;
      continue;
    }
    if ((b >> 4 & 7) == 7 && ++hour == 25) {
      hour = 0;
      ++day;
    }
    char line[64];
    std::snprintf(line, sizeof line, "9305%02d %02d:12:34  %s  Via node %s%s", day % 100, hour,
                  b & 0x80 ? "GB7ABC" : "G4ABC ", codes[b & 3],
                  ends == 0   ? "\r\n"
                  : ends == 1 ? "\n"
                              : endings[b >> 2 & 3]);
    log += line;
  }
  return log;
}

// scanLog with and without the one pass, for selections without a prefix (the one pass's case),
// with the lines read so far after each block and the last dated runs.
inline void checkOnePass(std::string_view log, LineEnds ends, std::size_t blockSize,
                         std::size_t readSize, const DateWindow& window,
                         const Direction& direction) {
  const LineClassifier classes(
      {{direction, CallsignSet::kAll, {}}, {kBothWays, CallsignSet::kGb7, {}}});
  for (bool lent : {false, true}) {
    if (lent && ends != LineEnds::kAny) break;  // only logs of any line end are lent
    ScanResult results[2];
    std::vector<std::int64_t> progress[2];
    LastDatedRuns lastDated[2];
    for (int onePass = 0; onePass < 2; ++onePass) {
      testing::MemoryInputFile read{std::string(log), readSize};
      testing::LendingFile lending(std::string(log), testing::Slack::kFollowingBytes);
      ScanOptions options;
      options.lineEnds = ends;
      options.blockSize = blockSize;
      options.dates = window;
      options.lastDated = &lastDated[onePass];
      options.onePass = onePass == 1;
      options.progress = [&, onePass](std::int64_t lines) { progress[onePass].push_back(lines); };
      results[onePass] = scanLog(lent ? static_cast<InputFile&>(lending) : read, classes, options);
    }
    expectSameScan(results[1], results[0]);
    expect(progress[1] == progress[0], "progress after each block");
    expect(lastDated[1].runs == lastDated[0].runs && lastDated[1].lastRun == lastDated[0].lastRun &&
               lastDated[1].date == lastDated[0].date,
           "last dated runs");
  }
}

// The pass over the log as one block, with wide compares and with plain ones, driven as the
// scan drives it: a run taken, the line that stops it looked at alone and its start taken as
// the next run's.
inline void checkWideAndPlainPasses(std::string_view log, LineEnds ends) {
  std::string bytes(log);
  for (std::size_t i = 0; i < InputFile::kLendSlack; ++i)
    bytes +=
        "\r\n\x1a"
        "9"[i % 4];
  // Lent bytes are not read past their end where the pass can help it; both ways take the same.
  const bool lent = !log.empty() && log[0] & 1;
  LineRuns wide(BlockText{bytes.data(), 0, log.size(), ends, true, lent});
  LineRuns plain(BlockText{bytes.data(), 0, log.size(), ends, false, !lent});
  RunStart start;
  for (;;) {
    const RunLines a = wide.take(start);
    const RunLines b = plain.take(start);
    expect(a.lines == b.lines && a.incoming == b.incoming && a.outgoing == b.outgoing &&
               a.incomingGb7 == b.incomingGb7 && a.outgoingGb7 == b.outgoingGb7,
           "wide and plain take");
    expect(a.lines == 0 || a.lastStart == b.lastStart, "wide and plain last start");
    expect(wide.position() == plain.position(), "wide and plain position");
    expect(wide.leftToReader() == plain.leftToReader(), "wide and plain leave");
    FoundLine lineA;
    FoundLine lineB;
    const bool foundA = wide.current(lineA);
    expect(foundA == plain.current(lineB), "wide and plain current line");
    if (!foundA) break;
    expect(lineA.stop == lineB.stop && lineA.next == lineB.next, "wide and plain line");
    const std::size_t at = wide.position();
    start = RunStart{};
    if (lineA.stop - at >= 9) {
      start.first = static_cast<unsigned char>(bytes[at]);
      std::memcpy(&start.rest, bytes.data() + at + 1, sizeof start.rest);
    }
    wide.skip(lineA);
    plain.skip(lineB);
  }
}

}  // namespace braxel::fuzz
