#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace braxel {

// One layer of a bar chart: its name (for the legend) and a value a bin.
struct ChartStack {
  std::string name;
  std::vector<double> values;  // one a bin, none negative
};

// The start of a month on a calendar axis, which a page's trend is labelled by.
struct AxisMark {
  double at = 0;           // where it starts, in bins from the axis' left end (7.5: mid-bin 7)
  std::int64_t month = 0;  // its place among months: year x 12 + month - 1
  std::string label;       // "Feb", or "1994" for a January
  std::string opening;     // the label when it is the first drawn: "Feb 1994"
};

// How the stacks of a bin stand: on each other (parts of one whole), or side by side.
enum class StackLayout { kStacked, kSideBySide };

// What a bar chart shows, as plain text and numbers. Every text is escaped when drawn.
struct BarChart {
  std::string title;                // the top line
  std::string subtitle;             // the line under it, if any
  std::string period;               // "1993-03-01 to 1993-03-30", if any
  std::vector<std::string> labels;  // one a bin, left to right
  std::vector<ChartStack> stacks;   // bottom first; one stack gives plain bars
  bool means = false;               // values with two decimals, else whole counts
  std::string xTitle;               // "hour of the day"
  std::string yTitle;               // "connections"
  // The rest are a page's alone (a document draws none of them).
  StackLayout layout = StackLayout::kStacked;
  // When given, the X axis is labelled by these months, in order, in place of the bin labels.
  std::vector<AxisMark> months;
  // The bins that cover only part of their period, drawn lighter and named in the legend so.
  std::vector<bool> partial;  // none, or one a bin
  std::string partialName;    // "partial week"
  std::vector<bool> weekend;  // none, or one a bin: a band behind it, named in the legend
};

// A heat map of a grid of values, a row of cells per row label.
struct HeatMap {
  std::string title;
  std::string subtitle;
  std::string period;
  std::vector<std::string> rowLabels;     // "Mon" ... "Sun"
  std::vector<std::string> columnLabels;  // "00" ... "23"
  std::vector<double> values;             // row by row, rows x columns of them, none negative
  bool means = false;
  std::string xTitle;
  std::string yTitle;
  std::string valueName;  // what a value counts, for the legend: "connections"
};

// How a chart is framed: a document of its own, 800 x 400 and narrower in a narrower window,
// with the XML declaration and its title lines drawn at the top; or an element of a page, as
// wide as its box, whose title lines the page shows as text: wide (800 x 340, of class "chart
// wide") or narrow for a phone (360 x 300, of class "chart narrow"), whose text stays legible
// at a phone's width.
enum class SvgFrame { kDocument, kWide, kNarrow };

// The chart as SVG, with no script and no outside reference, scaled by its viewBox. Its
// <title> and <desc> say what it shows. Each bin is a group of class "bar" holding a <title>
// with its values (but in a narrow chart, as a phone shows no title) and a rect a stack that
// has a value there. Count labels above the bars are set smaller or turned upright, or left
// out when the bars are too narrow for them (and side by side); the bin labels are thinned to
// those that fit, or the months are, a tick where each starts. A page's chart has its legend on
// lines under the X axis' title: the stacks (when more than one), the partial bins, and the
// weekends where a day is 3 px wide at least (a band behind them). A chart whose values are all
// zero says it has nothing to draw.
// REQUIRES: every stack has a value a label.
std::string svgBarChart(const BarChart& chart, SvgFrame frame);

// The heat map as SVG, as high as its rows need: one rect of class "cell" a value, shaded on
// one hue from light (zero) to dark (the largest value), its <title> naming its row, column
// and value (but in a narrow one); a legend of the scale under it; each cell's value written
// in it when every value fits.
// REQUIRES: values has rowLabels.size() x columnLabels.size() elements.
std::string svgHeatMap(const HeatMap& map, SvgFrame frame);

// The fills of the stacks, bottom first (past the last they start again), and of the heat map's
// two ends. A dark blue, a light orange and a teal between them in lightness (CIE L* 33, 78,
// 59): apart for readers who do not tell red from green, and in grey print.
inline constexpr const char* kStackFills[] = {"#1f4e8c", "#f5b35c", "#2a9d8f"};
inline constexpr const char* kHeatLight = "#f1f5fb";
inline constexpr const char* kHeatMiddle = "#5b8fd0";
inline constexpr const char* kHeatDark = "#0b2a5c";
// The band behind a weekend's bars: lighter than every fill (L* 94), so no bar fades into it.
inline constexpr const char* kWeekendFill = "#e8ecf2";

}  // namespace braxel
