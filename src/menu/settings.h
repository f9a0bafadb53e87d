#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace braxel {

inline constexpr std::string_view kHoursAxis = "hours of the day.";
inline constexpr std::string_view kDaysAxis = "days of the week.";

// The seven day names and the four destination texts, in this order, in one list.
inline constexpr std::array<std::string_view, 11> kTableTexts = {
    "Mon",
    "Tue",
    "Wed",
    "Thu",
    "Fri",
    "Sat",
    "Sun",
    "the screen only.",
    "printer LPT1:",
    "a new BRAXEL.DAT file.",
    "an appended BRAXEL.DAT file."};

// Index 1 = Monday ... 7 = Sunday; index 0 is empty.
inline constexpr std::array<std::string_view, 8> dayNames = {
    "",           kTableTexts[0], kTableTexts[1], kTableTexts[2],
    kTableTexts[3], kTableTexts[4], kTableTexts[5], kTableTexts[6]};

// Index 1 to 4, as `destinationIndex`; index 0 is empty.
inline constexpr std::array<std::string_view, 5> destinationTexts = {
    "", kTableTexts[7], kTableTexts[8], kTableTexts[9], kTableTexts[10]};

inline constexpr int kScreenOnly = 1;
inline constexpr int kPrinter = 2;
inline constexpr int kNewReportFile = 3;
inline constexpr int kAppendedReportFile = 4;

struct Settings {
  std::string version;
  std::string logFilePath;
  std::string reportFileName;
  std::string callsignSelection;
  bool specifiedCallsign = false;
  std::string xAxisLabel;
  int destinationIndex = 0;
  std::string directionCode;
  std::string directionLabel;
  bool bothDirections = false;
  bool automaticMode = false;
};

// The figures of the graph being made. Counters are 64-bit, so logs of any size count right.
struct ConnectionCounts {
  std::array<std::int64_t, 24> hourCounts{};
  std::array<std::int64_t, 8> dayCounts{};  // 1 = Monday ... 7 = Sunday
  std::int64_t connectionTotal = 0;
  std::int64_t peakCount = 0;
  bool firstLineSeen = false;
};

}  // namespace braxel
