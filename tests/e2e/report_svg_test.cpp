// The SVG report drawn by a real renderer: every bar as high as its count says, in the layout
// the picture promises for counts of up to three digits (an 800 x 400 view; the plot from x 70
// to 780, its base at y 350 and a bar of the peak count reaching y 80; the bins side by side in
// equal slots, each bar in the middle of its slot).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/png_image.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

constexpr double kLeft = 70, kRight = 780, kBase = 350, kTop = 80;

std::string rsvgConvert() {
  for (const char* path : {"/usr/bin/rsvg-convert", "/usr/local/bin/rsvg-convert"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// How many dark pixels stand in column x, from just above the base upwards, without a gap.
int barHeight(const PngImage& image, int x) {
  int height = 0;
  for (int y = static_cast<int>(kBase) - 1; y >= 0 && image.at(x, y) < 128; --y) ++height;
  return height;
}

// Renders the SVG report of `log` with `args` and measures the bar of each of `bins` bins.
std::vector<int> measuredBars(const TempDir& dir, const std::string& log,
                              std::vector<std::string> args, int bins) {
  dir.write("LOG.0", log);
  std::vector<std::string> argv = {kBraxel, "report", "-f", "svg", "-o", "chart.svg"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("LOG.0");
  const PipeResult run = runPiped(argv, "", {.workingDirectory = dir.path()});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  const PipeResult render =
      runPiped({rsvgConvert(), "-o", dir.file("chart.png"), dir.file("chart.svg")}, "");
  EXPECT_EQ(render.exitStatus, 0) << render.err;
  const PngImage image = readPng(dir.file("chart.png"));
  EXPECT_EQ(image.width, 800);
  EXPECT_EQ(image.height, 400);
  std::vector<int> heights;
  const double slot = (kRight - kLeft) / bins;
  for (int bin = 0; bin < bins; ++bin) {
    heights.push_back(barHeight(image, static_cast<int>(kLeft + slot * (bin + 0.5))));
  }
  return heights;
}

TEST(ReportSvgTest, EachBarIsAsHighAsItsCount) {
  if (rsvgConvert().empty()) GTEST_SKIP() << "rsvg-convert is not installed";
  TempDir dir;
  // Hour h has 3h connections (hour 0 none), so the peak is 69 at 23h.
  std::vector<std::string> lines;
  for (int hour = 0; hour < 24; ++hour) {
    for (int i = 0; i < 3 * hour; ++i) lines.push_back(logLine("930301", hour, "G4ABC", "CI"));
  }
  const std::vector<int> heights = measuredBars(dir, logFile(lines), {}, 24);
  for (int hour = 0; hour < 24; ++hour) {
    const double want = (kBase - kTop) * (3.0 * hour) / 69.0;
    EXPECT_NEAR(heights[static_cast<std::size_t>(hour)], want, 1.5) << "hour " << hour;
  }
}

TEST(ReportSvgTest, DaysAndALogWithNothingCounted) {
  if (rsvgConvert().empty()) GTEST_SKIP() << "rsvg-convert is not installed";
  TempDir dir;
  // 1 March 1993 was a Monday: day d of the week has d connections, Sunday 7 the peak.
  std::vector<std::string> lines;
  for (int day = 1; day <= 7; ++day) {
    for (int i = 0; i < day; ++i) {
      lines.push_back(logLine("93030" + std::to_string(day), 10, "G4ABC", "CI"));
    }
  }
  const std::vector<int> days = measuredBars(dir, logFile(lines), {"-x", "days"}, 7);
  for (int day = 1; day <= 7; ++day) {
    EXPECT_NEAR(days[static_cast<std::size_t>(day - 1)], (kBase - kTop) * day / 7.0, 1.5)
        << "day " << day;
  }
  // Nothing outgoing: no bar at all.
  for (int height : measuredBars(dir, logFile(lines), {"-d", "out", "-x", "days"}, 7)) {
    EXPECT_EQ(height, 0);
  }
}

TEST(ReportSvgTest, TitlePeriodInIsoDatesAndGroupedTotal) {
  TempDir dir;
  // 1,234 connections over the turn of the century, read in the order of the log.
  std::vector<std::string> lines;
  for (int i = 0; i < 1234; ++i) {
    lines.push_back(logLine(i % 2 == 0 ? "000101" : "991231", i % 24, "G4ABC", "CI"));
  }
  dir.write("LOG.0", logFile(lines));
  const PipeResult run = runPiped(
      {kBraxel, "report", "-f", "svg", "--title", "GB7XYZ mailbox", dir.file("LOG.0")}, "");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  for (const char* line : {">GB7XYZ mailbox</text>",
                           ">Incoming &amp; outgoing mailbox connections for ALL callsigns. Total "
                           "is 1,234</text>",
                           ">Mailbox log covers 1999-12-31 to 2000-01-01.</text>",
                           "<title>GB7XYZ mailbox. Incoming &amp; outgoing mailbox connections"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
  // Without --title, the picture's is the default one.
  const PipeResult plain = runPiped({kBraxel, "report", "-f", "svg", dir.file("LOG.0")}, "");
  EXPECT_NE(plain.out.find(">Mailbox connections</text>"), std::string::npos);
}

TEST(ReportSvgTest, TextIsEscapedAndTheDocumentSelfContained) {
  TempDir dir;
  dir.write("LOG.0", logFile({logLine("930301", 10, "<&\">", "CI")}));
  const PipeResult run =
      runPiped({kBraxel, "report", "-f", "svg", "-p", "<&\"'", dir.file("LOG.0")}, "");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("connections for &lt;&amp;&quot;&apos; callsigns"), std::string::npos);
  EXPECT_EQ(run.out.find("<&"), std::string::npos);
  EXPECT_EQ(run.out.find("<script"), std::string::npos);
  EXPECT_EQ(run.out.find("href"), std::string::npos);
  EXPECT_TRUE(run.out.starts_with("<?xml")) << run.out.substr(0, 80);
  EXPECT_TRUE(run.out.ends_with("</svg>\n"));
}

}  // namespace
}  // namespace braxel::testing::e2e
