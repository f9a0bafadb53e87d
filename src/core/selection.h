#pragma once

#include <string>
#include <string_view>

#include "core/settings.h"

namespace braxel {

// The callsigns a series counts: all of them, the GB7 mailboxes, all others, or those that
// begin with a prefix.
enum class CallsignSet { kAll, kGb7, kNonGb7, kPrefix };

// One series of a report: which connections it counts.
struct Selection {
  Direction direction = kBothWays;
  CallsignSet calls = CallsignSet::kAll;
  std::string prefix;  // with kPrefix: 1 to kMaxPrefix characters, case-sensitive

  // The heading's word for the callsigns: "ALL", "GB7", "NON-GB7" or the prefix.
  std::string callsText() const;
};

// The series that the menu's settings select.
Selection selectionOf(const Settings& settings);

}  // namespace braxel
