// Choice 8 of the real program: eighteen graphs in a fixed order and the timing line, for the
// destinations that involve the report file.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// Incoming: G4ABC twice, G4XYZ, GB7XYZ; outgoing: GB7XYZ, GB7ABC, G4ABC.
std::string mixedLog() {
  return logFile({
      logLine("910312", 10, "G4ABC", "CI"),   // Tuesday
      logLine("910312", 11, "G4ABC", "CI"),   // Tuesday
      logLine("910313", 12, "G4XYZ", "CI"),   // Wednesday
      logLine("910313", 13, "GB7XYZ", "CI"),  // Wednesday
      logLine("910314", 14, "GB7XYZ", "CO"),  // Thursday
      logLine("910314", 15, "GB7ABC", "CO"),  // Thursday
      logLine("910315", 16, "G4ABC", "CO"),   // Friday
  });
}

// The headings of the eighteen graphs over mixedLog(), in the order they are made.
std::vector<std::string> expectedHeadings() {
  struct Set {
    std::string name;
    int in, out;
  };
  const std::vector<Set> sets = {{"ALL", 4, 3}, {"GB7", 1, 2}, {"NON-GB7", 3, 1}};
  std::vector<std::string> headings;
  for (int axis = 0; axis < 2; ++axis) {
    for (const Set& s : sets) {
      const std::string tail = "mailbox connections for " + s.name + " callsigns. Total is ";
      headings.push_back("Incoming " + tail + std::to_string(s.in));
      headings.push_back("Outgoing " + tail + std::to_string(s.out));
      headings.push_back("Incoming & outgoing " + tail + std::to_string(s.in + s.out));
    }
  }
  return headings;
}

// Lines of text (LF or CR LF ends) that satisfy keep.
template <typename Keep>
std::vector<std::string> linesWhere(const std::string& text, Keep keep) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (keep(line)) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> headingsIn(const std::string& text) {
  return linesWhere(text, [](const std::string& l) {
    return l.find(" callsigns. Total is ") != std::string::npos;
  });
}

// Takes " <digits> <unit>" from the front of text.
bool takeAmount(std::string_view& text, std::string_view unit) {
  if (!text.starts_with(' ')) return false;
  std::size_t i = 1;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == 1 || i >= text.size() || text[i] != ' ' || text.substr(i + 1, unit.size()) != unit) {
    return false;
  }
  text.remove_prefix(i + 1 + unit.size());
  return true;
}

// True for the timing line with its line end and the empty line after it: the fixed text, the
// hours and minutes when present, and always the seconds.
bool isTimingEnd(std::string_view text) {
  constexpr std::string_view kTimingText =
      "Time taken to scan and then print the last 18 graphs was";
  if (!text.starts_with(kTimingText)) return false;
  text.remove_prefix(kTimingText.size());
  std::string_view rest = text;
  if (takeAmount(rest, "hrs,")) text = rest;
  rest = text;
  if (takeAmount(rest, "mins,")) text = rest;
  return takeAmount(text, "secs.") && text == "\r\n\r\n";
}

// The part of the report file from its timing line on.
std::string_view fromTimingLine(const std::string& file) {
  const std::size_t at = file.rfind("\r\nTime taken");
  return at == std::string::npos ? std::string_view() : std::string_view(file).substr(at + 2);
}

// Report 18: days of the week, NON-GB7, both directions: Tuesday 2, Wednesday 1, Friday 1.
Report lastReport() {
  std::vector<std::string> graph;
  for (int percent = 100; percent >= 5; percent -= 5) {
    std::string row = rowLabel(percent) + "       X";
    if (percent <= 50) row += "   X       X";
    graph.push_back(row);
  }
  graph.push_back(kDayLabels);
  return {expectedHeadings().back(), "12/03/91 to 15/03/91", 2, graph};
}

TEST(AutomaticModeTest, AppendsEighteenReportsInOrderThenTheTiming) {
  TempDir dir;
  dir.write("log.0", mixedLog());
  // GB7 and the days axis are chosen first; the run sets its own and leaves hours and ALL.
  const PipeResult run = runBraxel(dir, "4\nlog.0\n5\n6\n8\n9\n");
  EXPECT_EQ(run.exitStatus, 0);

  const std::string file = dir.read("BRAXEL.DAT");
  EXPECT_EQ(headingsIn(file), expectedHeadings());
  const auto labels =
      linesWhere(file, [](const std::string& l) { return l == kHourLabels || l == kDayLabels; });
  EXPECT_EQ(labels,
            std::vector<std::string>(9, kHourLabels) + std::vector<std::string>(9, kDayLabels));
  EXPECT_EQ(
      linesWhere(file,
                 [](const std::string& l) { return l == "Mbx log covers 12/03/91 to 15/03/91."; })
          .size(),
      18u);
  EXPECT_TRUE(isTimingEnd(fromTimingLine(file))) << file;
  const std::string last = joinLines(fileLines(lastReport()), "\r\n");
  EXPECT_NE(file.find(last + "Time taken"), std::string::npos);

  // The screen: eighteen reads and reports, no pause, then the menu with hours and ALL.
  EXPECT_EQ(headingsIn(run.out), expectedHeadings());
  EXPECT_EQ(linesWhere(run.out, [](const std::string& l) { return l == "Reading log.0"; }).size(),
            18u);
  EXPECT_EQ(run.out.find("Type <CR> to continue"), std::string::npos);
  EXPECT_EQ(run.out.find("Time taken"), std::string::npos);
  const std::string finalMenu = joinLines(menuLines({.logFilePath = "log.0"}), "\n") + "Which? 9\n";
  EXPECT_TRUE(run.out.ends_with(finalMenu)) << run.out.substr(run.out.rfind("BRAXEL V1.0"));
}

TEST(AutomaticModeTest, NewReportFileEndsWithTheLastReportAndTheTiming) {
  TempDir dir;
  dir.write("log.0", mixedLog());
  dir.write("BRAXEL.DAT", "old contents\r\n");
  const PipeResult run = runBraxel(dir, "4\nlog.0\n7\n7\n7\n8\n9\n");
  EXPECT_EQ(run.exitStatus, 0);
  const std::string file = dir.read("BRAXEL.DAT");
  const std::string last = joinLines(fileLines(lastReport()), "\r\n");
  EXPECT_TRUE(file.starts_with(last + "Time taken")) << file;
  EXPECT_TRUE(isTimingEnd(std::string_view(file).substr(last.size()))) << file;
  EXPECT_EQ(headingsIn(run.out), expectedHeadings());
}

TEST(AutomaticModeTest, ScreenOnlyLeavesJustTheTimingInTheFile) {
  TempDir dir;
  dir.write("log.0", mixedLog());
  const PipeResult run = runBraxel(dir, "4\nlog.0\n7\n8\n9\n");
  EXPECT_EQ(run.exitStatus, 0);
  const std::string file = dir.read("BRAXEL.DAT");
  EXPECT_TRUE(isTimingEnd(file)) << file;
  EXPECT_EQ(headingsIn(run.out), expectedHeadings());
}

}  // namespace
}  // namespace braxel::testing::e2e
