/*
 * Tests the reader's line splitting on short in-memory texts, under both line-end rules. Most
 * tests go through a helper that reads one text in two or three ways, expects the same lines from
 * each and returns them as copies to compare with the expected ones. The last test drives the
 * reader directly, because it also looks at the counts reported after each block and at the first
 * and last line kept. Small block sizes make lines, line ends and Ctrl-Z fall across block edges.
 */
#include "analysis/log_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lending_file.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using StringFile = testing::MemoryInputFile;

// Owns copies of both parts of a LogLine, whose views hold only until the next line is read.
struct ReadLine {
  std::string head;
  std::string direction;
  friend bool operator==(const ReadLine&, const ReadLine&) = default;
};

// Reads with both ways of finding the line ends, which must agree, and with any line end from a
// file that lends its bytes too.
std::vector<ReadLine> readAll(const std::string& content, std::size_t blockSize,
                              LineEnds ends = LineEnds::kCarriageReturn) {
  std::vector<ReadLine> results[3];
  // Way 0 keeps to the plain instructions, way 1 allows the wide compares, and way 2 allows them
  // on a file that lends its bytes. The reader reads in place only with LineEnds::kAny, so way 2
  // is left out for the other rule.
  for (int way = 0; way < 3; ++way) {
    if (way == 2 && ends != LineEnds::kAny) break;
    StringFile file(content);
    testing::LendingFile lending(content);
    LogReader reader(way == 2 ? static_cast<InputFile&>(lending) : file, blockSize, way != 0, ends);
    // The callback takes a LogLine, so the reader hands over each line singly, never as BlockLines
    // or BlockText.
    reader.forEachLine([&](const LogLine& line) {
      results[way].push_back({std::string(line.head), std::string(line.direction)});
    });
  }
  EXPECT_EQ(results[0], results[1]) << "block " << blockSize;
  if (ends == LineEnds::kAny) {
    EXPECT_EQ(results[2], results[1]) << "lent, block " << blockSize;
  }
  return results[1];
}

std::vector<std::string> heads(const std::vector<ReadLine>& lines) {
  std::vector<std::string> result;
  for (const auto& line : lines) result.push_back(line.head);
  return result;
}

// Each line takes 6 bytes, so a count of 30 puts whatever follows at offset 180.
std::string manyLines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line\r\n";
  return text;
}

// Every case is read with block sizes that split lines at every possible place.
const std::size_t kBlockSizes[] = {1, 2, 3, 5, 64, LogReader::kBlockSize};

TEST(LogReader, SplitsLines) {
  using Lines = std::vector<std::string>;
  // The literals break after \x1a because a hex escape takes in every hex digit that follows: the
  // letters of "ab", "cd" or "ef" would become part of it.
  const struct {
    const char* name;
    std::string content;
    Lines lines;
  } cases[] = {
      {"empty file", "", {}},
      {"CR LF lines", "ab CI\r\ncd CO\r\n", {"ab CI", "cd CO"}},
      {"CR alone", "ab\rcd\r", {"ab", "cd"}},
      {"all LFs after a CR skipped", "ab\r\n\n\ncd\r", {"ab", "cd"}},
      {"last line without CR", "ab\r\ncd", {"ab", "cd"}},
      {"empty lines", "\r\n\r\nab\r\n\r\n", {"", "", "ab", ""}},
      {"LF inside a line stays", "a\nb\r\n", {"a\nb"}},
      {"CR after LF inside a line stays", "a\n\rb\r\nc\r", {"a\n\rb", "c"}},
      {"LF at file start is line text", "\n\rab\r", {"\n\rab"}},
      {"Ctrl-Z ends the file",
       "ab\r\ncd\x1a"
       "ef\r\n",
       {"ab", "cd"}},
      {"Ctrl-Z at a line start",
       "ab\r\n\x1a"
       "cd\r\n",
       {"ab"}},
      {"Ctrl-Z first",
       "\x1a"
       "ab\r\n",
       {}},
      {"lone LFs only", "\n\n", {"\n\n"}},
      {"Ctrl-Z in a later chunk, CRs after it", manyLines(30) + "x\x1a" + manyLines(30),
       [] {
         // The x is at offset 180 and the Ctrl-Z at 181, in the third 64 bytes. The x still counts
         // as a line, though no CR ends it.
         Lines lines(30, "line");
         lines.push_back("x");
         return lines;
       }()},
  };
  for (const auto& c : cases) {
    for (std::size_t block : kBlockSizes) {
      EXPECT_EQ(heads(readAll(c.content, block)), c.lines) << c.name << ", block " << block;
    }
  }
}

// Here a LF pairs only with the CR right before it: "\n\r\n\r" is a LF, a CR LF and a CR, so three
// empty lines.
TEST(LogReader, AnyLineEnd) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* name;
    std::string content;
    Lines lines;
  } cases[] = {
      {"CR LF, LF and CR", "ab CI\r\ncd CO\nef\rgh", {"ab CI", "cd CO", "ef", "gh"}},
      {"an empty line after CR LF", "ab\r\n\ncd\n", {"ab", "", "cd"}},
      {"LF CR is two ends", "ab\n\rcd", {"ab", "", "cd"}},
      {"CR CR LF", "ab\r\r\ncd\r\n", {"ab", "", "cd"}},
      {"ends only", "\n\r\n\r", {"", "", ""}},
      {"Ctrl-Z ends the file",
       "ab\ncd\x1a"
       "ef\n",
       {"ab", "cd"}},
      {"a lone CR as a block's last byte",
       std::string(63, 'a') + "\rb",
       {std::string(63, 'a'), "b"}},
      {"a CR LF pair across every block edge", manyLines(40) + std::string(7, 'x') + "\r\nz",
       [] {
         // With blocks of 5 bytes the first CR, at offset 4, ends a block and its LF opens the
         // next, where it must not count as an empty line.
         Lines lines(40, "line");
         lines.push_back("xxxxxxx");
         lines.push_back("z");
         return lines;
       }()},
  };
  for (const auto& c : cases) {
    for (std::size_t block : kBlockSizes) {
      EXPECT_EQ(heads(readAll(c.content, block, LineEnds::kAny)), c.lines)
          << c.name << ", block " << block;
    }
  }
  // The direction is the line's last two characters, never its CR.
  const std::vector<ReadLine> lines = readAll("x CI\r\ny CO\r", 64, LineEnds::kAny);
  // Stops the test here on a wrong count, as the lines below index both elements.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].direction, "CI");
  EXPECT_EQ(lines[1].direction, "CO");
}

TEST(LogReader, DirectionIsTheRealLastTwoCharactersOfALongLine) {
  const std::string longLine = std::string(300, 'x') + "CI";
  for (std::size_t block : kBlockSizes) {
    const auto lines = readAll(longLine + "\r\nabCO\r\nC\r\n\r\n", block);
    ASSERT_EQ(lines.size(), 4u) << block;
    // The line has 302 characters: the head is cut to 255, while the direction still comes from
    // its real end.
    EXPECT_EQ(lines[0], (ReadLine{std::string(255, 'x'), "CI"})) << block;
    EXPECT_EQ(lines[1], (ReadLine{"abCO", "CO"})) << block;
    EXPECT_EQ(lines[2], (ReadLine{"C", "C"})) << block;
    EXPECT_EQ(lines[3], (ReadLine{"", ""})) << block;
  }
}

// No block holds a line end, so the line is carried through all of them and delivered only once
// the file has ended.
TEST(LogReader, HugeLineWithoutCarriageReturnIsOneLine) {
  const std::string content(3 * LogReader::kBlockSize + 17, 'z');
  const auto lines = readAll(content + "CO", LogReader::kBlockSize);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].head, std::string(255, 'z'));
  EXPECT_EQ(lines[0].direction, "CO");
}

TEST(LogReader, KeepsTheFirstAndLastLineAndTheCount) {
  const struct {
    std::string content;
    std::string first;
    std::string last;
    std::int64_t lines;
  } cases[] = {
      {"", "", "", 0},
      {"910312 a\r\n930331 b\r\n", "910312 a", "930331 b", 2},
      {"a\n\rb\r\nc\r\n\r\n", "a\n\rb", "", 3},
      {"only", "only", "only", 1},
      {std::string(300, 'f') + "\r\n" + std::string(600, 'l'), std::string(255, 'f'),
       std::string(255, 'l'), 2},
  };
  for (const auto& c : cases) {
    for (std::size_t block : kBlockSizes) {
      StringFile file(c.content);
      LogReader reader(file, block);
      std::int64_t delivered = 0;
      std::int64_t lastReported = 0;
      reader.forEachLine([&](const LogLine&) { ++delivered; },
                         [&](std::int64_t soFar) {
                           // Equal counts are allowed, since a block in which no line ends reports
                           // the same number again.
                           EXPECT_GE(soFar, lastReported);
                           lastReported = soFar;
                         });
      EXPECT_EQ(reader.linesRead(), c.lines) << c.content << ", block " << block;
      EXPECT_EQ(delivered, c.lines) << c.content << ", block " << block;
      // A last line without its end is delivered after the last report: "only" in one block
      // reports 0, yet the count ends at 1.
      EXPECT_LE(lastReported, c.lines);
      EXPECT_EQ(reader.firstLine(), c.first) << c.content << ", block " << block;
      EXPECT_EQ(reader.lastLine(), c.last) << c.content << ", block " << block;
    }
  }
}

}  // namespace
}  // namespace braxel
