/*
 * Checks the text that htmlPage returns, by parsing the whole document and by searching for exact
 * pieces of markup. Each test renders samplePage, some after changing it; where structure matters,
 * the HTML goes through elementsOf, a small strict parser that gives back the element names or a
 * single fault entry. Tests that count elements therefore look at names[0] for a fault as well.
 * The searched pieces include line breaks and attribute order, so a change of layout in the page
 * writer shows up here too.
 */
#include "report/html_page.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace braxel {
namespace {

// Reads the page as a strict reader would: every tag's attributes written name="value", every
// element closed in order (but the void ones), every "&" the start of a reference, and no
// control character anywhere. Returns the elements' names in document order, or the first
// fault as "fault: ...".
std::vector<std::string> elementsOf(const std::string& html) {
  static const std::set<std::string> kVoid = {"meta", "br", "hr", "img", "input", "link"};
  // Group 1 is the slash of an end tag, 2 the name, 3 the attributes, 4 the slash of a self-closed
  // tag. An attribute value may hold no double quote, < or >, so a raw one makes the whole tag
  // fail to match.
  static const std::regex kTag(R"(<(/?)([a-zA-Z][a-zA-Z0-9]*)((?:\s+[a-z-]+="[^"<>]*")*)\s*(/?)>)");
  static const std::regex kReference(R"(&(?:[a-z]+|#[0-9]+|#x[0-9a-fA-F]+);)");
  std::vector<std::string> names;
  // The elements still open, innermost last. An end tag has to name the last entry, so closing an
  // outer element before an inner one is a fault.
  std::vector<std::string> open;
  // The doctype does not match kTag, so its 15 characters and the line feed, 16 in all, are
  // stepped over.
  std::size_t at = html.rfind("<!DOCTYPE html>\n", 0) == 0 ? 16 : 0;
  while (at < html.size()) {
    const char c = html[at];
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') return {"fault: control character"};
    if (c == '&') {
      std::smatch m;
      // The longest reference that appendMarkup writes has 6 characters, so a window of 12 is
      // enough. The position check below turns down a match that starts later in the window, after
      // a bare &.
      const std::string rest = html.substr(at, 12);
      if (!std::regex_search(rest, m, kReference) || m.position() != 0) {
        return {"fault: bare & at " + std::to_string(at)};
      }
      at += static_cast<std::size_t>(m.length());
      continue;
    }
    if (c == '>') return {"fault: bare > at " + std::to_string(at)};
    if (c != '<') {
      ++at;
      continue;
    }
    std::smatch m;
    // With no > left, find gives npos and the unsigned npos + 1 - at wraps to a length past the
    // end, so rest is the remainder of the page and fails the match below.
    const std::string rest = html.substr(at, html.find('>', at) + 1 - at);
    if (!std::regex_match(rest, m, kTag)) return {"fault: bad tag " + rest};
    const std::string name = m[2];
    if (m[1] == "/") {
      if (open.empty() || open.back() != name) return {"fault: </" + name + "> closes nothing"};
      open.pop_back();
    } else {
      names.push_back(name);
      // Void and self-closed elements have no end tag to wait for, so they are named but not
      // pushed.
      if (m[4] != "/" && !kVoid.contains(name)) open.push_back(name);
    }
    at += rest.size();
    // The style sheet is text of its own, read up to its end tag.
    if (name == "style" && m[1] != "/") at = html.find("</style>", at);
  }
  // A style element without an end tag ends up here too: the search for its end gives npos, which
  // stops the loop with the element still open.
  if (!open.empty()) return {"fault: <" + open.back() + "> left open"};
  return names;
}

std::size_t count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

// The first section has a wide and a narrow chart and an open table with one label column; the
// second has a lone wide chart, no note and a folded table with two label columns. The element
// counts in the tests rest on this: 2 sections, 3 charts, 2 tables.
ReportPage samplePage() {
  ReportPage page;
  page.title = "Mailbox connections";
  page.logs = {"LOG.1", "-"};
  page.period = "1993-03-01 to 1993-03-30";
  page.madeAt = "1993-03-31 00:05 local time";
  PageTable bins{"Connections per hour", {"hour", "in", "out"}, {{"00", "1,234", "5"}}, 1};
  PageTable totals{"Totals", {"direction", "calls", "total"}, {{"in", "ALL", "7"}}, 2, true};
  page.sections.push_back({"Hours",
                           "Incoming and outgoing.",
                           "<svg class=\"chart wide\"><rect/></svg>\n",
                           "<svg class=\"chart narrow\"><rect/></svg>\n",
                           {bins}});
  page.sections.push_back({"Totals", "", "<svg class=\"chart wide\"></svg>\n", "", {totals}});
  return page;
}

TEST(HtmlPage, OneSelfContainedDocument) {
  const std::string html = htmlPage(samplePage());
  const std::vector<std::string> names = elementsOf(html);
  // Must stop the test on failure, since names[0] of an empty list is undefined.
  ASSERT_FALSE(names.empty());
  ASSERT_FALSE(names[0].starts_with("fault")) << names[0];
  EXPECT_TRUE(
      html.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">"));
  EXPECT_NE(html.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
            std::string::npos);
  EXPECT_NE(html.find("<title>Mailbox connections</title>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Mailbox connections</h1>"), std::string::npos);
  // Nothing run and nothing fetched: no script, no reference to another file, no web font.
  for (const char* banned : {"<script", "src=", "href=", "url(", "@import", "@font-face", "<link",
                             "<iframe", "<object", "<img"}) {
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
  }
  EXPECT_EQ(count(names, "section"), 2u);
  EXPECT_EQ(count(names, "svg"), 3u);
  EXPECT_EQ(count(names, "table"), 2u);
  // The pair of charts sits in one box that shows one or the other; a lone chart stands alone.
  EXPECT_NE(html.find("<div class=\"pair\">\n<svg class=\"chart wide\"><rect/></svg>\n"
                      "<svg class=\"chart narrow\"><rect/></svg>\n</div>"),
            std::string::npos);
  EXPECT_EQ(count(names, "div"), 1u + 2u) << "the pair and a box a table";
  EXPECT_NE(html.find("@media (max-width:36em){.pair>.wide{display:none}"), std::string::npos);
  // The logs and the period; "-" is standard input.
  EXPECT_NE(html.find("<dt>Logs</dt><dd><ul><li>LOG.1</li><li>standard input</li></ul></dd>"),
            std::string::npos);
  EXPECT_NE(html.find("<dd>1993-03-01 to 1993-03-30</dd>"), std::string::npos);
  EXPECT_NE(html.find("<dd>1993-03-31 00:05 local time</dd>"), std::string::npos);
  EXPECT_EQ(html.find("No connection"), std::string::npos);
}

TEST(HtmlPage, TablesNameTheirRowsAndSetNumbersRight) {
  const std::string html = htmlPage(samplePage());
  EXPECT_NE(html.find("<caption>Connections per hour</caption>\n<thead><tr><th scope=\"col\">hour"
                      "</th><th scope=\"col\" class=\"n\">in</th><th scope=\"col\" class=\"n\">"
                      "out</th></tr></thead>\n<tbody>\n<tr><th scope=\"row\">00</th>"
                      "<td class=\"n\">1,234</td><td class=\"n\">5</td></tr>"),
            std::string::npos)
      << html;
  // Two label columns; folded, with the caption as the summary that opens it.
  EXPECT_NE(html.find("<details><summary>Totals"), std::string::npos);
  EXPECT_NE(html.find("<tr><th scope=\"row\">in</th><th scope=\"row\">ALL</th>"
                      "<td class=\"n\">7</td></tr>"),
            std::string::npos);
  EXPECT_NE(html.find(".table{max-width:100%;overflow-x:auto}"), std::string::npos)
      << "a wide table scrolls in its own box";
}

TEST(HtmlPage, HostileTextStaysText) {
  // Each entry tries another way out of plain text. The explicit length of 8 keeps the NUL byte in
  // the string, where the literal alone would end at it.
  const std::string hostiles[] = {
      "</title><script>alert(1)</script>",
      "\" onload=\"x",
      "<svg onload=x>",
      "a & b &amp; &#x3c;",
      std::string("\x01\x1b[31m\x7f\0\r\n", 8),
      "\xFF\xC0\xAF \xC2\x85",
      "]]><!-- -->",
  };
  for (const std::string& hostile : hostiles) {
    ReportPage page = samplePage();
    page.title = page.period = page.madeAt = hostile;
    page.logs = {hostile};
    page.sections[0].heading = page.sections[0].note = hostile;
    page.sections[0].tables[0].caption = hostile;
    page.sections[0].tables[0].header = {hostile, hostile};
    page.sections[0].tables[0].rows = {{hostile, hostile}};
    page.sections[1].tables[0].caption = hostile;  // as a folded table's summary
    const std::string html = htmlPage(page);
    const std::vector<std::string> names = elementsOf(html);
    ASSERT_FALSE(names.empty());
    EXPECT_FALSE(names[0].starts_with("fault")) << names[0] << " for " << hostile;
    EXPECT_EQ(count(names, "script"), 0u) << hostile;
    // Still the sample's own three charts, which are put in unescaped; a hostile svg tag that got
    // through would make a fourth.
    EXPECT_EQ(count(names, "svg"), 3u) << hostile;
    EXPECT_EQ(count(names, "title"), 1u) << hostile;
    // Looks inside tags only, as the pattern cannot cross a >. The word itself may stay on the
    // page as escaped text.
    EXPECT_FALSE(std::regex_search(html, std::regex("<[^>]*onload"))) << hostile;
  }
}

TEST(HtmlPage, NothingCountedSaysSo) {
  ReportPage page = samplePage();
  page.noConnections = true;
  page.sections.clear();
  page.period.clear();
  const std::string html = htmlPage(page);
  const std::vector<std::string> names = elementsOf(html);
  ASSERT_FALSE(names[0].starts_with("fault")) << names[0];
  EXPECT_NE(html.find("<p class=\"none\">No connection was counted in these logs.</p>"),
            std::string::npos);
  EXPECT_NE(html.find("<dt>Period</dt><dd>no dated line</dd>"), std::string::npos);
  EXPECT_EQ(count(names, "section"), 0u);
  EXPECT_EQ(count(names, "svg"), 0u);
}

}  // namespace
}  // namespace braxel
