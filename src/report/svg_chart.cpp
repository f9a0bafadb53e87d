#include "report/svg_chart.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/number_text.h"
#include "base/text_facts.h"
#include "report/markup_text.h"

namespace braxel {

namespace {

constexpr double kYTitleX = 18;
constexpr double kTickFont = 11, kBinFont = 12;
constexpr double kCountFont = 9, kMaxCountFont = 12;
// Count labels turned upright need a bar this wide at least.
constexpr double kUprightSlot = 11;

// A coordinate with at most `decimals` decimals and no trailing zeros, as "%.*f" would round it,
// added to `out`. A chart has thousands of them: the value scaled to whole units of its last
// decimal is written as an integer, unless it lies so near a half that only the exact conversion
// can round it.
void appendNum(std::string& out, double value, int decimals) {
  static constexpr double kScales[] = {1, 10, 100, 1000, 10000};
  const double scaled = decimals >= 0 && decimals <= 4 ? value * kScales[decimals] : 1e300;
  const double whole = std::nearbyint(scaled);
  if (std::fabs(scaled) < 1e15 && std::fabs(std::fabs(scaled - whole) - 0.5) > 1e-6) {
    auto units = static_cast<std::int64_t>(whole);
    const bool negative = units < 0;
    if (negative) units = -units;
    char text[32];
    char* const end = text + sizeof text;
    char* at = end;
    // The decimals, trailing zeros dropped, then the whole part.
    bool shown = false;
    for (int digit = 0; digit < decimals; ++digit) {
      const auto c = static_cast<char>('0' + units % 10);
      units /= 10;
      if (c != '0' || shown) {
        *--at = c;
        shown = true;
      }
    }
    if (shown) *--at = '.';
    do {
      *--at = static_cast<char>('0' + units % 10);
      units /= 10;
    } while (units > 0);
    if (negative && !(end - at == 1 && *at == '0')) *--at = '-';
    out.append(at, end);
    return;
  }
  char text[400];  // room for the largest double in full
  const auto [end, failed] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  std::string_view s(text, failed == std::errc() ? static_cast<std::size_t>(end - text) : 0);
  if (s.find('.') != std::string_view::npos) {
    while (s.back() == '0') s.remove_suffix(1);
    if (s.back() == '.') s.remove_suffix(1);
  }
  if (s.empty() || s == "-0") s = "0";
  out += s;
}

std::string num(double value, int decimals) {
  std::string s;
  appendNum(s, value, decimals);
  return s;
}

// About how wide `text` is drawn in the sans-serif face at `size` px: the widths of its
// commonest glyphs, rounded up, so that a label judged to fit does fit.
double textWidth(std::string_view text, double size) {
  double em = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      em += 0.64;
    } else if (c == ',' || c == '.' || c == ' ' || c == ':' || c == '\'') {
      em += 0.33;
    } else if (c == '-') {
      em += 0.37;
    } else if (c >= 'A' && c <= 'Z') {
      em += 0.72;
    } else if ((c & 0xC0) == 0x80) {
      // a UTF-8 continuation byte adds nothing to its character
    } else {
      em += 0.62;
    }
  }
  return em * size;
}

std::string valueText(double value, bool means) { return groupedNumberText(value, means ? 2 : 0); }

double largest(const std::vector<std::string>& texts, double size) {
  double widest = 0;
  for (const std::string& text : texts) widest = std::max(widest, textWidth(text, size));
  return widest;
}

// A step of 1, 2 or 5 times a power of ten (whole for counts, down to 0.01 for means) that
// gives at most five gridlines up to `peak`.
double gridStep(double peak, bool means) {
  for (double power = means ? 0.01 : 1;; power *= 10) {
    for (double factor : {1.0, 2.0, 5.0}) {
      if (peak / (power * factor) <= 5 + 1e-9) return power * factor;
    }
  }
}

int stepDecimals(double step) { return step >= 1 ? 0 : step >= 0.1 ? 1 : 2; }

// Every how many bins a bin label is drawn so that `needed` px fit each: a step that keeps
// hours, weekdays and the hours of a week in line, and past four weeks a multiple of seven.
std::size_t labelStep(double needed, double slot) {
  const auto least = static_cast<std::size_t>(std::ceil(needed / slot - 1e-9));
  for (std::size_t step : {1, 2, 3, 4, 6, 7, 12, 14, 24, 28}) {
    if (step >= least) return step;
  }
  return (least + 6) / 7 * 7;
}

// The picture's size and the plot's bounds in it: its right edge and base are fixed; its left
// edge and top move to make room for the tick labels and the count labels, but never past the
// least given here. Only a document draws its title lines; in a page, the page says them.
struct Frame {
  double width = 800, height = 400;
  double right = 780, bottom = 350;
  double minLeft = 70, minTop = 80;
  bool document = true;  // else an element of a page, of class `kind`
  const char* kind = "";
  // A phone shows no element's title, so a narrow chart leaves out those of its bars and cells.
  bool titles = true;
  int decimals = 2;
};

Frame frameOf(SvgFrame frame) {
  switch (frame) {
    case SvgFrame::kDocument:
      return {};
    case SvgFrame::kWide:
      return {.height = 340, .bottom = 290, .minTop = 24, .document = false, .kind = "chart wide"};
    case SvgFrame::kNarrow:
      return {.width = 360,
              .height = 300,
              .right = 350,
              .bottom = 250,
              .minLeft = 50,
              .minTop = 24,
              .document = false,
              .kind = "chart narrow",
              .titles = false,
              .decimals = 1};
  }
  return {};
}

class SvgText {
 public:
  // Room for about `bytes`, so that a chart of many bars does not copy itself as it grows.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  void add(std::string_view text) { out_ += text; }
  // A line of text centred at `x` and at most `room` px wide: drawn smaller when it is wider,
  // down to 10 px, and pressed into the room past that.
  void fitted(double x, double y, double size, double room, std::string_view content) {
    const double wide = textWidth(content, size);
    const double drawn = std::max(10.0, std::min(size, size * room / std::max(wide, 1.0)));
    std::string squeeze;
    if (textWidth(content, drawn) > room) {
      squeeze = "textLength=\"" + n(room) + "\" lengthAdjust=\"spacingAndGlyphs\"";
    }
    text(x, y, drawn, "middle", content, squeeze);
  }
  // A text element; `content` is escaped here.
  void text(double x, double y, double size, std::string_view anchor, std::string_view content,
            std::string_view extra = "") {
    open("text");
    number("x", x);
    number("y", y);
    number("font-size", size);
    if (!anchor.empty()) attribute("text-anchor", anchor);
    close(extra, ">");
    appendMarkup(out_, content);
    out_ += "</text>\n";
  }
  void rect(double x, double y, double width, double height, std::string_view fill,
            std::string_view extra = "") {
    open("rect");
    number("x", x);
    number("y", y);
    number("width", width);
    number("height", height);
    attribute("fill", fill);
    close(extra, "/>\n");
  }
  void line(double x1, double y1, double x2, double y2, std::string_view stroke,
            std::string_view extra = "") {
    open("line");
    number("x1", x1);
    number("y1", y1);
    number("x2", x2);
    number("y2", y2);
    attribute("stroke", stroke);
    close(extra, "/>\n");
  }
  std::string& out() { return out_; }
  // Coordinates to a hundredth of a pixel, or to a tenth where that is fine enough (a dense
  // chart, a small picture), which keeps a page of many bars small.
  void setDecimals(int decimals) { decimals_ = decimals; }
  std::string n(double value) const { return num(value, decimals_); }

 private:
  void open(std::string_view element) {
    out_ += '<';
    out_ += element;
  }
  void attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    out_ += value;
    out_ += '"';
  }
  void number(std::string_view name, double value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    appendNum(out_, value, decimals_);
    out_ += '"';
  }
  void close(std::string_view extra, std::string_view end) {
    if (!extra.empty()) {
      out_ += ' ';
      out_ += extra;
    }
    out_ += end;
  }

  int decimals_ = 2;
  std::string out_;
};

// Where the lines of text at the top of a document end; a page's chart has none.
double headerEnd(const Frame& frame, const std::string& subtitle, const std::string& period) {
  if (!frame.document) return 0;
  if (subtitle.empty()) return period.empty() ? 32 : 56;
  return period.empty() ? 46 : 64;
}

// The picture's opening, its accessible name and description, the white ground and, in a
// document, the lines of text at the top.
void openChart(SvgText& svg, const Frame& frame, double height, const std::string& title,
               const std::string& subtitle, const std::string& period,
               const std::string& description) {
  const std::string w = svg.n(frame.width), h = svg.n(height);
  if (frame.document) {
    svg.add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    svg.add("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h +
            "\" width=\"" + w + "\" height=\"" + h + "\" style=\"max-width:100%;height:auto\"");
  } else {
    svg.add("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h +
            "\" class=\"" + frame.kind + "\"");
  }
  svg.add(" font-family=\"sans-serif\" role=\"img\">\n");
  const std::string name = subtitle.empty() ? title : title + ". " + subtitle;
  svg.add("<title>" + markupText(name) + "</title>\n");
  const std::string covers = period.empty() ? "" : " Mailbox log covers " + period + ".";
  svg.add("<desc>" + markupText(description + covers) + "</desc>\n");
  svg.rect(0, 0, frame.width, height, "#ffffff");
  if (!frame.document) return;
  const double center = frame.width / 2, room = frame.width - 20;
  const bool second = !subtitle.empty();
  svg.fitted(center, second ? 22 : 28, 17, room, title);
  if (second) svg.fitted(center, 42, 13, room, subtitle);
  if (!period.empty())
    svg.fitted(center, second ? 60 : 52, second ? 12 : 13, room, covers.substr(1));
}

void noValues(SvgText& svg, const Frame& frame, double left) {
  svg.line(left, frame.bottom, frame.right, frame.bottom, "#999999");
  svg.text((left + frame.right) / 2, (frame.minTop + frame.bottom) / 2, 15, "middle",
           kNoConnectionsText);
}

std::string stackNames(const std::vector<ChartStack>& stacks) {
  std::string names;
  for (std::size_t s = 0; s < stacks.size(); ++s) {
    if (s > 0) names += s + 1 == stacks.size() ? " and " : ", ";
    names += stacks[s].name;
  }
  return names;
}

bool sideBySide(const BarChart& chart) {
  return chart.layout == StackLayout::kSideBySide && chart.stacks.size() > 1;
}

bool partialAt(const BarChart& chart, std::size_t bin) {
  return bin < chart.partial.size() && chart.partial[bin];
}

std::string chartDescription(const BarChart& chart, const std::vector<double>& totals) {
  const std::size_t bins = chart.labels.size();
  std::string text = "Bar chart of " + chart.yTitle;
  if (!chart.xTitle.empty()) text += " by " + chart.xTitle;
  if (bins > 0) {
    text += ", " + std::to_string(bins) + (sideBySide(chart) ? " bins from " : " bars from ") +
            chart.labels.front() + " to " + chart.labels.back();
  }
  if (chart.stacks.size() > 1) {
    text += ", " + stackNames(chart.stacks) + (sideBySide(chart) ? " side by side" : " stacked");
  }
  const auto peak = std::max_element(totals.begin(), totals.end());
  if (peak != totals.end() && *peak > 0) {
    text += ". The highest is " + valueText(*peak, chart.means) + " at " +
            chart.labels[static_cast<std::size_t>(peak - totals.begin())];
  }
  text += ".";
  if (std::find(chart.partial.begin(), chart.partial.end(), true) != chart.partial.end()) {
    text += " The lighter bars are a " + chart.partialName + " each.";
  }
  return text;
}

std::string barTitle(const BarChart& chart, std::size_t bin, double total) {
  std::string text = chart.labels[bin];
  if (partialAt(chart, bin)) text += ", " + chart.partialName;
  text += ": ";
  if (chart.stacks.size() > 1) {
    for (std::size_t s = 0; s < chart.stacks.size(); ++s) {
      if (s > 0) text += ", ";
      text += chart.stacks[s].name;
      text += ' ';
      text += valueText(chart.stacks[s].values[bin], chart.means);
    }
    if (sideBySide(chart)) return text;
    text += ", together ";
  }
  text += valueText(total, chart.means);
  return text;
}

// The legend of the stacks, right-aligned on the line of the X axis' title. Returns its left
// edge.
double drawLegend(SvgText& svg, const std::vector<ChartStack>& stacks, double right, double y) {
  constexpr double kSwatch = 11, kGap = 5, kSpace = 16;
  double width = 0;
  for (const ChartStack& stack : stacks) width += kSwatch + kGap + textWidth(stack.name, 12);
  width += kSpace * static_cast<double>(stacks.size() - 1);
  double x = right - width;
  const double left = x;
  for (std::size_t s = 0; s < stacks.size(); ++s) {
    svg.rect(x, y - 10, kSwatch, kSwatch, kStackFills[s % std::size(kStackFills)],
             "stroke=\"#555555\" stroke-width=\"0.5\"");
    x += kSwatch + kGap;
    svg.text(x, y, 12, "", stacks[s].name);
    x += textWidth(stacks[s].name, 12) + kSpace;
  }
  return left;
}

// A page's legend: a swatch and a name an entry, on lines of their own under the X axis'
// title, from the plot's left edge and wrapped where a line is full.
struct LegendEntry {
  std::string_view name;
  const char* fill;
  const char* extra;  // the swatch's other attributes
};

constexpr double kLegendSwatch = 11, kLegendGap = 5, kLegendSpace = 16, kLegendLine = 18;

double legendWidth(const LegendEntry& entry) {
  return kLegendSwatch + kLegendGap + textWidth(entry.name, 12);
}

// The lines the entries take from `left` to `right`, each at least one entry.
std::size_t legendLines(const std::vector<LegendEntry>& entries, double left, double right) {
  std::size_t lines = entries.empty() ? 0 : 1;
  double x = left;
  for (const LegendEntry& entry : entries) {
    if (x > left && x + legendWidth(entry) > right) {
      ++lines;
      x = left;
    }
    x += legendWidth(entry) + kLegendSpace;
  }
  return lines;
}

void drawPageLegend(SvgText& svg, const std::vector<LegendEntry>& entries, double left,
                    double right, double y) {
  double x = left;
  for (const LegendEntry& entry : entries) {
    if (x > left && x + legendWidth(entry) > right) {
      x = left;
      y += kLegendLine;
    }
    svg.rect(x, y - 10, kLegendSwatch, kLegendSwatch, entry.fill, entry.extra);
    svg.text(x + kLegendSwatch + kLegendGap, y, 12, "", entry.name);
    x += legendWidth(entry) + kLegendSpace;
  }
}

// The left edge of a plot whose Y axis has `ticks` labels, leaving room for the axis' title.
double plotLeft(const Frame& frame, const std::vector<std::string>& ticks, double size) {
  return std::max(frame.minLeft, kYTitleX + 7 + 8 + largest(ticks, size) + 6);
}

void yAxisTitle(SvgText& svg, std::string_view title, double top, double bottom) {
  const double middle = (top + bottom) / 2;
  svg.text(kYTitleX, middle, 12, "middle", title,
           "transform=\"rotate(-90 " + svg.n(kYTitleX) + " " + svg.n(middle) + ")\"");
}

// The bin labels, thinned so that none touches the next, each kept inside the picture.
void binLabels(SvgText& svg, const BarChart& chart, const Frame& frame, double left, double slot) {
  const std::size_t bins = chart.labels.size();
  const double labelWidth = largest(chart.labels, kBinFont);
  const std::size_t every = bins > 0 ? labelStep(labelWidth + 6, slot) : 1;
  for (std::size_t i = 0; i < bins; i += every) {
    const double center = left + slot * (static_cast<double>(i) + 0.5);
    const double half = textWidth(chart.labels[i], kBinFont) / 2;
    if (every > 1) svg.line(center, frame.bottom, center, frame.bottom + 4, "#000000");
    svg.text(std::clamp(center, half + 2, frame.width - half - 2), frame.bottom + 17, kBinFont,
             "middle", chart.labels[i]);
  }
}

// The months of the axis: a tick where each shown one starts and its label right of it. Shown
// are the months a step apart (1, 2, 3, 6 or 12, then 2, 5, 10... years) that is the least
// whose labels all fit before the next tick, the first month, where the axis starts, when it
// fits before the next too, and the last when it fits in the picture. The first drawn says its
// year where that fits.
void monthLabels(SvgText& svg, const std::vector<AxisMark>& months, const Frame& frame, double left,
                 double slot) {
  struct Shown {
    double x;
    const std::string* text;
  };
  constexpr double kPad = 3, kClear = 6;
  const auto placed = [&](std::int64_t step, bool withFirst, bool opening) {
    std::vector<Shown> shown;
    for (std::size_t i = 0; i < months.size(); ++i) {
      if (i == 0 ? !withFirst : months[i].month % step != 0) continue;
      const AxisMark& mark = months[i];
      shown.push_back({left + slot * mark.at, shown.empty() && opening && !mark.opening.empty()
                                                  ? &mark.opening
                                                  : &mark.label});
    }
    const auto end = [](const Shown& s) { return s.x + kPad + textWidth(*s.text, kBinFont); };
    if (!shown.empty() && end(shown.back()) > frame.width - 2) shown.pop_back();
    for (std::size_t i = 1; i < shown.size(); ++i) {
      if (end(shown[i - 1]) + kClear > shown[i].x) return std::vector<Shown>{};
    }
    return shown;
  };
  static constexpr std::int64_t kSteps[] = {1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200};
  std::vector<Shown> shown;
  for (std::int64_t step : kSteps) {
    for (const auto& [withFirst, opening] : {std::pair{true, true}, std::pair{false, true},
                                             std::pair{true, false}, std::pair{false, false}}) {
      shown = placed(step, withFirst, opening);
      if (!shown.empty()) break;
    }
    if (!shown.empty()) break;
  }
  for (const Shown& s : shown) {
    svg.line(s.x, frame.bottom, s.x, frame.bottom + 5, "#000000");
    svg.text(s.x + kPad, frame.bottom + 17, kBinFont, "start", *s.text);
  }
}

// Behind the bars, a band over each run of weekend days.
void weekendBands(SvgText& svg, const std::vector<bool>& weekend, double left, double slot,
                  double top, double bottom) {
  for (std::size_t i = 0; i < weekend.size(); ++i) {
    if (!weekend[i]) continue;
    std::size_t end = i;
    while (end + 1 < weekend.size() && weekend[end + 1]) ++end;
    svg.rect(left + slot * static_cast<double>(i), top, slot * static_cast<double>(end + 1 - i),
             bottom - top, kWeekendFill);
    i = end;
  }
}

// A day's slot at least this wide shows the weekends.
constexpr double kWeekendSlot = 3;
// The partial bins are drawn at this opacity.
constexpr const char* kPartialOpacity = "fill-opacity=\"0.45\"";

}  // namespace

std::string svgBarChart(const BarChart& chart, SvgFrame kind) {
  const Frame frame = frameOf(kind);
  const std::size_t bins = chart.labels.size();
  const bool apart = sideBySide(chart);
  // A bin's height: its stacks together, or side by side the highest of them.
  std::vector<double> totals(bins, 0.0);
  for (const ChartStack& stack : chart.stacks) {
    for (std::size_t i = 0; i < bins; ++i) {
      const double value = std::max(0.0, stack.values[i]);
      totals[i] = apart ? std::max(totals[i], value) : totals[i] + value;
    }
  }
  const double peak = totals.empty() ? 0 : *std::max_element(totals.begin(), totals.end());

  // The Y axis: gridlines at a round step, their labels right of the axis' title.
  const double step = peak > 0 ? gridStep(peak, chart.means) : 1;
  std::vector<std::string> ticks;
  for (int i = 0; peak > 0 && i * step <= peak * (1 + 1e-9); ++i) {
    ticks.push_back(groupedNumberText(i * step, chart.means ? stepDecimals(step) : 0));
  }
  const double left = plotLeft(frame, ticks, kTickFont);
  const double right = frame.right, bottom = frame.bottom;
  const double slot = (right - left) / static_cast<double>(std::max<std::size_t>(1, bins));

  // A page's legend: the stacks, then what marks some bins.
  std::vector<LegendEntry> legend;
  const bool weekends =
      !frame.document && slot >= kWeekendSlot &&
      std::find(chart.weekend.begin(), chart.weekend.end(), true) != chart.weekend.end();
  if (!frame.document) {
    if (chart.stacks.size() > 1) {
      for (std::size_t s = 0; s < chart.stacks.size(); ++s) {
        legend.push_back({chart.stacks[s].name, kStackFills[s % std::size(kStackFills)],
                          "stroke=\"#555555\" stroke-width=\"0.5\""});
      }
    }
    if (std::find(chart.partial.begin(), chart.partial.end(), true) != chart.partial.end()) {
      legend.push_back({chart.partialName, kStackFills[0],
                        "fill-opacity=\"0.45\" stroke=\"#555555\" stroke-width=\"0.5\""});
    }
    if (weekends)
      legend.push_back({"weekend", kWeekendFill,
                        "stroke=\"#555555\" "
                        "stroke-width=\"0.5\""});
  }
  // Under the plot of a page: the bin labels, the X axis' title, the legend's lines.
  const double xTitleLine = bottom + 38;
  const std::size_t legendRows = legendLines(legend, left, frame.width - 8);
  const double legendLine = xTitleLine + 22;
  const double height =
      frame.document
          ? frame.height
          : (legendRows > 0 ? legendLine + kLegendLine * (legendRows - 1) : xTitleLine) + 8;

  SvgText svg;
  // A bin takes a group, a title and a rect a stack.
  svg.reserve(8192 + bins * (120 + 80 * chart.stacks.size()));
  openChart(svg, frame, height, chart.title, chart.subtitle, chart.period,
            chartDescription(chart, totals) +
                (frame.titles ? " Each bar's title gives its values." : ""));
  svg.setDecimals(slot < 10 ? 1 : frame.decimals);

  // The count labels: flat above the bars where the widest fits its slot, else upright, else
  // left out (and always when the stacks stand side by side); the plot's top comes down to leave
  // them room under the header.
  std::vector<std::string> counts;
  for (double total : totals) counts.push_back(valueText(total, chart.means));
  double countFont = std::clamp(slot * 0.3, kCountFont, kMaxCountFont);
  bool upright = false;
  bool countsShown = !apart;
  if (countsShown && largest(counts, countFont) > slot * 0.95) {
    countFont = kCountFont;
    if (largest(counts, countFont) > slot * 0.95) {
      upright = slot >= kUprightSlot;
      countsShown = upright;
    }
  }
  double top = frame.minTop;
  if (countsShown) {
    // A flat label stands as high as its digits, about three quarters of its size; an upright
    // one as long as it is wide, give or take a tenth for the face.
    const double room = upright ? largest(counts, countFont) * 1.1 : countFont * 0.75;
    top = std::max(top, headerEnd(frame, chart.subtitle, chart.period) + 4 + room + 4);
  }
  const auto yOf = [&](double value) { return bottom - (bottom - top) * value / peak; };

  if (weekends) weekendBands(svg, chart.weekend, left, slot, top, bottom);
  if (peak > 0) {
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      const double y = yOf(static_cast<double>(i) * step);
      svg.line(left, y, right, y, "#999999",
               i == 0 ? "stroke-width=\"1\"" : "stroke-width=\"1\" stroke-dasharray=\"4 3\"");
      svg.text(left - 6, y + 4, kTickFont, "end", ticks[i]);
    }
    const double barWidth = slot * (slot >= 6 ? 0.7 : 0.85);
    const double partWidth = apart ? barWidth / static_cast<double>(chart.stacks.size()) : barWidth;
    for (std::size_t i = 0; i < bins; ++i) {
      const double x = left + slot * static_cast<double>(i) + (slot - barWidth) / 2;
      svg.add("<g class=\"bar\">");
      if (frame.titles) {
        svg.add("<title>");
        appendMarkup(svg.out(), barTitle(chart, i, totals[i]));
        svg.add("</title>");
      }
      svg.add("\n");
      const std::string_view lighter = partialAt(chart, i) ? kPartialOpacity : "";
      double below = 0;
      for (std::size_t s = 0; s < chart.stacks.size(); ++s) {
        const double value = std::max(0.0, chart.stacks[s].values[i]);
        if (value <= 0) continue;
        const char* fill = kStackFills[s % std::size(kStackFills)];
        if (apart) {
          const double y = yOf(value);
          svg.rect(x + partWidth * static_cast<double>(s), y, partWidth, bottom - y, fill, lighter);
          continue;
        }
        const double y = yOf(below + value);
        svg.rect(x, y, barWidth, yOf(below) - y, fill, lighter);
        below += value;
      }
      svg.add("</g>\n");
    }
    if (countsShown) {
      // Each label on a white halo, so that a gridline behind it does not cross its digits.
      svg.add(
          "<g class=\"counts\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\" "
          "paint-order=\"stroke\">\n");
      for (std::size_t i = 0; i < bins; ++i) {
        const double center = left + slot * (static_cast<double>(i) + 0.5);
        const double y = yOf(totals[i]) - 4;
        if (upright) {
          const double x = center + countFont * 0.35;
          svg.text(x, y, countFont, "start", counts[i],
                   "transform=\"rotate(-90 " + svg.n(x) + " " + svg.n(y) + ")\"");
        } else {
          svg.text(center, y, countFont, "middle", counts[i]);
        }
      }
      svg.add("</g>\n");
    }
  } else {
    noValues(svg, frame, left);
  }
  svg.line(left, top, left, bottom, "#000000", "stroke-width=\"1\"");

  if (!chart.months.empty()) {
    monthLabels(svg, chart.months, frame, left, slot);
  } else {
    binLabels(svg, chart, frame, left, slot);
  }

  if (frame.document) {
    // The X axis' title in the middle of the plot, moved left of the legend should they meet.
    const double lastLine = frame.height - 8;
    double legendLeft = frame.width;
    if (chart.stacks.size() > 1) legendLeft = drawLegend(svg, chart.stacks, right, lastLine);
    const double xTitleHalf = textWidth(chart.xTitle, 12) / 2;
    const double xTitleAt = std::min((left + right) / 2, legendLeft - 16 - xTitleHalf);
    if (!chart.xTitle.empty()) {
      svg.text(std::max(xTitleAt, xTitleHalf + 2), lastLine, 12, "middle", chart.xTitle);
    }
  } else {
    if (!chart.xTitle.empty()) svg.text((left + right) / 2, xTitleLine, 12, "middle", chart.xTitle);
    drawPageLegend(svg, legend, left, frame.width - 8, legendLine);
  }
  yAxisTitle(svg, chart.yTitle, top, bottom);
  svg.add("</svg>\n");
  return std::move(svg.out());
}

namespace {

struct Rgb {
  double r, g, b;
};

Rgb parseColour(std::string_view hex) {
  const auto part = [&](std::size_t at) {
    return static_cast<double>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16));
  };
  return {part(1), part(3), part(5)};
}

// The colour a fraction `t` (0 to 1) of the way from the light end of the scale to the dark,
// through a clear blue halfway so that the middle of the scale does not look grey.
std::string heatColour(double t) {
  t = std::clamp(t, 0.0, 1.0);
  const Rgb from = parseColour(t < 0.5 ? kHeatLight : kHeatMiddle);
  const Rgb to = parseColour(t < 0.5 ? kHeatMiddle : kHeatDark);
  const double f = t < 0.5 ? t * 2 : t * 2 - 1;
  const auto mix = [&](double a, double b) {
    return static_cast<int>(std::lround(a + (b - a) * f));
  };
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", mix(from.r, to.r), mix(from.g, to.g),
                mix(from.b, to.b));
  return text;
}

}  // namespace

std::string svgHeatMap(const HeatMap& map, SvgFrame kind) {
  const Frame frame = frameOf(kind);
  const std::size_t rows = map.rowLabels.size(), columns = map.columnLabels.size();
  const double peak =
      map.values.empty() ? 0 : *std::max_element(map.values.begin(), map.values.end());
  std::string description = "Heat map of " + map.valueName + " by " + map.yTitle + " (" +
                            std::to_string(rows) + " rows) and " + map.xTitle + " (" +
                            std::to_string(columns) + " columns), darker for more";
  if (peak > 0) {
    const auto at = static_cast<std::size_t>(
        std::max_element(map.values.begin(), map.values.end()) - map.values.begin());
    description += "; the highest is " + valueText(peak, map.means) + " at " +
                   map.rowLabels[at / columns] + " " + map.columnLabels[at % columns];
  }
  description += frame.titles ? ". Each cell's title gives its value." : ".";

  // The cells about square, but never lower than a row label; under them the column labels,
  // the X axis' title and the scale, and the picture as high as that needs.
  const double left = plotLeft(frame, map.rowLabels, 12);
  const double top = std::max(frame.minTop, headerEnd(frame, map.subtitle, map.period) + 12);
  const double cellWidth =
      (frame.right - left) / static_cast<double>(std::max<std::size_t>(1, columns));
  const double cellHeight = std::clamp(cellWidth, 20.0, 30.0);
  const double bottom = top + cellHeight * static_cast<double>(rows);
  const double scaleY = bottom + 44;
  // The scale's name right of it, or in a narrow picture under it.
  constexpr int kSteps = 10;
  constexpr double kStepWidth = 18;
  const double nameAt = left + kStepWidth * kSteps + 8;
  const bool nameUnder = nameAt + textWidth(map.valueName, 12) > frame.width - 4;

  SvgText svg;
  openChart(svg, frame, scaleY + 25 + 8 + (nameUnder && peak > 0 ? 16 : 0), map.title, map.subtitle,
            map.period, description);
  svg.setDecimals(frame.decimals);

  if (peak > 0) {
    std::vector<std::string> texts;
    for (double value : map.values) texts.push_back(valueText(value, map.means));
    // A cell shows its value, a mean to one decimal where two do not fit; its title, in full.
    std::vector<std::string> shortTexts;
    const std::vector<std::string>* written = &texts;
    if (map.means && largest(texts, 10) > cellWidth - 4) {
      for (double value : map.values) shortTexts.push_back(groupedNumberText(value, 1));
      written = &shortTexts;
    }
    if (largest(*written, 10) > cellWidth - 4 || cellHeight < 13) written = nullptr;
    for (std::size_t row = 0; row < rows; ++row) {
      for (std::size_t column = 0; column < columns; ++column) {
        const std::size_t at = row * columns + column;
        const double t = std::max(0.0, map.values[at]) / peak;
        const double x = left + cellWidth * static_cast<double>(column);
        const double y = top + cellHeight * static_cast<double>(row);
        svg.add("<rect class=\"cell\" x=\"" + svg.n(x) + "\" y=\"" + svg.n(y) + "\" width=\"" +
                svg.n(cellWidth - 1) + "\" height=\"" + svg.n(cellHeight - 1) + "\" fill=\"" +
                heatColour(t) + "\">");
        if (frame.titles) {
          svg.add(
              "<title>" +
              markupText(map.rowLabels[row] + " " + map.columnLabels[column] + ": " + texts[at]) +
              "</title>");
        }
        svg.add("</rect>\n");
        if (written) {
          svg.text(x + (cellWidth - 1) / 2, y + cellHeight / 2 + 3, 10, "middle", (*written)[at],
                   t > 0.6 ? "fill=\"#ffffff\"" : "fill=\"#1a1a1a\"");
        }
      }
    }
    // The scale: ten steps from nothing to the highest value, left under the cells.
    for (int i = 0; i < kSteps; ++i) {
      svg.rect(left + kStepWidth * i, scaleY, kStepWidth, 12,
               heatColour(static_cast<double>(i) / (kSteps - 1)));
    }
    svg.rect(left, scaleY, kStepWidth * kSteps, 12, "none",
             "stroke=\"#555555\" stroke-width=\"0.5\"");
    svg.text(left, scaleY + 25, 11, "start", valueText(0, map.means));
    svg.text(left + kStepWidth * kSteps / 2, scaleY + 25, 11, "middle",
             valueText(peak / 2, map.means));
    svg.text(left + kStepWidth * kSteps, scaleY + 25, 11, "end", valueText(peak, map.means));
    if (nameUnder) {
      svg.text(left, scaleY + 41, 12, "start", map.valueName);
    } else {
      svg.text(nameAt, scaleY + 10, 12, "start", map.valueName);
    }
  } else {
    svg.text((left + frame.right) / 2, (top + bottom) / 2, 15, "middle", kNoConnectionsText);
  }
  for (std::size_t row = 0; row < rows; ++row) {
    svg.text(left - 6, top + cellHeight * (static_cast<double>(row) + 0.5) + 4, 12, "end",
             map.rowLabels[row]);
  }
  const double columnLabelWidth = largest(map.columnLabels, 11);
  const std::size_t every = columns > 0 ? labelStep(columnLabelWidth + 4, cellWidth) : 1;
  for (std::size_t column = 0; column < columns; column += every) {
    svg.text(left + cellWidth * (static_cast<double>(column) + 0.5) - 0.5, bottom + 13, 11,
             "middle", map.columnLabels[column]);
  }
  if (!map.xTitle.empty()) {
    svg.text((left + frame.right) / 2, bottom + 30, 12, "middle", map.xTitle);
  }
  yAxisTitle(svg, map.yTitle, top, bottom);
  svg.add("</svg>\n");
  return std::move(svg.out());
}

}  // namespace braxel
