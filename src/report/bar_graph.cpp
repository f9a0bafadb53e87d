#include "report/bar_graph.h"

#include <string>

namespace braxel {

namespace {

std::string rowValueText(int rowPercent) {
  std::string text = std::to_string(rowPercent);
  return std::string(3 - text.size(), ' ') + text + "%";
}

std::string hourLabel(int hour) {
  return {static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10)};
}

}  // namespace

void writeBarGraph(const ConnectionCounts& counts, bool hours, ReportOutputs& out) {
  const int firstBin = hours ? 0 : 1;
  const int lastBin = hours ? 23 : 7;
  auto countOf = [&](int bin) {
    return hours ? counts.hourCounts[static_cast<std::size_t>(bin)]
                 : counts.dayCounts[static_cast<std::size_t>(bin)];
  };

  for (int rowPercent = 100; rowPercent >= 5; rowPercent -= 5) {
    out.printText(rowValueText(rowPercent));
    for (int bin = firstBin; bin <= lastBin; ++bin) {
      if (!isMarked(countOf(bin), counts.peakCount, rowPercent)) continue;
      out.tabToColumn(markColumn(hours, bin));
      out.printText("X");
    }
    out.endLine();
  }
  for (int bin = firstBin; bin <= lastBin; ++bin) {
    // Each label ends under its mark: the second digit, or the middle letter.
    out.tabToColumn(markColumn(hours, bin) - 1);
    out.printText(hours ? hourLabel(bin) : std::string(dayNames[static_cast<std::size_t>(bin)]));
  }
  out.endLine();
  out.endFileLine();
}

}  // namespace braxel
