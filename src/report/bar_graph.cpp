/*
 * Draws the graph top row first: for each percentage it tests every bin against the peak and tabs
 * to the marks that reach it. The label line reuses markColumn, which keeps labels and marks
 * aligned.
 */
#include "report/bar_graph.h"

#include <string>

namespace braxel {

namespace {

std::string rowValueText(int rowPercent) {
  std::string text = std::to_string(rowPercent);
  // Right-aligns to three characters, so 5 becomes two spaces, "5" and "%"; a longer number would
  // wrap the unsigned subtraction.
  return std::string(3 - text.size(), ' ') + text + "%";
}

}  // namespace

void writeBarGraph(const BinCounts& counts, ReportOutputs& out) {
  const int bins = static_cast<int>(counts.bins.size());
  for (int rowPercent = 100; rowPercent >= 5; rowPercent -= 5) {
    out.printText(rowValueText(rowPercent));
    for (int bin = 0; bin < bins; ++bin) {
      if (!isMarked(counts.bins[static_cast<std::size_t>(bin)], counts.peak, rowPercent)) continue;
      out.tabToColumn(markColumn(counts.axis, bin));
      out.printText("X");
    }
    out.endLine();
  }
  for (int bin = 0; bin < bins; ++bin) {
    // Each label ends under its mark: the second digit, or the middle letter.
    out.tabToColumn(markColumn(counts.axis, bin) - 1);
    out.printText(binLabel(counts.axis, bin));
  }
  out.endLine();
  out.endFileLine();
}

}  // namespace braxel
