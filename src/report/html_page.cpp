/*
 * Builds the whole page as one string, from top to bottom: the head with its inline style, the
 * list of logs, period and time, then the sections in the order given. Each section writes its
 * heading, note and chart and hands its tables to addTable, which appends to the same string.
 * Texts are escaped as they are appended, while a section's SVG goes in unchanged, so it must
 * already be well-formed markup. Class names written here must match the selectors in kStyle.
 */
#include "report/html_page.h"

#include "report/markup_text.h"

namespace braxel {

namespace {

// The page's whole style: the system's own faces, one centred column that narrows with the
// window, charts as wide as the column, wide tables scrolling in their own box.
constexpr const char* kStyle =
    "*{box-sizing:border-box}\n"
    "body{margin:0;background:#f5f6f8;color:#1b1b1b;"
    "font:16px/1.5 system-ui,-apple-system,\"Segoe UI\",Roboto,\"Noto Sans\",\"DejaVu Sans\","
    "sans-serif}\n"
    "header,main{max-width:64rem;margin:0 auto;padding:0 1rem}\n"
    "header{padding-top:1.25rem}\n"
    "h1{font-size:1.75rem;line-height:1.2;margin:0 0 .75rem;overflow-wrap:anywhere}\n"
    "h2{font-size:1.2rem;line-height:1.3;margin:0 0 .75rem;overflow-wrap:anywhere}\n"
    "dl{display:grid;grid-template-columns:max-content minmax(0,1fr);gap:.15rem 1rem;"
    "margin:0 0 1.25rem}\n"
    "dt{font-weight:600}\n"
    "dd{margin:0;overflow-wrap:anywhere}\n"
    "dd ul{margin:0;padding:0;list-style:none}\n"
    "section>p{margin:0 0 .75rem}\n"
    "section{background:#fff;border:1px solid #d5d9df;border-radius:6px;padding:1rem;"
    "margin:0 0 1.25rem}\n"
    "svg.chart{display:block;width:100%;height:auto}\n"
    ".pair>.narrow{display:none}\n"
    "@media (max-width:36em){.pair>.wide{display:none}.pair>.narrow{display:block}\n"
    "header,main{padding-left:.5rem;padding-right:.5rem}section{padding:.75rem .5rem}\n"
    "table{font-size:.875rem}table th,table td{padding-right:.3rem}table .n{padding-left:.3rem}}\n"
    ".table{max-width:100%;overflow-x:auto}\n"
    "table{border-collapse:collapse;margin-top:1rem;min-width:min(100%,24rem);"
    "font-variant-numeric:tabular-nums}\n"
    "caption{text-align:left;font-weight:600;padding-bottom:.25rem}\n"
    "th,td{padding:.15rem .75rem .15rem 0;border-bottom:1px solid #e2e5e9;text-align:left;"
    "vertical-align:top}\n"
    "th{font-weight:600}\n"
    "tbody th{font-weight:400;overflow-wrap:break-word}\n"
    "thead th{border-bottom:2px solid #8d96a0}\n"
    ".n{text-align:right;padding-left:.75rem;white-space:nowrap}\n"
    "summary{cursor:pointer;font-weight:600;margin-top:1rem}\n"
    ".rows{font-weight:400;color:#555}\n"
    "p.none{font-size:1.15rem;background:#fff;border:1px solid #d5d9df;border-radius:6px;"
    "padding:1rem;margin:0 0 1.25rem}\n"
    "@media print{body{background:#fff}section{border:0;padding:0;break-inside:avoid}}\n";

// A folded table carries its caption in the clickable summary line, so the caption element is left
// out for it; an unfolded one with an empty caption gets neither.
void addTable(std::string& html, const PageTable& table) {
  if (table.folded) {
    const std::size_t rows = table.rows.size();
    // The row count tells a reader what is behind the closed line: 1 gives "(1 row)", 0 and 24
    // give "(0 rows)" and "(24 rows)".
    html += "<details><summary>" + markupText(table.caption) + " <span class=\"rows\">(" +
            std::to_string(rows) + (rows == 1 ? " row" : " rows") + ")</span></summary>\n";
  }
  html += "<div class=\"table\"><table>\n";
  if (!table.folded && !table.caption.empty()) {
    html += "<caption>" + markupText(table.caption) + "</caption>\n";
  }
  if (!table.header.empty()) {
    html += "<thead><tr>";
    for (std::size_t i = 0; i < table.header.size(); ++i) {
      // The header splits its columns as the body rows below do, so headings line up with their
      // cells: with labelColumns 1, column 0 is set left and columns 1 onwards right.
      html += i < table.labelColumns ? "<th scope=\"col\">" : "<th scope=\"col\" class=\"n\">";
      html += markupText(table.header[i]) + "</th>";
    }
    html += "</tr></thead>\n";
  }
  html += "<tbody>\n";
  for (const std::vector<std::string>& row : table.rows) {
    html += "<tr>";
    // Each row is as long as its own vector: a short one is not padded to the header's width.
    for (std::size_t i = 0; i < row.size(); ++i) {
      const bool label = i < table.labelColumns;
      html += label ? "<th scope=\"row\">" : "<td class=\"n\">";
      appendMarkup(html, row[i]);
      html += label ? "</th>" : "</td>";
    }
    html += "</tr>\n";
  }
  html += "</tbody>\n</table></div>\n";
  // Closes what the first block opened, outside the scrolling box, so both tests of folded must
  // stay the same.
  if (table.folded) html += "</details>\n";
}

}  // namespace

std::string htmlPage(const ReportPage& page) {
  // Escaped once, for use both in the head and as the visible heading.
  const std::string title = markupText(page.title);
  // The policy's default of 'none' also covers scripts and images, so one added to the page would
  // be blocked; the inline style works because style-src allows it.
  std::string html =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      // Should anything outside the page be named in it, the browser is not to fetch it.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<title>" +
      title + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<header>\n<h1>" + title +
      "</h1>\n<dl>\n";
  // A size estimate, to spare the string repeated regrowth: the SVG bytes, 64 for each table row,
  // and 4096 for the rest. One 10000-byte chart with a 24-row table reserves 10000 + 1536 + 4096 =
  // 15632 bytes beyond the head. Too low a guess costs a reallocation, not correctness.
  std::size_t charts = 0;
  for (const PageSection& section : page.sections) {
    charts += section.svg.size() + section.narrowSvg.size();
    for (const PageTable& table : section.tables) charts += 64 * table.rows.size();
  }
  html.reserve(html.size() + charts + 4096);
  html += page.logs.size() == 1 ? "<dt>Log</dt><dd><ul>" : "<dt>Logs</dt><dd><ul>";
  for (const std::string& log : page.logs) {
    html += "<li>" + (log == "-" ? std::string("standard input") : markupText(log)) + "</li>";
  }
  html += "</ul></dd>\n<dt>Period</dt><dd>" +
          (page.period.empty() ? std::string("no dated line") : markupText(page.period)) +
          "</dd>\n";
  html += "<dt>Made at</dt><dd>" + markupText(page.madeAt) + "</dd>\n</dl>\n</header>\n<main>\n";
  // The sections are still written after this line if the page has some.
  if (page.noConnections) {
    html += "<p class=\"none\">No connection was counted in these logs.</p>\n";
  }
  for (const PageSection& section : page.sections) {
    html += "<section>\n<h2>" + markupText(section.heading) + "</h2>\n";
    if (!section.note.empty()) html += "<p>" + markupText(section.note) + "</p>\n";
    // Both charts of a pair are in the document and the style hides one by window width. Its rules
    // match direct children of the pair box, so a lone chart stays outside the box and shows at
    // every width.
    if (section.narrowSvg.empty()) {
      html += section.svg;
    } else {
      html += "<div class=\"pair\">\n";
      html += section.svg;
      html += section.narrowSvg;
      html += "</div>\n";
    }
    for (const PageTable& table : section.tables) addTable(html, table);
    html += "</section>\n";
  }
  html += "</main>\n</body>\n</html>\n";
  return html;
}

}  // namespace braxel
