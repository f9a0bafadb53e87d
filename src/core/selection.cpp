/*
 * Turns the menu's settings into the selection of a series, gives the heading's word for its
 * callsigns and compares two selections by callsigns.
 */
#include "core/selection.h"

namespace braxel {

std::string Selection::callsText() const {
  switch (calls) {
    case CallsignSet::kAll:
      return std::string(kAllCallsigns);
    case CallsignSet::kGb7:
      return std::string(kGb7Callsigns);
    case CallsignSet::kNonGb7:
      return std::string(kNonGb7Callsigns);
    case CallsignSet::kPrefix:
      // NON-GB7 is longer than any prefix, and a prefix GB7 is that set.
      if (prefix.starts_with(kAllCallsigns) &&
          prefix.find_first_not_of('*', kAllCallsigns.size()) == std::string::npos) {
        // "ALL" becomes "ALL*" and a typed "ALL*" becomes "ALL**", while "ALLX" is returned as it
        // is.
        return prefix + "*";
      }
      return prefix;
  }
  return {};
}

bool sameCallsigns(const Selection& a, const Selection& b) {
  const auto kind = [](const Selection& s) {
    // Folds a prefix GB7 into the GB7 set before comparing, so prefixes are compared only when
    // both selections are still of the prefix kind.
    return s.calls == CallsignSet::kPrefix && s.prefix == kGb7Callsigns ? CallsignSet::kGb7
                                                                        : s.calls;
  };
  if (kind(a) != kind(b)) return false;
  return kind(a) != CallsignSet::kPrefix || a.prefix == b.prefix;
}

Selection selectionOf(const Settings& settings) {
  Selection selection;
  // The views stay valid while the settings do.
  selection.direction = {settings.directionCode, settings.directionLabel, settings.bothDirections};
  // Tested first, so that a typed ALL or NON-GB7 is a prefix and not the set of that name.
  if (settings.specifiedCallsign) {
    selection.calls = CallsignSet::kPrefix;
    selection.prefix = settings.callsignSelection;
  } else if (settings.callsignSelection == kGb7Callsigns) {
    selection.calls = CallsignSet::kGb7;
  } else if (settings.callsignSelection == kNonGb7Callsigns) {
    selection.calls = CallsignSet::kNonGb7;
  }
  // Without a typed callsign, text other than the two GB7 names leaves the default, all callsigns.
  return selection;
}

}  // namespace braxel
