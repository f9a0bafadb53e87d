/*
 * Writes one text report and manages the destination around it. writeReport opens the file or
 * picks the print job, wraps it in a DeviceSink and passes it with the console to
 * writeReportLines, which sends the lines to the outputs through ReportOutputs. Only after the
 * last line is the file closed, or a print job started here finished.
 */
#include "report/report.h"

#include <memory>
#include <optional>

#include "base/number_text.h"
#include "base/text_facts.h"
#include "platform/errors.h"
#include "report/bar_graph.h"

namespace braxel {

void writeReportLines(const ReportLabels& labels, const BinCounts& counts, ReportOutputs& out) {
  out.printText(std::string(labels.directionLabel) + "mailbox connections for " +
                std::string(labels.callsignSelection) + " callsigns. Total is" +
                signedNumberText(counts.total));
  out.endLine();
  out.printText("Mailbox log covers ", "Mbx log covers ");
  out.printLogText(labels.coveredFrom);
  out.printText(" to ");
  out.printLogText(labels.coveredTo);
  out.printText(".");
  out.endLine();
  out.printText("The peak number of connections is" + paddedNumberText(counts.peak));
  out.endLine();
  out.endLine();

  if (counts.peak <= 0) {
    out.printText(kNoConnectionsText);
    out.endLine();
    out.endFileLine();
  } else {
    writeBarGraph(counts, out);
  }
}

std::string printJobTitle(const ReportLabels& labels) {
  return "BRAXEL: " + std::string(labels.directionLabel) + "mailbox connections for " +
         std::string(labels.callsignSelection) + " callsigns";
}

void writeReport(const ReportLabels& labels, const BinCounts& counts, OutputSink& console,
                 const ReportDestination& destination) {
  const int index = destination.destinationIndex;
  std::unique_ptr<OutputFile> file;
  if (index == kNewReportFile || index == kAppendedReportFile) {
    const WriteMode mode = index == kNewReportFile ? WriteMode::kTruncate : WriteMode::kAppend;
    file = destination.files.openLockedWrite(destination.reportFileName, mode, kLocReportFile);
  }
  // Stays empty for a continued job, which is what keeps the end of this function from finishing a
  // job that the caller still adds to.
  std::unique_ptr<PrintJob> ownJob;
  PrintJob* job = nullptr;
  if (index == kPrinter) {
    job = destination.continuedJob;
    if (!job) {
      ownJob = destination.printer.startJob(printJobTitle(labels));
      job = ownJob.get();
    }
  }

  // The sinks' callbacks use file and job, which are declared earlier and so outlive them.
  std::optional<DeviceSink> printerSink;
  std::optional<DeviceSink> fileSink;
  if (job) {
    // The console is flushed before the job gets the line, so the screen does not lag behind the
    // printer.
    printerSink.emplace(kPageWidth, [job, &console](std::string_view line) {
      console.flush();
      job->write(line);
    });
  }
  if (file) fileSink.emplace(0, [&file](std::string_view line) { file->write(line); });
  ReportOutputs out(console, printerSink ? &*printerSink : nullptr,
                    fileSink ? &*fileSink : nullptr);
  writeReportLines(labels, counts, out);
  if (file) file->close();
  if (ownJob) {
    console.flush();
    ownJob->finish();
  }
}

}  // namespace braxel
