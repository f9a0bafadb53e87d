/*
 * Feeds hand-written byte strings to ScreenModel and checks the text, cursor, scrollback and
 * counters that result. The parameterised table covers inputs that can be judged by final text and
 * cursor on a default 24 by 80 screen. The separate tests cover what such a row cannot express,
 * such as a pending wrap, scrolling, or input cut at arbitrary points. Tests share only constants,
 * and each builds its own model.
 */
#include "support/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace braxel::testing {
namespace {

// Exactly as wide as the default screen, so from column 0 it fills a row and leaves the wrap
// pending.
const std::string kFullLine(80, 'x');

// One input with its expected result. The text is in the form text() returns, and the cursor
// counts from 0, while positions inside the escape sequences count from 1.
struct ScreenCase {
  const char* name;
  std::string input;
  std::string text;
  int cursorRow;
  int cursorColumn;
};

// Makes googletest show a case by its name instead of dumping its contents.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ScreenCaseTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenCaseTest, ProducesTextAndCursor) {
  const ScreenCase& c = GetParam();
  ScreenModel screen;
  screen.feed(c.input);
  EXPECT_EQ(screen.text(), c.text);
  EXPECT_EQ(screen.cursorRow(), c.cursorRow);
  EXPECT_EQ(screen.cursorColumn(), c.cursorColumn);
}

// Some literals are split because a hex escape swallows every hex digit after it: "\x1b" "7" must
// stay ESC and 7. In UpDownRightLeft the row goes 5 down and 2 up to 3, the column 10 right and 3
// left to 7, and the star moves the cursor to 8. In ControlInsideSequence the CR acts at once, so
// 2C counts from column 0 and Z lands in column 2. The names become test names, so they must be
// unique and contain no spaces.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ScreenCaseTest,
    ::testing::Values(
        ScreenCase{"CrLf", "one\r\ntwo", "one\ntwo", 1, 3},
        ScreenCase{"LfKeepsColumn", "ab\ncd", "ab\n  cd", 1, 4},
        ScreenCase{"CrOverwrites", "hello\rJ", "Jello", 0, 1},
        ScreenCase{"RubOut", "abc\b \b", "ab", 0, 2},
        ScreenCase{"BackspaceStopsAtColumnOne", "\b\bA", "A", 0, 1},
        ScreenCase{"Tab", "a\tb\tc", "a       b       c", 0, 17},
        ScreenCase{"TabStopsAtLastColumn", std::string(78, '-') + "\t\tZ",
                   std::string(78, '-') + " Z", 0, 79},
        ScreenCase{"BellWritesNothing", "a\ab", "ab", 0, 2},
        ScreenCase{"HighBytesStoredAsIs", "\xc3\xa9\xff", "\xc3\xa9\xff", 0, 3},
        ScreenCase{"DelIgnored",
                   "a\x7f"
                   "b",
                   "ab", 0, 2},
        ScreenCase{"CursorPosition", "\x1b[3;5HX", "\n\n    X", 2, 5},
        ScreenCase{"CursorPositionF", "\x1b[2;2fX", "\n X", 1, 2},
        ScreenCase{"CursorHomeDefault", "abc\r\ndef\x1b[HX", "Xbc\ndef", 0, 1},
        ScreenCase{"CursorPositionEmptyRow", "\x1b[;4HX", "   X", 0, 4},
        ScreenCase{"CursorPositionClamped", "\x1b[99;999H", "", 23, 79},
        ScreenCase{"UpDownRightLeft", "\x1b[5B\x1b[2A\x1b[10C\x1b[3D*", "\n\n\n       *", 3, 8},
        ScreenCase{"MovesClamped", "\x1b[9A\x1b[9D\x1b[99C\x1b[99B", "", 23, 79},
        ScreenCase{"ZeroCountMeansOne", "abc\x1b[0D\x1b[DZ", "aZc", 0, 2},
        ScreenCase{"ColumnAbsolute", "abcdef\x1b[3GZ\x1b[G>", ">bZdef", 0, 1},
        ScreenCase{"ClearScreenKeepsCursor", "abc\r\ndef\x1b[2J", "", 1, 3},
        ScreenCase{"ClearToEndOfScreen", "abc\r\ndef\r\nghi\x1b[2;2H\x1b[J", "abc\nd", 1, 1},
        ScreenCase{"ClearToEndOfScreenZero", "abc\r\ndef\x1b[1;3H\x1b[0J", "ab", 0, 2},
        ScreenCase{"ClearToEndOfLine", "abcdef\r\nxyz\x1b[1;3H\x1b[K", "ab\nxyz", 0, 2},
        ScreenCase{"ClearWholeLine", "abcdef\x1b[3G\x1b[2K", "", 0, 2},
        ScreenCase{"IgnoredSequences",
                   "\x1b[?25l\x1b[1;31mA\x1b[0m\x1b(B\x1b"
                   "7\x1b]0;title\aB\x1b]2;t\x1b\\C\x1b[>c\x1b[2 q",
                   "ABC", 0, 3},
        ScreenCase{"ControlInsideSequence", "ab\x1b[\r2CZ", "abZ", 0, 3},
        ScreenCase{"EscapeRestartsSequence", "a\x1b[3\x1b[CZ", "a Z", 0, 3}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.name; });

TEST(ScreenModelTest, FullLineThenCrLfBreaksOnce) {
  ScreenModel screen;
  screen.feed(kFullLine);
  EXPECT_EQ(screen.cursorRow(), 0);
  EXPECT_EQ(screen.cursorColumn(), 79);
  EXPECT_TRUE(screen.pendingWrap());

  // CR cancels the pending wrap, so only the LF moves down and no empty row appears between the
  // lines.
  screen.feed("\r\nnext");
  EXPECT_EQ(screen.text(), kFullLine + "\nnext");
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 4);
}

TEST(ScreenModelTest, PendingWrapMovesOnWithNextCharacter) {
  ScreenModel screen;
  // The y triggers the wrap and lands in column 0 of row 1; z follows, which leaves the cursor on
  // column 2.
  screen.feed(kFullLine + "yz");
  EXPECT_EQ(screen.row(0), kFullLine);
  EXPECT_EQ(screen.row(1), "yz");
  EXPECT_EQ(screen.cursorColumn(), 2);
  EXPECT_FALSE(screen.pendingWrap());
}

TEST(ScreenModelTest, MovementCancelsPendingWrap) {
  // Two of these address the column the cursor is already in, and the last one only erases; they
  // must cancel the wrap all the same.
  for (std::string move : {"\b", "\r", "\x1b[D", "\x1b[80G", "\x1b[1;80H", "\x1b[K"}) {
    SCOPED_TRACE(::testing::PrintToString(move));
    ScreenModel screen;
    screen.feed(kFullLine + move);
    EXPECT_FALSE(screen.pendingWrap());
    // Were the wrap still pending, Q would land on row 1.
    screen.feed("Q");
    EXPECT_EQ(screen.cursorRow(), 0);
    EXPECT_TRUE(screen.contains("Q"));
    EXPECT_EQ(screen.row(1), "");
  }
}

TEST(ScreenModelTest, RubOutAcrossWrappedLine) {
  // The cursor sits on column 1 of the continuation row; erasing the character before it means
  // going up to column 80 of the previous row.
  ScreenModel screen;
  // The 79 x's and y fill row 0, so z wraps and the cursor stops at column 1 of row 1.
  screen.feed(std::string(79, 'x') + "yz");
  ASSERT_EQ(screen.cursorRow(), 1);
  ASSERT_EQ(screen.cursorColumn(), 1);
  // This blanks z. Backspace stops at column 0, so reaching the row above takes the explicit moves
  // that follow.
  screen.feed("\b \b");
  EXPECT_EQ(screen.row(1), "");
  screen.feed("\x1b[A\x1b[80G");
  EXPECT_EQ(screen.cursorRow(), 0);
  EXPECT_EQ(screen.cursorColumn(), 79);
  // A space in the last column leaves the wrap pending again; addressing column 80 cancels it
  // without moving.
  screen.feed(" \x1b[80G");
  EXPECT_EQ(screen.text(), std::string(79, 'x'));
  EXPECT_EQ(screen.cursorColumn(), 79);
  EXPECT_FALSE(screen.pendingWrap());
}

TEST(ScreenModelTest, ScrollsAtBottomAndKeepsScrollback) {
  ScreenModel screen;
  for (int i = 0; i < 30; ++i) screen.feed("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(screen.cursorRow(), 23);
  EXPECT_EQ(screen.row(0), "line 7");
  EXPECT_EQ(screen.row(22), "line 29");
  EXPECT_EQ(screen.row(23), "");
  ASSERT_EQ(screen.scrollback().size(), 7u);
  EXPECT_EQ(screen.scrollback().front(), "line 0");
  EXPECT_EQ(screen.scrollback().back(), "line 6");
  EXPECT_FALSE(screen.contains("line 6"));
  EXPECT_NE(screen.allText().find("line 6\nline 7\n"), std::string::npos);
  EXPECT_EQ(screen.allText().rfind("line 29"), screen.allText().size() - 7);
}

TEST(ScreenModelTest, WrapOnBottomRowScrolls) {
  ScreenModel screen;
  // Filling the bottom row must not scroll yet; that happens when the next character performs the
  // wrap.
  screen.feed("top\x1b[24;1H" + kFullLine);
  EXPECT_TRUE(screen.scrollback().empty());
  screen.feed("!");
  ASSERT_EQ(screen.scrollback().size(), 1u);
  EXPECT_EQ(screen.scrollback()[0], "top");
  EXPECT_EQ(screen.row(22), kFullLine);
  EXPECT_EQ(screen.row(23), "!");
}

TEST(ScreenModelTest, ClearScreenDoesNotTouchScrollback) {
  ScreenModel screen;
  // 25 lines and the empty cursor row need 26 rows, so two lines are in the scrollback before the
  // clear.
  for (int i = 0; i < 25; ++i) screen.feed("line " + std::to_string(i) + "\r\n");
  screen.feed("\x1b[2J");
  EXPECT_EQ(screen.text(), "");
  EXPECT_EQ(screen.scrollback().size(), 2u);
}

TEST(ScreenModelTest, CountsBellsAndEscapes) {
  ScreenModel plain;
  plain.feed("no escapes here\r\n\t\b\a");
  EXPECT_EQ(plain.escapeCount(), 0);
  EXPECT_EQ(plain.bellCount(), 1);

  ScreenModel screen;
  // Five sequences: two CSI commands, one private one, the title string and ESC 7.
  screen.feed(
      "\x1b[2J\x1b[H\x1b[?25h\x1b]0;t\a\x1b"
      "7\a\a");
  EXPECT_EQ(screen.escapeCount(), 5);
  EXPECT_EQ(screen.bellCount(), 2);  // the BEL ending the title string is not a bell
}

TEST(ScreenModelTest, ChunkBoundariesDoNotMatter) {
  // The 80 x's start at column 6 of row 1, so 74 fit there and 6 go to row 2. After e, two
  // backspaces lead to column 5, where the rest is erased and f written. The last moves return to
  // row 2 and put # in column 79.
  const std::string stream = "ab\x1b[2;5Hcd\x1b[?25l\x1b]0;x\x1b\\\x1b[1;31m" + kFullLine +
                             "e\b\b\x1b[Kf\r\n\x1b[A\x1b[80G#";
  ScreenModel whole;
  whole.feed(stream);
  // Tries every inner position, so some cuts fall right after an ESC, within a parameter and
  // within the title's terminator.
  for (std::size_t split = 1; split < stream.size(); ++split) {
    ScreenModel parts;
    parts.feed(stream.substr(0, split));
    parts.feed(stream.substr(split));
    ASSERT_EQ(parts.rows(), whole.rows()) << "split at " << split;
    ASSERT_EQ(parts.cursorRow(), whole.cursorRow()) << "split at " << split;
    ASSERT_EQ(parts.cursorColumn(), whole.cursorColumn()) << "split at " << split;
    ASSERT_EQ(parts.escapeCount(), whole.escapeCount()) << "split at " << split;
  }
  ScreenModel bytes;
  for (char c : stream) bytes.feed(std::string_view(&c, 1));
  EXPECT_EQ(bytes.rows(), whole.rows());
  EXPECT_EQ(whole.row(1), "    cd" + std::string(74, 'x'));
  EXPECT_EQ(whole.row(2), "xxxxxf" + std::string(73, ' ') + "#");
  EXPECT_EQ(whole.cursorRow(), 2);
  EXPECT_EQ(whole.cursorColumn(), 79);
}

TEST(ScreenModelTest, SizeAndRowBounds) {
  ScreenModel small(3, 10);
  small.feed("0123456789abc");
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(small.rows(), (std::vector<std::string>{"0123456789", "abc", ""}));
  EXPECT_THROW(small.row(3), std::out_of_range);
  EXPECT_THROW(small.row(-1), std::out_of_range);
  EXPECT_THROW(ScreenModel(0, 80), std::invalid_argument);
}

}  // namespace
}  // namespace braxel::testing
