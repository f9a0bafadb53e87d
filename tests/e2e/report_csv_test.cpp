// `braxel report -f csv` read back as a spreadsheet's user would: by Python's csv module and by
// pandas, with no options, on callsigns and prefixes that hold commas, double quotes, line ends
// and bytes that are not UTF-8.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Reads the CSV file argv[1] with the csv module and with pandas, each with no options, and
// prints each row (the header first) as Python's ascii() of its fields as text, one a line,
// under "csv" and under "pandas".
constexpr const char* kReadBack = R"(
import csv, sys
import pandas
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
print('csv')
for row in rows:
    print(ascii(row))
table = pandas.read_csv(sys.argv[1])
print('pandas')
print(ascii(list(table.columns)))
for row in table.itertuples(index=False):
    print(ascii([str(field) for field in row]))
)";

class ReportCsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const PipeResult probe = runPiped({kPython, "-c", "import pandas"}, "");
    if (probe.exitStatus != 0) GTEST_SKIP() << "no pandas for " << kPython << ": " << probe.err;
  }

  // The lines that kReadBack prints of `braxel report -f csv -o out.csv ARGS`.
  std::vector<std::string> readBack(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kBraxel, "report", "-f", "csv", "-o", "out.csv"};
    argv.insert(argv.end(), args.begin(), args.end());
    const PipeResult run = runPiped(argv, "", {.workingDirectory = dir.path()});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const PipeResult read = runPiped({kPython, "-c", kReadBack, dir.file("out.csv")}, "",
                                     {.timeout = std::chrono::seconds(60)});
    EXPECT_EQ(read.exitStatus, 0) << read.err << "\nThe CSV:\n" << dir.read("out.csv");
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = read.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      lines.push_back(read.out.substr(start, end - start));
    }
    return lines;
  }

  TempDir dir;
};

TEST_F(ReportCsvTest, TheBusiestCallsignsAreOneTableThatBothReadersTakeAsWritten) {
  // Three lines of A,B"C, two of G4ABC, one of Latin-1 bytes, one of an ESC: ranked by their
  // counts, the tie of the last two in byte order.
  dir.write("LOG.0",
            logFile({logLine("930301", 9, "A,B\"C", "CI"), logLine("930301", 9, "G4ABC", "CI"),
                     logLine("930302", 10, "A,B\"C", "CO"), logLine("930303", 11, "G4ABC", "CI"),
                     logLine("930303", 12, "\xE9t\xE9", "CI"), logLine("930304", 8, "A,B\"C", "CI"),
                     logLine("930304", 8,
                             "G\x1b"
                             "4",
                             "CI")}));
  const std::vector<std::string> rows = {
      R"(['rank', 'callsign', 'connections', 'distinct'])",
      R"(['1', 'A,B"C', '3', '4'])",
      R"(['2', 'G4ABC', '2', '4'])",
      R"(['3', 'G\x1b4', '1', '4'])",
      R"(['4', '\ufffdt\ufffd', '1', '4'])",
  };
  const std::vector<std::string> expected =
      std::vector<std::string>{"csv"} + rows + std::vector<std::string>{"pandas"} + rows;
  EXPECT_EQ(readBack({"--top", "5", "LOG.0"}), expected);
  // The same table whatever series and axis are asked: those are in the other formats.
  EXPECT_EQ(readBack({"--top", "5", "--all", "-x", "dates", "LOG.0"}), expected);
}

TEST_F(ReportCsvTest, SeriesNamesWithACommaAQuoteOrALineEndAreOneHeaderFieldEach) {
  dir.write("LOG.0",
            logFile({logLine("930301", 14, "a,bXY", "CI"), logLine("930301", 14, "x\"y", "CO"),
                     logLine("930301", 15, "x\"yZ", "CI")}));
  const std::vector<std::string> lines =
      readBack({"-d", "in", "-p", "a,b", "-p", "x\"y", "-p", "l\nm", "-p", "c\rd", "LOG.0"});
  std::vector<std::string> expected = {"csv",
                                       R"(['hour', 'in a,b', 'in x"y', 'in l\nm', 'in c\rd'])"};
  const auto hourRow = [](int hour, bool padded) {
    const char* counts = hour == 14 ? "1', '0" : hour == 15 ? "0', '1" : "0', '0";
    std::string label = std::to_string(hour);
    if (padded && hour < 10) label = "0" + label;
    return "['" + label + "', '" + counts + "', '0', '0']";
  };
  for (int hour = 0; hour < 24; ++hour) expected.push_back(hourRow(hour, true));
  // pandas takes the hours for numbers.
  expected.push_back("pandas");
  expected.push_back(expected[1]);
  for (int hour = 0; hour < 24; ++hour) expected.push_back(hourRow(hour, false));
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace braxel::testing::e2e
