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

  // The heading's word for the callsigns: "ALL", "GB7", "NON-GB7" or the prefix. A prefix that
  // reads as the name ALL, and one that reads as a prefix so marked, gets a star more ("ALL*",
  // the callsigns that begin with ALL), so that no two selections of other callsigns read alike.
  std::string callsText() const;
};

// Whether two selections count the same callsigns, whatever their directions: a prefix GB7 is
// the GB7 set.
bool sameCallsigns(const Selection& a, const Selection& b);

// The series that the menu's settings select.
Selection selectionOf(const Settings& settings);

}  // namespace braxel
