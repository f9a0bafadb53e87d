#pragma once

#include <string>
#include <string_view>

#include "base/output_sink.h"
#include "core/bin_counts.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "report/report_outputs.h"

namespace braxel {

// The texts of one report besides its counts.
struct ReportLabels {
  std::string_view directionLabel;     // "Incoming ", ...
  std::string_view callsignSelection;  // "ALL", "GB7", "NON-GB7" or a prefix
  std::string_view coveredFrom;        // dd/mm/yy, or pieces of it
  std::string_view coveredTo;
};

// Where a report goes besides the console: `destinationIndex` as in the settings.
struct ReportDestination {
  int destinationIndex = kScreenOnly;
  std::string reportFileName;
  FileSystem& files;
  Printer& printer;
  // When set, the print job that the report is added to (the automatic mode's one job), which
  // the report neither starts nor finishes.
  PrintJob* continuedJob = nullptr;
};

// The report's lines (heading, covered period, peak, then the bar graph or the no-connections
// message) to every output of `out`.
void writeReportLines(const ReportLabels& labels, const BinCounts& counts, ReportOutputs& out);

// The report to the console and to the destination: the report file is opened (new or
// appended, under its lock) or a print job started first, and closed or finished after the
// last line. While a job is printed, the console shows each line as it goes to the printer.
// The print job's title for the report: "BRAXEL: Incoming mailbox connections for ALL callsigns".
std::string printJobTitle(const ReportLabels& labels);

void writeReport(const ReportLabels& labels, const BinCounts& counts, OutputSink& console,
                 const ReportDestination& destination);

}  // namespace braxel
