/*
 * Reads the drawn SVG back as text and checks positions, colours and wording. A chart built in the
 * test goes through svgBarChart() or svgHeatMap(), elements() and bars() cut the returned string
 * into tags, and the assertions compare their attributes. Bar geometry is judged by the document
 * frame's numbers (800 x 400, plot base at y 350, right edge at x 780), so a change of that layout
 * has to be made here too. No font is measured: overlap checks rest on generousWidth(). The
 * hostile-text test alone runs another program, and is skipped where that is not installed.
 */
#include "report/svg_chart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel {
namespace {

using testing::PipeResult;
using testing::runPiped;
using testing::TempDir;

// One element of the SVG: its name, attributes and, for a text, its content.
struct Element {
  std::string name;
  // Keyed by attribute name; the values stay as written in the SVG, with entities not decoded.
  std::map<std::string, std::string> attributes;
  // The raw markup between the opening and closing tag, child elements included; empty for a
  // self-closed element.
  std::string content;

  // A missing attribute makes at() throw, which fails the test rather than passing as a zero.
  double number(const std::string& attribute) const { return std::stod(attributes.at(attribute)); }
};

// Finds elements in document order, which the tests rely on when they compare neighbours. The name
// must be followed by blanks, a slash or the closing bracket, so "line" does not match a longer
// name that starts with it. An element with an attribute name outside a-z, 0-9 and hyphen, such as
// viewBox, is not matched at all.
std::vector<Element> elements(const std::string& svg, const std::string& name) {
  std::vector<Element> found;
  const std::regex tag("<" + name + R"(((?:\s+[a-z0-9-]+="[^"]*")*)\s*(/?)>)");
  // The backslash before the last quote keeps the parenthesis and quote from ending the raw
  // string; the regex still matches a plain quote.
  const std::regex attribute(R"(([a-z0-9-]+)="([^"]*)\")");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tag); it != std::sregex_iterator();
       ++it) {
    Element element{name, {}, {}};
    const std::string attributes = (*it)[1];
    for (auto a = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
         a != std::sregex_iterator(); ++a) {
      element.attributes[(*a)[1]] = (*a)[2];
    }
    if ((*it)[2] != "/") {
      // Content runs from the end of the opening tag to the first closing tag of the same name, so
      // an element nested in one of its own kind would cut it short.
      const std::size_t start = static_cast<std::size_t>(it->position() + it->length());
      element.content = svg.substr(start, svg.find("</" + name + ">", start) - start);
    }
    found.push_back(element);
  }
  return found;
}

// The bar groups: the title and the rects of each.
struct Bar {
  std::string title;
  std::vector<Element> rects;
};

// Each group ends at the first closing g tag after it, so this holds as long as a bar has no group
// inside. Use the title only for frames whose bars have one; for a narrow chart the tests use just
// the number of bars.
std::vector<Bar> bars(const std::string& svg) {
  std::vector<Bar> found;
  for (std::size_t at = svg.find("<g class=\"bar\">"); at != std::string::npos;
       at = svg.find("<g class=\"bar\">", at + 1)) {
    const std::string group = svg.substr(at, svg.find("</g>", at) - at);
    // 7 is the length of the opening title tag, so the text starts right behind it.
    const std::size_t title = group.find("<title>") + 7;
    found.push_back({group.substr(title, group.find("</title>") - title), elements(group, "rect")});
  }
  return found;
}

std::vector<std::string> hourLabels() {
  std::vector<std::string> labels;
  for (int hour = 0; hour < 24; ++hour) {
    // Two digits at each hour: 7 gives "07", 23 gives "23".
    labels.push_back(std::string(1, static_cast<char>('0' + hour / 10)) +
                     static_cast<char>('0' + hour % 10));
  }
  return labels;
}

// Fills in the texts the assertions look for, so changing one here means changing the expected
// strings below. Values stay whole counts unless the test sets means.
BarChart chartOf(std::vector<std::string> labels, std::vector<ChartStack> stacks) {
  BarChart chart;
  chart.title = "Mailbox connections";
  chart.subtitle = "Incoming mailbox connections";
  chart.period = "1993-03-01 to 1993-03-30";
  chart.labels = std::move(labels);
  chart.stacks = std::move(stacks);
  chart.xTitle = "hour of the day";
  chart.yTitle = "connections";
  return chart;
}

// The texts drawn above the bars: those whose content is a number and that are not tick
// labels (which are anchored at their end).
std::vector<Element> countLabels(const std::string& svg) {
  std::vector<Element> labels;
  for (const Element& text : elements(svg, "text")) {
    const bool numeric = std::regex_match(text.content, std::regex(R"([0-9][0-9,.]*)"));
    // Hour labels such as "05" are numbers too, but sit under the plot base at 350; the limit on y
    // keeps them out. This fits the document frame alone.
    if (numeric && text.attributes.at("text-anchor") != "end" && text.number("y") < 350 + 10) {
      labels.push_back(text);
    }
  }
  return labels;
}

// A generous width of `text` at `size` px: a digit or letter 0.7 of the size (the face's digits
// are about 0.64), a comma, point, hyphen or blank 0.4.
double generousWidth(const std::string& text, double size) {
  // For example "1,100" at 10 px is four digits of 7 and a comma of 4, 32 px in all.
  double width = 0;
  for (char c : text)
    width += (std::string_view(",.- ").find(c) != std::string_view::npos ? 0.4 : 0.7) * size;
  return width;
}

// Gives the path of the first executable found, or an empty string, on which the caller skips its
// test.
std::string rsvgConvert() {
  for (const char* path : {"/usr/bin/rsvg-convert", "/usr/local/bin/rsvg-convert"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

TEST(SvgBarChart, StacksSitOnEachOtherAndTheHighestReachesTheTop) {
  // Hour h: h incoming and 2h outgoing, so the highest bar (23) holds 69.
  ChartStack in{"incoming", {}}, out{"outgoing", {}};
  for (int hour = 0; hour < 24; ++hour) {
    in.values.push_back(hour);
    out.values.push_back(2.0 * hour);
  }
  const std::string svg = svgBarChart(chartOf(hourLabels(), {in, out}), SvgFrame::kDocument);
  const std::vector<Bar> found = bars(svg);
  ASSERT_EQ(found.size(), 24u);
  // A bin without values keeps its group, so the bars still match the labels by index, but gets no
  // rect.
  EXPECT_TRUE(found[0].rects.empty()) << "hour 0 has nothing to draw";
  EXPECT_EQ(found[5].title, "05: incoming 5, outgoing 10, together 15");
  const Element& top = found[23].rects.at(1);
  // The highest bar sets the scale for the checks below: its top to the base at 350 stands for 69.
  // Hour 5 must then have a lower rect of 5/69 of that height and an upper one of 10/69.
  const double plotTop = top.number("y");
  const double plotHeight = 350 - plotTop;
  EXPECT_GE(plotTop, 80);
  for (int hour = 1; hour < 24; ++hour) {
    const std::vector<Element>& rects = found[static_cast<std::size_t>(hour)].rects;
    ASSERT_EQ(rects.size(), 2u) << hour;
    const Element& lower = rects[0];
    const Element& upper = rects[1];
    // SVG's y grows downwards, so y plus height is a rect's lower edge: the base for the first
    // stack, the top of the first for the second.
    EXPECT_NEAR(lower.number("y") + lower.number("height"), 350, 0.01) << hour;
    EXPECT_NEAR(upper.number("y") + upper.number("height"), lower.number("y"), 0.02) << hour;
    EXPECT_NEAR(lower.number("height"), plotHeight * hour / 69.0, 0.02) << hour;
    EXPECT_NEAR(upper.number("height"), plotHeight * 2 * hour / 69.0, 0.02) << hour;
    EXPECT_EQ(lower.attributes.at("fill"), kStackFills[0]);
    EXPECT_EQ(upper.attributes.at("fill"), kStackFills[1]);
  }
  // The legend names both stacks beside a swatch of each colour.
  EXPECT_NE(svg.find(">incoming</text>"), std::string::npos);
  EXPECT_NE(svg.find(">outgoing</text>"), std::string::npos);
  int swatches = 0;
  // An outline tells a swatch from the other rects; giving bars or the background a stroke would
  // break this count.
  for (const Element& rect : elements(svg, "rect")) swatches += rect.attributes.contains("stroke");
  EXPECT_EQ(swatches, 2);
}

TEST(SvgBarChart, OneStackHasNoLegendAndMeansShowTwoDecimals) {
  BarChart chart = chartOf({"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
                           {{"in", {86.8, 93, 74.4, 0, 80.25, 88.2, 103.2}}});
  chart.means = true;
  const std::string svg = svgBarChart(chart, SvgFrame::kDocument);
  EXPECT_EQ(svg.find("stroke=\"#555555\""), std::string::npos) << "a legend for one stack";
  std::vector<std::string> shown;
  for (const Element& label : countLabels(svg)) shown.push_back(label.content);
  // The zero of Thursday is labelled as well, since the other bars have something to draw.
  EXPECT_EQ(shown, (std::vector<std::string>{"86.80", "93.00", "74.40", "0.00", "80.25", "88.20",
                                             "103.20"}));
  // With one stack the bar's title leaves out the stack's name and the sum.
  EXPECT_EQ(bars(svg)[4].title, "Fri: 80.25");
}

// The count labels of 24 bars for counts of several widths: each stays inside its own slot
// (flat ones by their width, upright ones by their height), and the tick labels stay clear of
// the Y axis' title, all judged with generous widths.
TEST(SvgBarChart, CountLabelsAndTickLabelsNeverMeet) {
  for (double scale : {1.0, 10.0, 1e3, 1e4, 1e5, 1e6, 3e6}) {
    ChartStack stack{"in", {}};
    // Counts of one scale all have the same number of digits: 100 to 123 at the smallest,
    // 300,000,000 to 369,000,000 at the largest.
    for (int hour = 0; hour < 24; ++hour) stack.values.push_back(std::round(scale * (100 + hour)));
    const std::string svg = svgBarChart(chartOf(hourLabels(), {stack}), SvgFrame::kDocument);
    const std::vector<Element> labels = countLabels(svg);
    // Without this the loops below would pass on a chart that had dropped its labels.
    ASSERT_EQ(labels.size(), 24u) << scale;
    // The first line drawn has to start at the plot's left edge. Were that at x 60, a slot would
    // be (780 - 60) / 24 = 30 px.
    const double slot = (780 - elements(svg, "line").front().number("x1")) / 24;
    for (std::size_t i = 1; i < labels.size(); ++i) {
      const double size = labels[i].number("font-size");
      const double gap = labels[i].number("x") - labels[i - 1].number("x");
      const bool upright = labels[i].attributes.contains("transform");
      // Turned upright, a label takes up its font size across and its text width in height.
      const double extent = upright ? size : generousWidth(labels[i].content, size);
      EXPECT_GE(gap, extent) << "scale " << scale << ", labels " << labels[i - 1].content << " and "
                             << labels[i].content;
      EXPECT_LE(extent, slot) << scale;
    }
    // The upright labels of the highest bar end below the header's lines (the lowest at 60).
    for (const Element& label : labels) {
      if (!label.attributes.contains("transform")) continue;
      // An upright label starts at its y and rises from there, so its top is y less the text's
      // length.
      const double length = generousWidth(label.content, label.number("font-size"));
      EXPECT_GT(label.number("y") - length, 60 + 2) << label.content;
    }
    // Tick labels end 6 px left of the plot; the rotated title's glyphs reach x 18 + 6.
    for (const Element& text : elements(svg, "text")) {
      if (text.attributes.at("text-anchor") != "end") continue;
      // Text anchored at its end has x as its right edge, so the width is taken off to find the
      // left one.
      const double width = generousWidth(text.content, text.number("font-size"));
      EXPECT_GT(text.number("x") - width, 18 + 6) << "tick " << text.content;
    }
  }
}

// Labels of the shapes the axes have: days of a month and of a year, weeks, hours of a week.
TEST(SvgBarChart, ManyBinsDropTheCountsAndThinTheLabels) {
  const auto dates = [](int bins) {
    std::vector<std::string> labels;
    for (int i = 0; i < bins; ++i) {
      // Month and day both start at 10 to keep each label ten characters long and distinct. They
      // need not be real dates: the last of 365 is "1993-23-10".
      labels.push_back("1993-" + std::to_string(10 + i / 28) + "-" + std::to_string(10 + i % 28));
    }
    return labels;
  };
  std::vector<std::string> weeks, weekHours;
  for (int i = 0; i < 60; ++i) weeks.push_back("1993-W" + std::to_string(10 + i));
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
    // The parentheses make a std::string of the blank and the hour first; two plain C strings
    // cannot be added.
    for (const std::string& hour : hourLabels()) weekHours.push_back(day + (" " + hour));
  }
  for (const std::vector<std::string>& labels : {dates(31), weeks, weekHours, dates(365)}) {
    ChartStack stack{"in", {}};
    for (std::size_t i = 0; i < labels.size(); ++i) stack.values.push_back(1000.0 + i);
    const std::string svg = svgBarChart(chartOf(labels, {stack}), SvgFrame::kDocument);
    EXPECT_EQ(bars(svg).size(), labels.size());
    std::vector<Element> shown;
    for (const Element& text : elements(svg, "text")) {
      // Bin labels are recognised by their exact text; none of these shapes can be mistaken for a
      // tick label or a count, which are bare numbers.
      if (std::find(labels.begin(), labels.end(), text.content) != labels.end()) {
        shown.push_back(text);
      }
    }
    // Guards against thinning too far, and makes the index 1 used below valid.
    ASSERT_GT(shown.size(), 4u) << labels.size();
    // Bin labels are centred on their x, so two stay apart when the gap is at least the sum of
    // their halves.
    const auto half = [](const Element& label) {
      return generousWidth(label.content, label.number("font-size")) / 2;
    };
    for (std::size_t i = 1; i < shown.size(); ++i) {
      EXPECT_GE(shown[i].number("x") - shown[i - 1].number("x"),
                half(shown[i]) + half(shown[i - 1]))
          << shown[i - 1].content << " and " << shown[i].content;
    }
    for (const Element& label : shown) {
      EXPECT_GE(label.number("x") - half(label), 0) << label.content;
      EXPECT_LE(label.number("x") + half(label), 800) << label.content;
    }
    if (labels == weekHours) {
      EXPECT_EQ(shown[1].content, "Mon 12") << "a label every 12 hours";
    }
    // With 168 bins even 780 px would leave under 5 px a bar, too little for a count. For 31 and
    // 60 bins the test leaves it open whether counts are drawn.
    if (labels.size() > 100) {
      EXPECT_TRUE(countLabels(svg).empty()) << labels.size();
    }
  }
}

TEST(SvgBarChart, FramesAndAccessibleText) {
  // The parentheses matter: 24 values of 7, where braces would give the two values 24 and 7.
  const BarChart chart = chartOf(hourLabels(), {{"in", std::vector<double>(24, 7)}});
  const std::string document = svgBarChart(chart, SvgFrame::kDocument);
  EXPECT_TRUE(document.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  EXPECT_NE(document.find("viewBox=\"0 0 800 400\" width=\"800\" height=\"400\""),
            std::string::npos);
  EXPECT_NE(document.find(">Mailbox log covers 1993-03-01 to 1993-03-30.</text>"),
            std::string::npos);
  for (SvgFrame frame : {SvgFrame::kWide, SvgFrame::kNarrow}) {
    const std::string svg = svgBarChart(chart, frame);
    EXPECT_TRUE(svg.starts_with("<svg ")) << svg.substr(0, 60);
    // The first width in the string must be at or after the first rect, which shows that the svg
    // tag has none. A stroke-width ahead of that rect would match as well and fail this.
    EXPECT_EQ(svg.find("width=\""), svg.find("width=\"", svg.find("<rect")))
        << "a fixed width on the page's chart";
    EXPECT_EQ(svg.find(">Mailbox connections</text>"), std::string::npos)
        << "the page shows the title itself";
    EXPECT_EQ(bars(svg).size(), 24u);
  }
  // A phone shows no title of a bar: the narrow chart has its own alone.
  const std::string narrow = svgBarChart(chart, SvgFrame::kNarrow);
  // First and last occurrence being the same means there is no second title element.
  EXPECT_EQ(narrow.find("<title>"), narrow.rfind("<title>"));
  EXPECT_EQ(document.find("<g class=\"bar\"><title>00: 7</title>"), document.find("<g class="));
  for (const std::string& svg : {document, narrow}) {
    // The search starts at the svg tag to pass over the bracket that ends the XML declaration.
    const std::size_t open = svg.find('>', svg.find("<svg")) + 1;
    // 45 is the length of the expected text with its newline, so this compares a prefix: the title
    // has to be the first thing inside the root.
    EXPECT_EQ(svg.substr(open, 45), "\n<title>Mailbox connections. Incoming mailbox");
    const std::vector<Element> desc = elements(svg, "desc");
    ASSERT_EQ(desc.size(), 1u);
    EXPECT_NE(desc[0].content.find("24 bars from 00 to 23"), std::string::npos) << desc[0].content;
    EXPECT_NE(desc[0].content.find("1993-03-01 to 1993-03-30"), std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("href"), std::string::npos);
  }
}

TEST(SvgBarChart, NothingToDrawSaysSo) {
  const std::string svg =
      svgBarChart(chartOf(hourLabels(), {{"in", std::vector<double>(24, 0)}}), SvgFrame::kDocument);
  // Unlike a single zero bin among others, a chart of zeros has no bar groups at all.
  EXPECT_TRUE(bars(svg).empty());
  EXPECT_NE(svg.find("no connections found!"), std::string::npos);
  EXPECT_TRUE(countLabels(svg).empty());
}

// Hostile text everywhere the chart draws text, rendered by a real SVG reader, which refuses a
// document that is not well-formed XML.
TEST(SvgCharts, HostileTextLeavesTheDocumentWellFormed) {
  if (rsvgConvert().empty()) GTEST_SKIP() << "rsvg-convert is not installed";
  // Mixes markup characters, control characters, a byte that UTF-8 never uses, and the ends of a
  // CDATA section and a comment. The second part needs its explicit length of 6, as it starts with
  // a NUL that would otherwise end the string.
  const std::string hostile =
      std::string("<&>\"'\x01\x1b\x7f\xC2\x85\xFF") + std::string("\0]]>--", 6) + "x";
  // Two stacks, so that the hostile names reach the legend too.
  BarChart chart = chartOf({hostile, "b"}, {{hostile, {1, 2}}, {hostile + "2", {3, 0}}});
  chart.title = chart.subtitle = chart.period = chart.xTitle = chart.yTitle = hostile;
  HeatMap map;
  map.title = map.subtitle = map.period = map.xTitle = map.yTitle = map.valueName = hostile;
  map.rowLabels = {hostile, "Tue"};
  map.columnLabels = {hostile, "01", "02"};
  // Two rows of three columns need exactly these six values.
  map.values = {1, 2, 3, 4, 5, 6};
  TempDir dir;
  int index = 0;
  for (const std::string& svg :
       {svgBarChart(chart, SvgFrame::kDocument), svgHeatMap(map, SvgFrame::kDocument)}) {
    for (char c : svg) {
      // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20
      // without the cast.
      const auto code = static_cast<unsigned char>(c);
      ASSERT_FALSE(code < 0x20 && c != '\n') << "control character " << int(code);
    }
    const std::string name = "chart" + std::to_string(index++);
    dir.write(name + ".svg", svg);
    const PipeResult render =
        runPiped({rsvgConvert(), "-o", dir.file(name + ".png"), dir.file(name + ".svg")}, "");
    EXPECT_EQ(render.exitStatus, 0) << render.err;
  }
}

// CIE lightness (L*) of a colour "#rrggbb".
double lightness(const std::string& hex) {
  double linear[3];
  for (int i = 0; i < 3; ++i) {
    // Each channel is two hex digits after the hash: in "#1f4e8c" red is 1f, 31 of 255, or about
    // 0.12.
    const double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    // Undoes the sRGB curve, as luminance can be summed only from linear light.
    linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  // The weights add up to 1, so white has y = 1 and a lightness of 116 - 16 = 100; near black the
  // formula changes to a straight line.
  const double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
  return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
}

TEST(SvgCharts, ColoursStayApartInGrey) {
  // Two stacks (incoming and outgoing) as far apart in lightness as grey print can show.
  EXPECT_GE(std::abs(lightness(kStackFills[0]) - lightness(kStackFills[1])), 35);
  for (std::size_t i = 0; i < std::size(kStackFills); ++i) {
    for (std::size_t j = i + 1; j < std::size(kStackFills); ++j) {
      // The closest pair is the second and third fill, about 78 and 59, 19 apart; a new fill has
      // to keep 15 from each of the others.
      EXPECT_GE(std::abs(lightness(kStackFills[i]) - lightness(kStackFills[j])), 15) << i << j;
    }
  }
  EXPECT_GE(lightness(kHeatLight) - lightness(kHeatDark), 70);
}

TEST(SvgHeatMap, ACellAValueDarkerForMore) {
  HeatMap map;
  map.title = "Mailbox connections";
  map.rowLabels = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  map.columnLabels = hourLabels();
  // 7 x 24 values, row by row, running 0 to 49 over and over, with the column "05" set to zero in
  // each row.
  for (int i = 0; i < 168; ++i) map.values.push_back(i % 24 == 5 ? 0 : i % 50);
  map.valueName = "connections";
  const std::string svg = svgHeatMap(map, SvgFrame::kDocument);
  std::vector<Element> cells;
  for (const Element& rect : elements(svg, "rect")) {
    // Rects without a class are passed over first, since at() would throw on them.
    if (rect.attributes.contains("class") && rect.attributes.at("class") == "cell") {
      cells.push_back(rect);
    }
  }
  ASSERT_EQ(cells.size(), 168u);
  // Index 27 is row 1, column 3, and holds 27 % 50 = 27.
  EXPECT_EQ(cells[24 + 3].content, "<title>Tue 03: 27</title>");
  EXPECT_EQ(cells[5].content, "<title>Mon 05: 0</title>");
  EXPECT_EQ(cells[5].attributes.at("fill"), kHeatLight);
  // Darker for more: lightness falls as the value grows, the highest (49) the darkest.
  std::map<double, double> lightnessOf;
  for (std::size_t i = 0; i < 168; ++i) {
    // Cells of equal value share one entry, and the map sorts by value, so neighbours in it are
    // the next lower and higher values.
    lightnessOf[map.values[i]] = lightness(cells[i].attributes.at("fill"));
  }
  for (auto it = std::next(lightnessOf.begin()); it != lightnessOf.end(); ++it) {
    // Strictly less: even a step of 1 in the value has to give a darker fill.
    EXPECT_LT(it->second, std::prev(it)->second) << "value " << it->first;
  }
  EXPECT_NEAR(lightnessOf.rbegin()->second, lightness(kHeatDark), 0.5);
  // Rows and columns line up: the cells of a row share their y, those of a column their x.
  EXPECT_EQ(cells[0].attributes.at("y"), cells[23].attributes.at("y"));
  // 144 is 6 x 24, the first cell of the Sunday row. The coordinates are compared as text, so they
  // must be written alike.
  EXPECT_EQ(cells[0].attributes.at("x"), cells[144].attributes.at("x"));
  EXPECT_NE(svg.find(">Sun</text>"), std::string::npos);
  EXPECT_NE(svg.find("text-anchor=\"end\">49</text>"), std::string::npos)
      << "the legend's highest value";
  // 49 occurs at index 49 (Wed 01) and again at 99 (Fri 03); the first of equal highest values is
  // the one to be named.
  EXPECT_NE(svg.find("the highest is 49 at Wed 01"), std::string::npos) << "in its <desc>";
}

}  // namespace
}  // namespace braxel
