/*
 * Turns the settings into a selection of direction and callsigns, and gives the text that stands
 * for the chosen callsigns.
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
      return prefix;
  }
  return {};
}

Selection selectionOf(const Settings& settings) {
  Selection selection;
  // The views stay valid while the settings do.
  selection.direction = {settings.directionCode, settings.directionLabel, settings.bothDirections};
  // Tested first, so a specified prefix stays a prefix even when it equals one of the fixed texts.
  // A text that matches nothing leaves `calls` as a new Selection has it.
  if (settings.specifiedCallsign) {
    selection.calls = CallsignSet::kPrefix;
    selection.prefix = settings.callsignSelection;
  } else if (settings.callsignSelection == kGb7Callsigns) {
    selection.calls = CallsignSet::kGb7;
  } else if (settings.callsignSelection == kNonGb7Callsigns) {
    selection.calls = CallsignSet::kNonGb7;
  }
  return selection;
}

}  // namespace braxel
