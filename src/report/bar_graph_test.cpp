/*
 * Checks the bar graph by drawing hand-set counts into string sinks and comparing whole lines or
 * single mark columns. Each test fills both the bins and the peak, because writeBarGraph takes the
 * peak as given and does not work it out. The helpers split the drawn text into lines and turn a
 * column back into the percentages marked in it, so the parameterised shares can be stated as one
 * top row. The last test attaches a printer and a file as well, to compare the three outputs.
 */
#include "report/bar_graph.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/output_sink.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::TestRig;

// The newline that ends the text adds no empty last element, so a complete graph gives 21 lines:
// twenty rows and the labels.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The graph as the console would show it (80 columns, "\n" line ends).
std::string graphText(const Program& program) {
  StringSink console(80, "\n");
  // The printer and the file are absent here, so the file's extra empty line does not appear in
  // this text.
  ReportOutputs out(console, nullptr, nullptr);
  writeBarGraph(program.counts, out);
  return console.text();
}

// The row values (100 down to 5) in which the bin's mark column holds an "X".
std::vector<int> markedRows(const std::string& graph, int column) {
  const std::vector<std::string> lines = linesOf(graph);
  std::vector<int> rows;
  // Index 0 is the 100 per cent row and index 19 is 100 - 5 x 19 = 5. The label line at index 20
  // is left out, and at() throws if the graph is too short.
  for (int row = 0; row < 20; ++row) {
    const std::string& line = lines.at(static_cast<std::size_t>(row));
    // Columns count from 1 and string positions from 0, so column 43 is read at position 42.
    const auto at = static_cast<std::size_t>(column - 1);
    // A row ends at its last mark, so it may be shorter than the column asked for; that counts as
    // unmarked.
    if (line.size() > at && line[at] == 'X') rows.push_back(100 - 5 * row);
  }
  return rows;
}

// The expected counterpart of markedRows: 15 gives 15, 10, 5, while 0 gives an empty list, meaning
// no mark.
std::vector<int> rowsDownFrom(int top) {
  std::vector<int> rows;
  for (int row = top; row >= 5; row -= 5) rows.push_back(row);
  return rows;
}

TEST(BarGraphTest, WeekdayGraphMatchesTheWorkedExample) {
  TestRig rig;
  Program& program = rig.program;
  program.settings.xAxis = Axis::kWeekdays;
  clearCounts(program);
  // Entry 0 is padding that lets days count from 1; the loop moves days 1 to 7 into bins 0 to 6.
  // Monday's 12 of 23 is 52.2 per cent and tops out at row 50, Friday's 15 is 65.2 and reaches 65,
  // and Sunday's 1 is 4.3 and gets no mark.
  const std::int64_t counts[8] = {0, 12, 23, 7, 0, 15, 3, 1};
  for (int day = 1; day <= 7; ++day) program.counts.bins[day - 1] = counts[day];
  program.counts.peak = 23;

  const std::string expected =
      "100%       X\n"
      " 95%       X\n"
      " 90%       X\n"
      " 85%       X\n"
      " 80%       X\n"
      " 75%       X\n"
      " 70%       X\n"
      " 65%       X           X\n"
      " 60%       X           X\n"
      " 55%       X           X\n"
      " 50%   X   X           X\n"
      " 45%   X   X           X\n"
      " 40%   X   X           X\n"
      " 35%   X   X           X\n"
      " 30%   X   X   X       X\n"
      " 25%   X   X   X       X\n"
      " 20%   X   X   X       X\n"
      " 15%   X   X   X       X\n"
      " 10%   X   X   X       X   X\n"
      "  5%   X   X   X       X   X\n"
      "      Mon Tue Wed Thu Fri Sat Sun\n";
  EXPECT_EQ(graphText(program), expected);
}

TEST(BarGraphTest, HoursLabelLineAndEdgeColumns) {
  TestRig rig;
  Program& program = rig.program;
  // Only the first and last hours are filled, both at the peak, so each row shows the outermost
  // columns and nothing between them.
  program.counts.bins[0] = 5;
  program.counts.bins[23] = 5;
  program.counts.peak = 5;

  const std::vector<std::string> lines = linesOf(graphText(program));
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[20],
            "     00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23");
  // The last label ends under hour 23's mark, in column 3 x 23 + 7 = 76.
  EXPECT_EQ(lines[20].size(), 76u);
  // Hour 0 in column 7, hour 23 in column 76, nothing after the last mark.
  EXPECT_EQ(lines[0], "100%  X" + std::string(68, ' ') + "X");
  EXPECT_EQ(lines[19], "  5%  X" + std::string(68, ' ') + "X");
}

struct MarkCase {
  std::int64_t peak;
  std::int64_t count;
  int topRow;  // the highest marked row; 0 for none
};

// GoogleTest finds this overload by argument-dependent lookup and names a failing case by its
// numbers instead of dumping its bytes.
void PrintTo(const MarkCase& c, std::ostream* os) {
  *os << "count " << c.count << " of peak " << c.peak;
}

class BarGraphMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(BarGraphMarkTest, MarksFromTheBottomRowUpToTheShare) {
  const MarkCase c = GetParam();
  TestRig rig;
  Program& program = rig.program;
  program.counts.bins[12] = c.count;
  // The neighbouring bin holds the peak itself, so its column must be full in every case, whatever
  // share bin 12 has.
  program.counts.bins[13] = c.peak;
  program.counts.peak = c.peak;

  const std::string graph = graphText(program);
  EXPECT_EQ(markedRows(graph, markColumn(Axis::kHours, 12)), rowsDownFrom(c.topRow));
  EXPECT_EQ(markedRows(graph, markColumn(Axis::kHours, 13)), rowsDownFrom(100));
}

// The shares sit on or just beside a row value, where rounding would show. In the last case row
// 100 compares 299999999999900 with 300000000000000 and stays unmarked, though the share rounded
// to a whole per cent would be 100.
INSTANTIATE_TEST_SUITE_P(Shares, BarGraphMarkTest,
                         ::testing::Values(MarkCase{20, 3, 15},     // exactly on a row value
                                           MarkCase{21, 1, 0},      // 4.8 per cent: no mark at all
                                           MarkCase{21, 20, 95},    // 95.2 per cent: not in row 100
                                           MarkCase{400, 328, 80},  // 82 per cent
                                           MarkCase{400, 400, 100},  // the peak itself
                                           MarkCase{400, 0, 0},      // an empty bin
                                           MarkCase{40000000, 39999999,
                                                    95},  // 100 x count beyond 32 bits
                                           MarkCase{40000000, 30000000, 75},
                                           MarkCase{3000000000000, 2999999999999, 95}));

TEST(BarGraphTest, RowWithoutMarksIsFourCharacters) {
  TestRig rig;
  Program& program = rig.program;
  program.counts.bins[5] = 3;
  // No bin has to equal the peak: 3 of 20 is 15 per cent, so the rows above 15 hold only their
  // value, without trailing spaces.
  program.counts.peak = 20;

  const std::vector<std::string> lines = linesOf(graphText(program));
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], "100%");
  EXPECT_EQ(lines[1], " 95%");
  EXPECT_EQ(lines[16], " 20%");
  EXPECT_EQ(lines[17], " 15%" + std::string(17, ' ') + "X");  // hour 5 in column 22
}

TEST(BarGraphTest, AllBinsEqualFillEveryRow) {
  TestRig rig;
  Program& program = rig.program;
  program.settings.xAxis = Axis::kWeekdays;
  clearCounts(program);
  for (int day = 1; day <= 7; ++day) program.counts.bins[day - 1] = 9;
  program.counts.peak = 9;

  const std::vector<std::string> lines = linesOf(graphText(program));
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], "100%   X   X   X   X   X   X   X");
  EXPECT_EQ(lines[19], "  5%   X   X   X   X   X   X   X");

  program.settings.xAxis = Axis::kHours;
  clearCounts(program);
  program.counts.bins.assign(24, 4);
  program.counts.peak = 4;
  std::string fullHoursRow;
  // Hour marks stand three columns apart starting at column 7, so after the four-character row
  // value each hour adds two spaces and an X.
  for (int hour = 0; hour < 24; ++hour) fullHoursRow += "  X";
  const std::vector<std::string> hourLines = linesOf(graphText(program));
  ASSERT_EQ(hourLines.size(), 21u);
  for (int row = 0; row < 20; ++row) {
    EXPECT_EQ(hourLines[row].substr(4), fullHoursRow) << hourLines[row];
  }
}

TEST(BarGraphTest, EveryOutputGetsTheSameLinesAndTheFileOneMoreEmptyLine) {
  TestRig rig;
  Program& program = rig.program;
  program.counts.bins[7] = 2;
  program.counts.bins[8] = 1;
  program.counts.peak = 2;

  StringSink console(80, "\n");
  StringSink printer(80, "\r\n");
  StringSink file(0, "\r\n");
  ReportOutputs out(console, &printer, &file);
  writeBarGraph(program.counts, out);

  std::string withCrLf;
  // The console text is the reference: only its line ends are changed before comparing, so a
  // difference in content between outputs fails here.
  for (const std::string& line : linesOf(console.text())) withCrLf += line + "\r\n";
  EXPECT_EQ(printer.text(), withCrLf);
  EXPECT_EQ(file.text(), withCrLf + "\r\n");
  EXPECT_EQ(linesOf(console.text()).size(), 21u);
}

}  // namespace
}  // namespace braxel
