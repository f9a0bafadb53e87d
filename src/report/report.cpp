#include "report/report.h"

#include <memory>
#include <optional>

#include "console/number_text.h"
#include "platform/errors.h"
#include "report/bar_graph.h"
#include "report/report_outputs.h"

namespace braxel {

void writeReport(Program& program) {
  const Settings& settings = program.settings;
  const ConnectionCounts& counts = program.counts;
  const ScanState& scan = program.scan;

  std::unique_ptr<OutputFile> file;
  if (settings.destinationIndex == kNewReportFile ||
      settings.destinationIndex == kAppendedReportFile) {
    const WriteMode mode = settings.destinationIndex == kNewReportFile ? WriteMode::kTruncate
                                                                       : WriteMode::kAppend;
    file = program.platform.files.openWrite(settings.reportFileName, mode, kLocReportFile);
  }
  std::unique_ptr<PrintJob> job;
  if (settings.destinationIndex == kPrinter) job = program.platform.printer.startJob();

  std::optional<DeviceSink> printerSink;
  std::optional<DeviceSink> fileSink;
  if (job) printerSink.emplace(80, [&job](std::string_view line) { job->write(line); });
  if (file) fileSink.emplace(0, [&file](std::string_view line) { file->write(line); });
  ReportOutputs out(program.console, printerSink ? &*printerSink : nullptr,
                    fileSink ? &*fileSink : nullptr);

  out.printText(settings.directionLabel + "mailbox connections for " +
                settings.callsignSelection + " callsigns. Total is" +
                signedNumberText(counts.connectionTotal));
  out.endLine();
  out.printText("Mailbox log covers ", "Mbx log covers ");
  out.printLogText(scan.coveredFrom);
  out.printText(" to ");
  out.printLogText(scan.coveredTo);
  out.printText(".");
  out.endLine();
  out.printText("The peak number of connections is" + paddedNumberText(counts.peakCount));
  out.endLine();
  out.endLine();

  if (counts.peakCount <= 0) {
    out.printText("Can't draw graph as no connections found!");
    out.endLine();
    out.endFileLine();
  } else {
    writeBarGraph(program, out);
  }
  if (file) file->close();
  if (job) job->finish();
}

}  // namespace braxel
