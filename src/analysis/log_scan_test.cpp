#include "analysis/log_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/selection.h"
#include "support/log_lines.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::logLine;
using testing::MemoryInputFile;

// The hours graph's counts of `log` for the menu's settings of a series, as the graph command
// scans it.
BinCounts hoursOf(const std::string& log, std::string_view selection = "ALL", bool prefix = false,
                  std::string_view code = "CI", bool both = false) {
  Settings settings;
  settings.callsignSelection = selection;
  settings.specifiedCallsign = prefix;
  settings.directionCode = code;
  settings.bothDirections = both;
  const LineClassifier classes({selectionOf(settings)});
  MemoryInputFile file(log);
  return countsOn(scanLog(file, classes, ScanOptions{}), classes, 0, Axis::kHours);
}

TEST(LogScanTest, DirectionFilter) {
  const std::string log = logLine("910312", "10", "G4ABC", "CO") +
                          logLine("910312", "11", "G4ABC", "CO") +
                          logLine("910312", "12", "G4ABC", "CI ") +  // trailing blank
                          logLine("910312", "13", "G4ABC", "CI");
  EXPECT_EQ(hoursOf(log, "ALL", false, "CI").total, 1);
  EXPECT_EQ(hoursOf(log, "ALL", false, "CO").total, 2);
  EXPECT_EQ(hoursOf(log, "ALL", false, "CI", true).total, 3);
}

TEST(LogScanTest, CallsignFilter) {
  const std::string log =
      logLine("910312", "10", "GB7ABC", "CI") + logLine("910312", "10", "G4AXY", "CI") +
      logLine("910312", "10", "g4axy", "CI") + logLine("910312", "10", "G4B", "CI") +
      "910312 10:00 CI\r\n";  // shorter than 18 characters
  const struct {
    const char* selection;
    bool prefix;
    std::int64_t counted;
  } cases[] = {
      {"ALL", false, 5}, {"GB7", false, 1},  {"NON-GB7", false, 4}, {"G4A", true, 1},
      {"GB7", true, 1},  {"G4AXY", true, 1}, {"G4AXYZ", true, 0},   {"g4a", true, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hoursOf(log, c.selection, c.prefix).total, c.counted)
        << c.selection << (c.prefix ? " typed" : "");
  }
}

TEST(LogScanTest, HourField) {
  const struct {
    const char* hour;
    int bin;  // -1: counted in the total only
  } cases[] = {{"07", 7},  {"7:", 7},  {" 7", 7},  {"  ", 0},  {"ab", 0},
               {"23", 23}, {"24", -1}, {"99", -1}, {"-1", -1}, {".5", 0}};
  for (const auto& c : cases) {
    const BinCounts counts =
        hoursOf("910312 " + std::string(c.hour) + ":00:00  G4ABC  Connected CI\r\n");
    EXPECT_EQ(counts.total, 1) << c.hour;
    for (int h = 0; h < 24; ++h) {
      EXPECT_EQ(counts.bins[static_cast<std::size_t>(h)], h == c.bin ? 1 : 0)
          << c.hour << " hour " << h;
    }
    EXPECT_EQ(counts.peak, c.bin >= 0 ? 1 : 0) << c.hour;
  }
}

TEST(LogScanTest, PeakAndBins) {
  std::string log;
  for (int i = 0; i < 5; ++i) log += logLine("910312", "21", "G4ABC", "CI");
  for (int i = 0; i < 3; ++i) log += logLine("910312", "08", "G4ABC", "CI");
  const BinCounts counts = hoursOf(log);
  EXPECT_EQ(counts.total, 8);
  EXPECT_EQ(counts.peak, 5);
  EXPECT_EQ(counts.bins[21], 5);
  EXPECT_EQ(counts.bins[8], 3);
}

TEST(LogScanTest, LongLineCountsByItsRealLastCharacters) {
  const std::string line = "910312 10:00:00  G4ABC  " + std::string(400, '.') + "CO\r\n";
  const BinCounts counts = hoursOf(line, "ALL", false, "CO");
  EXPECT_EQ(counts.total, 1);
  EXPECT_EQ(counts.bins[10], 1);
}

}  // namespace
}  // namespace braxel
