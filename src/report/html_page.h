#pragma once

#include <string>
#include <vector>

namespace braxel {

// A table of a page: a caption, a header row and rows of text. The first `labelColumns`
// columns name a row, the others hold numbers, set right-aligned.
struct PageTable {
  std::string caption;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::size_t labelColumns = 1;
  bool folded = false;  // shown closed, opened by a click on its caption
};

// A part of a page under its own heading: a line of text, a chart, tables.
struct PageSection {
  std::string heading;
  std::string note;  // a line under the heading, if any
  // A chart (SvgFrame::kWide), put in as it is; may be empty. With a narrow one beside it
  // (SvgFrame::kNarrow), a window narrower than 36 em shows the narrow one instead.
  std::string svg;
  std::string narrowSvg;
  std::vector<PageTable> tables;
};

// What a page shows. Every text is escaped when written, the sections' SVG excepted.
struct ReportPage {
  std::string title;              // the page's heading and its <title>
  std::vector<std::string> logs;  // as named; "-" is standard input
  std::string period;             // "1993-03-01 to 1993-03-30", or empty for no dated line
  std::string madeAt;             // the local time the page was made, as text
  bool noConnections = false;     // says so in place of charts, before any section
  std::vector<PageSection> sections;
};

// One self-contained HTML5 document: inline CSS, no script, no web font, nothing fetched from
// elsewhere. It fits a phone's width: the charts scale to the column, a table too wide for it
// scrolls in a box of its own, and long names wrap.
std::string htmlPage(const ReportPage& page);

}  // namespace braxel
