/*
 * Checks the two SVG drawing functions from outside, by reading back the text they return. The
 * helpers at the top pull tags, bar groups and count labels out of that text with regular
 * expressions and string searches, so a test works on numbers such as x, y and height instead of
 * comparing whole pictures. Text widths are not measured but estimated on the large side, and the
 * overlap tests rest on that estimate. Builders supply sample charts that a test then alters
 * before drawing. One test also passes its output to an external SVG renderer and is skipped where
 * that is not installed.
 */
#include "report/svg_chart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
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
  // Keyed by attribute name, with the values as they stand in the SVG text, entities still
  // escaped.
  std::map<std::string, std::string> attributes;
  // Empty for a self-closed tag. Otherwise the raw text up to the closing tag, child markup
  // included: a heat map cell holds "<title>Tue 03: 27</title>".
  std::string content;

  // Throws when the attribute is absent or does not start with a number, so a missing coordinate
  // ends the test with an exception instead of passing as 0.
  double number(const std::string& attribute) const { return std::stod(attributes.at(attribute)); }
};

// Finds the tags called `name`, in document order, which the callers rely on when they index the
// result. An attribute name may hold lower case letters, digits and hyphens alone: a tag with one
// such as viewBox is not matched at all. Elements of one name must not be nested in each other,
// because the content ends at the first closing tag.
std::vector<Element> elements(const std::string& svg, const std::string& name) {
  std::vector<Element> found;
  const std::regex tag("<" + name + R"(((?:\s+[a-z0-9-]+="[^"]*")*)\s*(/?)>)");
  // The backslash keeps the closing parenthesis and the quote apart, since that pair would end the
  // raw string here. The regular expression reads it as a plain quote.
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
      // The first character after the tag's ">", where the content starts.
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
  // In drawing order, so the bottom stack comes first. A stack whose value is zero has no rect,
  // and the index then no longer equals the stack's number.
  std::vector<Element> rects;
};

// Cuts the SVG at each bar group and reads the group up to its first "</g>", so a bar must not
// contain a group of its own.
std::vector<Bar> bars(const std::string& svg) {
  std::vector<Bar> found;
  for (std::size_t at = svg.find("<g class=\"bar\">"); at != std::string::npos;
       at = svg.find("<g class=\"bar\">", at + 1)) {
    const std::string group = svg.substr(at, svg.find("</g>", at) - at);
    // The 7 skips the tag "<title>" itself. A narrow chart's bars have no title, and the text
    // stored for them is then not a title: use only the rects of such a chart.
    const std::size_t title = group.find("<title>") + 7;
    found.push_back({group.substr(title, group.find("</title>") - title), elements(group, "rect")});
  }
  return found;
}

std::vector<std::string> hourLabels() {
  std::vector<std::string> labels;
  for (int hour = 0; hour < 24; ++hour) {
    // Two digits each, so hour 7 gives "07" and the labels run from "00" to "23".
    labels.push_back(std::string(1, static_cast<char>('0' + hour / 10)) +
                     static_cast<char>('0' + hour % 10));
  }
  return labels;
}

// Leaves the other members at their defaults: stacked bars, whole counts, no months, no partial
// bins and no weekends. Each stack needs as many values as there are labels.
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
    // The axis of a document chart lies at y 350. Hour labels such as "07" are numeric too, but
    // stand below it, and the limit of 360 keeps them out. The function therefore suits
    // SvgFrame::kDocument only.
    if (numeric && text.attributes.at("text-anchor") != "end" && text.number("y") < 350 + 10) {
      labels.push_back(text);
    }
  }
  return labels;
}

// A generous width of `text` at `size` px: a digit or letter 0.7 of the size (the face's digits
// are about 0.64), a comma, point, hyphen or blank 0.4.
double generousWidth(const std::string& text, double size) {
  // "86.80" at 10 px comes to 4 x 7 + 4 = 32 px.
  double width = 0;
  for (char c : text)
    width += (std::string_view(",.- ").find(c) != std::string_view::npos ? 0.4 : 0.7) * size;
  return width;
}

// Gives the first of two fixed paths that this user may execute, or an empty string, on which the
// calling test skips itself.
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
  EXPECT_TRUE(found[0].rects.empty()) << "hour 0 has nothing to draw";
  EXPECT_EQ(found[5].title, "05: incoming 5, outgoing 10, together 15");
  // The upper rect of the highest bar. Its top edge is the top of the plot, from which the scale
  // of all other bars is worked out.
  const Element& top = found[23].rects.at(1);
  const double plotTop = top.number("y");
  const double plotHeight = 350 - plotTop;
  EXPECT_GE(plotTop, 80);
  // Starts at 1 because hour 0 has no rects to index. Hour 5 must be 5/69 of the plot's height for
  // its lower part and 10/69 for its upper one.
  for (int hour = 1; hour < 24; ++hour) {
    const std::vector<Element>& rects = found[static_cast<std::size_t>(hour)].rects;
    ASSERT_EQ(rects.size(), 2u) << hour;
    const Element& lower = rects[0];
    const Element& upper = rects[1];
    EXPECT_NEAR(lower.number("y") + lower.number("height"), 350, 0.01) << hour;
    // The upper part ends where the lower one starts. The tolerance allows for coordinates written
    // with few decimals.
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
  // The outline is what tells a legend swatch from a bar or the background, so the rects with a
  // stroke are counted, a true adding 1.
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
  // Thursday's zero still gets its "0.00", though a zero draws no rect.
  EXPECT_EQ(shown, (std::vector<std::string>{"86.80", "93.00", "74.40", "0.00", "80.25", "88.20",
                                             "103.20"}));
  // With a single stack the title holds just the label and the value, without the stack's name or
  // a total.
  EXPECT_EQ(bars(svg)[4].title, "Fri: 80.25");
}

// The count labels of 24 bars for counts of several widths: each stays inside its own slot
// (flat ones by their width, upright ones by their height), and the tick labels stay clear of
// the Y axis' title, all judged with generous widths.
TEST(SvgBarChart, CountLabelsAndTickLabelsNeverMeet) {
  // From 100 to 123 at the lowest scale up to 300 to 369 million at the highest, so that flat,
  // smaller and upright labels all have reason to occur.
  for (double scale : {1.0, 10.0, 1e3, 1e4, 1e5, 1e6, 3e6}) {
    ChartStack stack{"in", {}};
    for (int hour = 0; hour < 24; ++hour) stack.values.push_back(std::round(scale * (100 + hour)));
    const std::string svg = svgBarChart(chartOf(hourLabels(), {stack}), SvgFrame::kDocument);
    const std::vector<Element> labels = countLabels(svg);
    ASSERT_EQ(labels.size(), 24u) << scale;
    // The first line drawn starts at the plot's left edge, which moves with the width of the tick
    // labels, and the plot ends at x 780. A slot is the share of one of the 24 bars.
    const double slot = (780 - elements(svg, "line").front().number("x1")) / 24;
    for (std::size_t i = 1; i < labels.size(); ++i) {
      const double size = labels[i].number("font-size");
      const double gap = labels[i].number("x") - labels[i - 1].number("x");
      const bool upright = labels[i].attributes.contains("transform");
      // A label turned upright takes only its font size across. Nine digits and two commas at 10
      // px need 71 px flat, while a slot is at most 780 / 24 = 32.5 px.
      const double extent = upright ? size : generousWidth(labels[i].content, size);
      EXPECT_GE(gap, extent) << "scale " << scale << ", labels " << labels[i - 1].content << " and "
                             << labels[i].content;
      EXPECT_LE(extent, slot) << scale;
    }
    // The upright labels of the highest bar end below the header's lines (the lowest at 60).
    for (const Element& label : labels) {
      if (!label.attributes.contains("transform")) continue;
      // An upright label runs upwards from its y, so its length is taken off y to find its top
      // end.
      const double length = generousWidth(label.content, label.number("font-size"));
      EXPECT_GT(label.number("y") - length, 60 + 2) << label.content;
    }
    // Tick labels end 6 px left of the plot; the rotated title's glyphs reach x 18 + 6.
    for (const Element& text : elements(svg, "text")) {
      if (text.attributes.at("text-anchor") != "end") continue;
      const double width = generousWidth(text.content, text.number("font-size"));
      EXPECT_GT(text.number("x") - width, 18 + 6) << "tick " << text.content;
    }
  }
}

// Labels of the shapes the axes have: days of a month and of a year, weeks, hours of a week.
TEST(SvgBarChart, ManyBinsDropTheCountsAndThinTheLabels) {
  // Not real dates: the day part runs from 10 to 37 and the month part from 10 up, so that each
  // label is distinct and ten characters long. Bin 30 is "1993-11-12".
  const auto dates = [](int bins) {
    std::vector<std::string> labels;
    for (int i = 0; i < bins; ++i) {
      labels.push_back("1993-" + std::to_string(10 + i / 28) + "-" + std::to_string(10 + i % 28));
    }
    return labels;
  };
  std::vector<std::string> weeks, weekHours;
  for (int i = 0; i < 60; ++i) weeks.push_back("1993-W" + std::to_string(10 + i));
  for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) {
    for (const std::string& hour : hourLabels()) weekHours.push_back(day + (" " + hour));
  }
  for (const std::vector<std::string>& labels : {dates(31), weeks, weekHours, dates(365)}) {
    ChartStack stack{"in", {}};
    for (std::size_t i = 0; i < labels.size(); ++i) stack.values.push_back(1000.0 + i);
    const std::string svg = svgBarChart(chartOf(labels, {stack}), SvgFrame::kDocument);
    EXPECT_EQ(bars(svg).size(), labels.size());
    std::vector<Element> shown;
    for (const Element& text : elements(svg, "text")) {
      // A bin label is recognised by its exact text. The counts and tick labels are plain numbers,
      // which none of these labels is.
      if (std::find(labels.begin(), labels.end(), text.content) != labels.end()) {
        shown.push_back(text);
      }
    }
    ASSERT_GT(shown.size(), 4u) << labels.size();
    // Bin labels are centred on their x, so two neighbours stay apart when the distance between
    // them is at least half of each width together.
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
      // The first label drawn is "Mon 00", so the second one shows the step: 12 hours, not an odd
      // number that would drift through the day.
      EXPECT_EQ(shown[1].content, "Mon 12") << "a label every 12 hours";
    }
    // This takes in the 168 hours of a week and the 365 days. At 168 bins a slot is under 780 /
    // 168 = 4.6 px.
    if (labels.size() > 100) {
      EXPECT_TRUE(countLabels(svg).empty()) << labels.size();
    }
  }
}

TEST(SvgBarChart, FramesAndAccessibleText) {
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
    // The first width in the text must be the one found from the first rect onwards, which proves
    // that the svg tag itself has none and can fill its box.
    EXPECT_EQ(svg.find("width=\""), svg.find("width=\"", svg.find("<rect")))
        << "a fixed width on the page's chart";
    EXPECT_EQ(svg.find(">Mailbox connections</text>"), std::string::npos)
        << "the page shows the title itself";
    EXPECT_EQ(bars(svg).size(), 24u);
  }
  // A phone shows no title of a bar: the narrow chart has its own alone.
  const std::string narrow = svgBarChart(chart, SvgFrame::kNarrow);
  // Searching from the front and from the back finds the same place only if there is exactly one
  // title.
  EXPECT_EQ(narrow.find("<title>"), narrow.rfind("<title>"));
  EXPECT_EQ(document.find("<g class=\"bar\"><title>00: 7</title>"), document.find("<g class="));
  for (const std::string& svg : {document, narrow}) {
    // The search starts at "<svg" because a document begins with an XML declaration, which has a
    // ">" of its own.
    const std::size_t open = svg.find('>', svg.find("<svg")) + 1;
    // The title has to be the first child, where SVG readers look for the name of the picture. The
    // 45 characters are the length of the expected text, its line break included.
    EXPECT_EQ(svg.substr(open, 45), "\n<title>Mailbox connections. Incoming mailbox");
    const std::vector<Element> desc = elements(svg, "desc");
    ASSERT_EQ(desc.size(), 1u);
    EXPECT_NE(desc[0].content.find("24 bars from 00 to 23"), std::string::npos) << desc[0].content;
    EXPECT_NE(desc[0].content.find("1993-03-01 to 1993-03-30"), std::string::npos);
    EXPECT_EQ(svg.find("<script"), std::string::npos);
    EXPECT_EQ(svg.find("href"), std::string::npos);
  }
}

// The months of 1993, a bar a day: where each begins, January labelled by its year.
std::vector<AxisMark> monthsOf1993(int from = 1) {
  // The empty entry at 0 lets the month's number from 1 to 12 be the index, as in the table of
  // lengths.
  static const char* names[] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const int lengths[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::vector<AxisMark> marks;
  // Counted from the first day of `from`, not of the year: starting at 3, March is at 0 and April
  // at 31.
  double at = 0;
  for (int month = from; month <= 12; ++month) {
    const std::string name = names[month];
    // January 1993 is month 1993 x 12 + 0 = 23916. Its label is already the year, so it has no
    // separate opening text.
    marks.push_back(
        {at, 1993 * 12 + month - 1, month == 1 ? "1993" : name, month == 1 ? "" : name + " 1993"});
    at += lengths[month];
  }
  return marks;
}

BarChart dailyChart(int days, std::vector<AxisMark> months) {
  std::vector<std::string> labels;
  ChartStack stack{"in", {}};
  for (int i = 0; i < days; ++i) {
    // "d0", "d1" and so on match no other text of the chart, so a test can tell whether a bin
    // label was drawn.
    labels.push_back("d" + std::to_string(i));
    stack.values.push_back(50 + i % 7);
  }
  BarChart chart = chartOf(labels, {stack});
  chart.months = std::move(months);
  chart.xTitle = "day";
  return chart;
}

TEST(SvgBarChart, MonthsAreThinnedToThoseThatFitEachRightOfItsTick) {
  const struct {
    SvgFrame frame;
    std::vector<AxisMark> marks;
    int days;
    std::vector<std::string> shown;
  } cases[] = {
      // A year: every month on a wide chart, every other one on a phone's.
      {SvgFrame::kWide,
       monthsOf1993(),
       365,
       {"1993", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}},
      {SvgFrame::kNarrow, monthsOf1993(), 365, {"1993", "Mar", "May", "Jul", "Sep", "Nov"}},
      // From 30 March: two days of March are too few for its label; April has the year.
      {SvgFrame::kWide,
       [] {
         std::vector<AxisMark> marks = monthsOf1993(3);
         // Moves the axis' left end to 30 March. March would start at -29 and is held at 0, and
         // April lands on 31 - 29 = 2, which leaves March two bins.
         for (AxisMark& mark : marks) mark.at = std::max(0.0, mark.at - 29);
         return marks;
       }(),
       276,
       {"Apr 1993", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}},
  };
  for (const auto& c : cases) {
    const std::string svg = svgBarChart(dailyChart(c.days, c.marks), c.frame);
    std::vector<Element> labels;
    for (const Element& text : elements(svg, "text")) {
      const auto anchor = text.attributes.find("text-anchor");
      // Picks the month labels by their place: set from their start, not rotated, and in a strip
      // of heights that holds the axis labels of both the wide and the narrow frame.
      if (anchor != text.attributes.end() && anchor->second == "start" &&
          !text.attributes.contains("transform") && text.number("y") > 240 &&
          text.number("y") < 310 && text.content != "in") {
        labels.push_back(text);
      }
    }
    std::vector<std::string> shown;
    for (const Element& label : labels) shown.push_back(label.content);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(svg.find(">d0</text>"), std::string::npos) << "no bin label beside the months";
    // Each right of a tick, and clear of the next.
    std::vector<double> ticks;
    for (const Element& line : elements(svg, "line")) {
      // A tick on the X axis is known by its height of exactly 5 px.
      if (line.number("y2") - line.number("y1") == 5) ticks.push_back(line.number("x1"));
    }
    // A month whose label is dropped loses its tick as well: the phone's year has 6 ticks for its
    // 12 months.
    ASSERT_EQ(ticks.size(), labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_NEAR(labels[i].number("x"), ticks[i] + 3, 0.1) << labels[i].content;
      // Reckoned at 12 px, from the label's left edge, since these labels are not centred.
      const double end = labels[i].number("x") + generousWidth(labels[i].content, 12);
      if (i + 1 < labels.size()) {
        EXPECT_LT(end, ticks[i + 1]) << labels[i].content;
      }
      EXPECT_LE(end, c.frame == SvgFrame::kNarrow ? 360 : 800) << labels[i].content;
    }
  }
}

// The texts of a page's legend: those under `below`, set from their start.
std::vector<std::string> legendTexts(const std::string& svg, double below) {
  std::vector<std::string> texts;
  for (const Element& text : elements(svg, "text")) {
    // Legend texts carry no text-anchor attribute, which separates them from the axis texts at
    // similar heights.
    if (text.number("y") > below && !text.attributes.count("text-anchor")) {
      texts.push_back(text.content);
    }
  }
  return texts;
}

TEST(SvgBarChart, PartialBinsAreLighterAndWeekendsBandedBothNamedInTheLegend) {
  BarChart chart = dailyChart(28, {});
  chart.partial.assign(28, false);
  chart.partial.front() = chart.partial.back() = true;
  chart.partialName = "partial week";
  // Bins 5 and 6 of each seven are a weekend, which makes eight such bins in four pairs.
  for (int i = 0; i < 28; ++i) chart.weekend.push_back(i % 7 >= 5);
  for (SvgFrame frame : {SvgFrame::kWide, SvgFrame::kNarrow}) {
    const std::string svg = svgBarChart(chart, frame);
    const std::vector<Bar> found = bars(svg);
    ASSERT_EQ(found.size(), 28u);
    for (std::size_t i = 0; i < found.size(); ++i) {
      const bool partial = i == 0 || i == 27;
      EXPECT_EQ(found[i].rects.at(0).attributes.count("fill-opacity"), partial ? 1u : 0u) << i;
    }
    int bands = 0;
    for (const Element& rect : elements(svg, "rect")) {
      // The two days of a weekend share one band, hence four and not eight. The legend's swatch
      // has the same fill but also an outline, and is left out by that.
      bands += rect.attributes.at("fill") == kWeekendFill && !rect.attributes.contains("stroke");
    }
    EXPECT_EQ(bands, 4) << "a band a weekend";
    // The chart has one stack, so the stack's name is not in the legend.
    EXPECT_EQ(legendTexts(svg, 250), (std::vector<std::string>{"partial week", "weekend"}));
    EXPECT_NE(svg.find("The lighter bars are a partial week each."), std::string::npos);
  }
  // Asked of the wide chart because a narrow one has no titles on its bars.
  EXPECT_EQ(bars(svgBarChart(chart, SvgFrame::kWide))[0].title, "d0, partial week: 50");
  // A year of days on a phone: a day is too narrow for a band.
  BarChart year = dailyChart(365, monthsOf1993());
  for (int i = 0; i < 365; ++i) year.weekend.push_back(i % 7 >= 5);
  // 365 days in at most 360 px are under 1 px each, below the 3 px a band needs. The legend must
  // then drop its entry too, or it would explain something not drawn.
  const std::string narrow = svgBarChart(year, SvgFrame::kNarrow);
  EXPECT_EQ(narrow.find(std::string("fill=\"") + kWeekendFill), std::string::npos);
  EXPECT_EQ(narrow.find(">weekend</text>"), std::string::npos);
}

TEST(SvgBarChart, SideBySideBarsStandOnTheAxisEachAsHighAsItsValue) {
  BarChart chart = chartOf({"a", "b", "c"}, {{"ALL", {10, 20, 0}}, {"G4", {30, 5, 5}}});
  chart.layout = StackLayout::kSideBySide;
  const std::string svg = svgBarChart(chart, SvgFrame::kWide);
  const std::vector<Bar> found = bars(svg);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[1].title, "b: ALL 20, G4 5") << "no total of sets that share callsigns";
  const Element& tallest = found[0].rects.at(1);
  // The scale follows the highest single value, 30, and not the 40 that the first pair adds up to.
  // With the axis at 290 and the top at 24 the plot is 266 px high, so 10 gives about 88.7 px and
  // 20 about 177.3.
  const double height = tallest.number("height");
  EXPECT_NEAR(tallest.number("y"), 24, 0.02) << "the highest one, 30, reaches the plot's top";
  // Covers the first two bins. The third has one rect, because its first value is zero, and is
  // checked separately below.
  for (std::size_t bin = 0; bin < 2; ++bin) {
    const std::vector<Element>& rects = found[bin].rects;
    ASSERT_EQ(rects.size(), 2u);
    // The two bars of a pair touch, with no space between them.
    EXPECT_NEAR(rects[1].number("x"), rects[0].number("x") + rects[0].number("width"), 0.02);
    EXPECT_EQ(rects[0].attributes.at("fill"), kStackFills[0]);
    EXPECT_EQ(rects[1].attributes.at("fill"), kStackFills[1]);
    for (const Element& rect : rects) {
      EXPECT_NEAR(rect.number("y") + rect.number("height"), 290, 0.02);
    }
  }
  EXPECT_NEAR(found[0].rects[0].number("height"), height / 3, 0.02);
  EXPECT_NEAR(found[1].rects[0].number("height"), height * 2 / 3, 0.02);
  ASSERT_EQ(found[2].rects.size(), 1u) << "nothing drawn for a zero";
  EXPECT_GT(found[2].rects[0].number("x"), found[1].rects[1].number("x"));
  EXPECT_EQ(svg.find("class=\"counts\""), std::string::npos) << "no counts over a pair";
  EXPECT_NE(svg.find("ALL and G4 side by side"), std::string::npos);
}

// A page's legend stands on lines of its own under the X axis' title and inside the picture,
// wrapping where a line is full; the picture grows to hold it.
TEST(SvgBarChart, APageLegendKeepsClearOfTheAxisTitle) {
  BarChart chart = dailyChart(30, {});
  // Replaces the single stack of dailyChart by three, each with 30 values to match the 30 labels.
  // With the partial bins and the weekends the legend has five entries.
  chart.stacks = {{"GB7", std::vector<double>(30, 5)},
                  {"NON-GB7", std::vector<double>(30, 7)},
                  {"GB7ABCD", std::vector<double>(30, 1)}};
  chart.partial.assign(30, false);
  chart.partial[0] = true;
  chart.partialName = "partial week";
  for (int i = 0; i < 30; ++i) chart.weekend.push_back(i % 7 >= 5);
  for (SvgFrame frame : {SvgFrame::kWide, SvgFrame::kNarrow}) {
    const double width = frame == SvgFrame::kWide ? 800 : 360;
    const std::string svg = svgBarChart(chart, frame);
    const std::vector<Element> texts = elements(svg, "text");
    // Found by its text, "day", which dailyChart sets. Everything lower than this title is taken
    // to be the legend.
    const auto title = std::find_if(texts.begin(), texts.end(),
                                    [](const Element& t) { return t.content == "day"; });
    ASSERT_NE(title, texts.end());
    std::vector<Element> legend;
    for (const Element& text : texts) {
      if (text.number("y") > title->number("y")) legend.push_back(text);
    }
    ASSERT_EQ(legend.size(), 5u);
    std::set<double> lines;
    for (const Element& text : legend) {
      // A swatch of 11 px stands left of the name and no higher than 10 px over its baseline.
      EXPECT_GE(text.number("y") - 10, title->number("y") + 4) << text.content;
      EXPECT_LE(text.number("x") + generousWidth(text.content, 12), width) << text.content;
      // Entries on one line share their y, so the number of distinct heights is the number of
      // lines.
      lines.insert(text.number("y"));
    }
    EXPECT_EQ(lines.size(), frame == SvgFrame::kWide ? 1u : 2u);
    // viewBox="0 0 800 H" or "0 0 360 H"
    const double height = std::stod(svg.substr(svg.find("viewBox=\"0 0 ") + 17));
    // Leaves 4 px under the last baseline for the parts of letters that hang below it.
    EXPECT_GE(height, *lines.rbegin() + 4);
  }
}

TEST(SvgBarChart, NothingToDrawSaysSo) {
  const std::string svg =
      svgBarChart(chartOf(hourLabels(), {{"in", std::vector<double>(24, 0)}}), SvgFrame::kDocument);
  EXPECT_TRUE(bars(svg).empty());
  EXPECT_NE(svg.find("no connections found!"), std::string::npos);
  EXPECT_TRUE(countLabels(svg).empty());
}

// Hostile text everywhere the chart draws text, rendered by a real SVG reader, which refuses a
// document that is not well-formed XML.
TEST(SvgCharts, HostileTextLeavesTheDocumentWellFormed) {
  if (rsvgConvert().empty()) GTEST_SKIP() << "rsvg-convert is not installed";
  // Markup characters, both quotes, control characters, a two-byte control character in UTF-8 and
  // a byte that is never valid in UTF-8. The second part is given its length of 6 because it
  // starts with a zero byte, which would otherwise end the string at once.
  const std::string hostile =
      std::string("<&>\"'\x01\x1b\x7f\xC2\x85\xFF") + std::string("\0]]>--", 6) + "x";
  // The "2" makes the second stack's name differ from the first.
  BarChart chart = chartOf({hostile, "b"}, {{hostile, {1, 2}}, {hostile + "2", {3, 0}}});
  chart.title = chart.subtitle = chart.period = chart.xTitle = chart.yTitle = hostile;
  HeatMap map;
  map.title = map.subtitle = map.period = map.xTitle = map.yTitle = map.valueName = hostile;
  map.rowLabels = {hostile, "Tue"};
  map.columnLabels = {hostile, "01", "02"};
  map.values = {1, 2, 3, 4, 5, 6};
  TempDir dir;
  int index = 0;
  for (const std::string& svg :
       {svgBarChart(chart, SvgFrame::kDocument), svgHeatMap(map, SvgFrame::kDocument)}) {
    for (char c : svg) {
      // Where char is signed, the bytes of UTF-8 text above 0x7f are negative and would count as
      // below 0x20. The cast prevents that.
      const auto code = static_cast<unsigned char>(c);
      ASSERT_FALSE(code < 0x20 && c != '\n') << "control character " << int(code);
    }
    const std::string name = "chart" + std::to_string(index++);
    dir.write(name + ".svg", svg);
    // The renderer parses the whole file before it can draw, so a document that is not well-formed
    // shows as a non-zero exit status, with its message in the failure text.
    const PipeResult render =
        runPiped({rsvgConvert(), "-o", dir.file(name + ".png"), dir.file(name + ".svg")}, "");
    EXPECT_EQ(render.exitStatus, 0) << render.err;
  }
}

// CIE lightness (L*) of a colour "#rrggbb".
double lightness(const std::string& hex) {
  double linear[3];
  for (int i = 0; i < 3; ++i) {
    // Skips the "#" and reads two hex digits for each of red, green and blue, scaled to 0 to 1.
    const double c = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16) / 255.0;
    // Undoes the sRGB transfer curve, which is linear near black and a power above that. Luminance
    // may only be summed from linear values.
    linear[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  }
  // The weights of the three colours add up to 1, so white has y = 1 and a lightness of 116 - 16 =
  // 100, and black has 0.
  const double y = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
  return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
}

TEST(SvgCharts, ColoursStayApartInGrey) {
  // Two stacks (incoming and outgoing) as far apart in lightness as grey print can show.
  EXPECT_GE(std::abs(lightness(kStackFills[0]) - lightness(kStackFills[1])), 35);
  for (std::size_t i = 0; i < std::size(kStackFills); ++i) {
    // Starting at i + 1 compares each pair once and no colour with itself.
    for (std::size_t j = i + 1; j < std::size(kStackFills); ++j) {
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
  // Seven rows of 24. Column 05 is zero throughout, and the other cells count from 0 to 49 over
  // and over, so each whole number up to 49 occurs.
  for (int i = 0; i < 168; ++i) map.values.push_back(i % 24 == 5 ? 0 : i % 50);
  map.valueName = "connections";
  const std::string svg = svgHeatMap(map, SvgFrame::kDocument);
  std::vector<Element> cells;
  for (const Element& rect : elements(svg, "rect")) {
    if (rect.attributes.contains("class") && rect.attributes.at("class") == "cell") {
      cells.push_back(rect);
    }
  }
  ASSERT_EQ(cells.size(), 168u);
  // Values go row by row, so row 1 and column 3 are at 24 + 3 = 27, where the value is 27 as well.
  EXPECT_EQ(cells[24 + 3].content, "<title>Tue 03: 27</title>");
  EXPECT_EQ(cells[5].content, "<title>Mon 05: 0</title>");
  EXPECT_EQ(cells[5].attributes.at("fill"), kHeatLight);
  // Darker for more: lightness falls as the value grows, the highest (49) the darkest.
  std::map<double, double> lightnessOf;
  for (std::size_t i = 0; i < 168; ++i) {
    // Cells with equal values write to the same entry. The map keeps its keys in order, so the
    // loop below compares each value with the next lower one.
    lightnessOf[map.values[i]] = lightness(cells[i].attributes.at("fill"));
  }
  for (auto it = std::next(lightnessOf.begin()); it != lightnessOf.end(); ++it) {
    EXPECT_LT(it->second, std::prev(it)->second) << "value " << it->first;
  }
  // The half unit allows for colours rounded to whole steps of 255.
  EXPECT_NEAR(lightnessOf.rbegin()->second, lightness(kHeatDark), 0.5);
  // Rows and columns line up: the cells of a row share their y, those of a column their x.
  EXPECT_EQ(cells[0].attributes.at("y"), cells[23].attributes.at("y"));
  // Index 144 is 6 x 24, the first cell of the last row.
  EXPECT_EQ(cells[0].attributes.at("x"), cells[144].attributes.at("x"));
  EXPECT_NE(svg.find(">Sun</text>"), std::string::npos);
  EXPECT_NE(svg.find("text-anchor=\"end\">49</text>"), std::string::npos)
      << "the legend's highest value";
  // The value 49 is at index 49, which is row 2, column 1, and again at index 99, Fri 03. On a tie
  // the first one is named.
  EXPECT_NE(svg.find("the highest is 49 at Wed 01"), std::string::npos) << "in its <desc>";
}

// Means too wide for a cell at two decimals are written to one; a phone's scale has its name
// under it, inside the picture.
TEST(SvgHeatMap, MeansFitTheirCellsAndTheScaleItsPicture) {
  HeatMap map;
  map.rowLabels = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  map.columnLabels = hourLabels();
  // Nine values from 10.00 to 10.88. The second cell is 10.11, which must be "10.11" in its title
  // but "10.1" in the cell.
  for (int i = 0; i < 168; ++i) map.values.push_back(10 + i % 9 * 0.11);
  map.means = true;
  map.xTitle = "hour of the day";
  map.yTitle = "day of the week";
  map.valueName = "connections per day";
  const std::string wide = svgHeatMap(map, SvgFrame::kWide);
  EXPECT_NE(wide.find("<title>Mon 01: 10.11</title>"), std::string::npos);
  EXPECT_NE(wide.find(">10.1</text>"), std::string::npos) << "written to one decimal";
  EXPECT_EQ(wide.find(">10.11</text>"), std::string::npos);
  for (SvgFrame frame : {SvgFrame::kWide, SvgFrame::kNarrow}) {
    const std::string svg = svgHeatMap(map, frame);
    const double width = frame == SvgFrame::kWide ? 800 : 360;
    const double height = std::stod(svg.substr(svg.find("viewBox=\"0 0 ") + 17));
    for (const Element& text : elements(svg, "text")) {
      // Only the scale's name is checked here. Its x is taken as its left edge, and 4 px are kept
      // free under its baseline.
      if (text.content != "connections per day") continue;
      EXPECT_LE(text.number("x") + generousWidth(text.content, 12), width);
      EXPECT_LE(text.number("y") + 4, height);
    }
  }
}

}  // namespace
}  // namespace braxel
