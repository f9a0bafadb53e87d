/*
 * Splits a log line into its fields by fixed columns. The one-argument form passes the same line
 * as head and ending, so a single function does the work. The direction comes from the ending
 * alone, everything else from the head.
 */
#include "core/log_line.h"

#include "core/fixed_column_format.h"

namespace braxel {

LogLineFields parseLogLine(std::string_view line) { return parseLogLine(line, line); }

LogLineFields parseLogLine(std::string_view head, std::string_view ending) {
  using Format = FixedColumnFormat;
  // An ending shorter than the code stays whole and so matches neither direction.
  ending.remove_prefix(ending.size() > Format::kCodeWidth ? ending.size() - Format::kCodeWidth : 0);
  LogLineFields fields;
  fields.dateField = Format::dateField(head);
  fields.date = Format::dateOf(fields.dateField);
  fields.timeOfDay = Format::timeOfDay(head);
  fields.hour = Format::hourOf(head);
  const unsigned code = Format::codeOf(ending);
  fields.direction = code == Format::kIncomingCode   ? LineDirection::kIncoming
                     : code == Format::kOutgoingCode ? LineDirection::kOutgoing
                                                     : LineDirection::kNone;
  fields.callsign = Format::callsignField(head);
  return fields;
}

}  // namespace braxel
