#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_facts.h"
#include "core/axis.h"

namespace braxel {

// Index 1 to 4, as `destinationIndex`; index 0 is empty.
inline constexpr std::array<std::string_view, 5> destinationTexts = {
    "", "the screen only.", "printer LPT1:", "a new BRAXEL.DAT file.",
    "an appended BRAXEL.DAT file."};

inline constexpr int kScreenOnly = 1;
inline constexpr int kPrinter = 2;
inline constexpr int kNewReportFile = 3;
inline constexpr int kAppendedReportFile = 4;

// The callsign sets that have names of their own; any other selection is a typed prefix.
inline constexpr std::string_view kAllCallsigns = "ALL";
inline constexpr std::string_view kGb7Callsigns = "GB7";
inline constexpr std::string_view kNonGb7Callsigns = "NON-GB7";

// The longest callsign prefix that can be typed.
inline constexpr std::size_t kMaxPrefix = 6;

// A direction of connection as the graph commands set it: the code a counted line ends with
// (both directions count either code), and the heading's word for it.
struct Direction {
  std::string_view code;
  std::string_view label;
  bool both;
};
inline constexpr Direction kIncoming{"CI", "Incoming ", false};
inline constexpr Direction kOutgoing{"CO", "Outgoing ", false};
inline constexpr Direction kBothWays{"CI", "Incoming & outgoing ", true};

struct Settings {
  std::string version;
  std::string logFilePath;
  std::string reportFileName;
  std::string callsignSelection;
  bool specifiedCallsign = false;
  Axis xAxis = Axis::kHours;  // shown as its axisHeading
  int destinationIndex = 0;
  std::string directionCode;
  std::string directionLabel;
  bool bothDirections = false;
};

// Sets the three direction fields of `settings` from one direction.
inline void setDirection(Settings& settings, const Direction& direction) {
  settings.directionCode = direction.code;
  settings.directionLabel = direction.label;
  settings.bothDirections = direction.both;
}

}  // namespace braxel
