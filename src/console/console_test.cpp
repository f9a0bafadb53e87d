/*
 * Drives Console with a scripted terminal and host and checks the entries it returns, the
 * exceptions it throws and the output it leaves. Keys are queued with type before askLine reads
 * them. Output is buffered, so a test flushes the console before comparing, unless the call under
 * test has done so itself. Exact bytes are compared for plain output, while ScreenModel replays
 * escape codes where the final picture matters.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "console/fatal_error_stop.h"
#include "platform/errors.h"
#include "support/screen_model.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

// Padded number text brings its own blanks: " 53 " followed by " at pgm-ctr:" makes the two blanks
// in the middle, and " 100 " the one at the end.
TEST(FatalErrorLine, ReadsErrorNumberThenLocation) {
  EXPECT_EQ(fatalErrorLine(FatalError(53, 100)), "Error 53  at pgm-ctr: 100 ");
}

using testing::ScreenModel;
using testing::ScriptedTerminal;

// What a terminal shows after the console's output so far.
ScreenModel shown(const ScriptedTerminal& terminal) {
  // Bytes still in the console's buffer are not in terminal.output, so the caller flushes first.
  ScreenModel screen;
  screen.feed(terminal.output);
  return screen;
}

// The first askLine returns at the CR and leaves the LF for the second, whose decoder drops it as
// part of the same Enter. Were it taken as another Enter, the second entry would be empty.
TEST(Console, PipedEntryIsEchoedWholeAtEnter) {
  ScriptedTerminal terminal;
  terminal.type("4\r\nlog.0\n");
  testing::ScriptedHost host;
  Console console(terminal, host);
  EXPECT_EQ(console.askLine("Which"), "4");
  EXPECT_EQ(console.askLine("Path"), "log.0");
  console.flush();
  EXPECT_EQ(terminal.output, "Which? 4\nPath? log.0\n");
}

TEST(Console, EntryEditing) {
  // "abc" less two erasures is "a", then "d" makes "ad"; in the last case Left arrow erases the
  // "a". The literals are split because a hex escape takes every hex digit after it, so "\x7fd"
  // would be read as one number.
  const struct {
    const char* keys;
    const char* entry;
  } cases[] = {
      {"abc\x7f\x7f"
       "d\r",
       "ad"},
      {"abc\x1b"
       "de\r",
       "de"},                // Esc clears, the key after it counts
      {"\x7f\x7fx\r", "x"},  // erasing an empty entry does nothing
      {"a\x1b[Db\r", "b"},
  };
  for (const auto& c : cases) {
    ScriptedTerminal terminal;
    terminal.type(c.keys);
    testing::ScriptedHost host;
    Console console(terminal, host);
    EXPECT_EQ(console.askLine("Q"), c.entry) << ::testing::PrintToString(c.keys);
  }
}

TEST(Console, KeysFromATerminalTellAltKeysFromALoneEscByTheRead) {
  ScriptedTerminal terminal(false, true);
  terminal.echoing = true;
  terminal.type("lo\x1bx");  // Alt+x: Esc and x in one read
  terminal.type("g\x1b");    // an Esc at the end of its read
  // The Esc that ended the read before is lone and clears "log", which leaves this text alone as
  // the entry.
  terminal.type("x.log\r");
  testing::ScriptedHost host;
  Console console(terminal, host);
  EXPECT_EQ(console.askLine("Q"), "x.log");
}

// The stop comes while the entry is "lo". The redraw is a line end, the prompt and those two
// characters, so the "g" lands behind them and the entry itself loses nothing.
TEST(Console, APromptIsDrawnAgainAfterAStopAndContinue) {
  ScriptedTerminal terminal(false, true);
  terminal.echoing = true;
  terminal.type("lo");
  terminal.stopAndContinue();
  terminal.type("g\r");
  testing::ScriptedHost host;
  Console console(terminal, host);
  EXPECT_EQ(console.askLine("Path"), "log");
  console.flush();
  EXPECT_EQ(terminal.output, "Path? lo\r\nPath? log\r\n");
}

TEST(Console, FatalErrorGoesToStderrTooWhenTheScreenIsNoTerminal) {
  const FatalError withDetail(53, 100, "E:\\VTR\\LOG\\LOG.0: No such file or directory");
  EXPECT_EQ(fatalErrorMessage(withDetail),
            "braxel: Error 53 at pgm-ctr: 100: E:\\VTR\\LOG\\LOG.0: No such file or directory");
  // The ESC becomes "?", and the rest of its sequence stays as ordinary text.
  EXPECT_EQ(fatalErrorMessage(FatalError(62, 431, "braxel.tmp: nothing to read\x1b[2J")),
            "braxel: Error 62 at pgm-ctr: 431: braxel.tmp: nothing to read?[2J");
  // With no detail the message stops after the location, without a trailing colon.
  EXPECT_EQ(fatalErrorMessage(FatalError(7, 0)), "braxel: Error 7 at pgm-ctr: 0");
  for (const bool onTerminal : {false, true}) {
    ScriptedTerminal terminal;
    terminal.echoing = onTerminal;
    testing::ScriptedHost host;
    Console console(terminal, host);
    showFatalError(console, withDetail);
    EXPECT_NE(terminal.output.find("Error 53  at pgm-ctr: 100 "), std::string::npos);
    EXPECT_EQ(terminal.diagnostics, onTerminal
                                        ? std::vector<std::string>{}
                                        : std::vector<std::string>{fatalErrorMessage(withDetail)});
  }
}

// Of 300 keys the last 45 are dropped, and the Enter after them still ends the entry.
TEST(Console, EntryHoldsAtMost255Characters) {
  ScriptedTerminal terminal;
  terminal.type(std::string(300, 'k') + "\r");
  testing::ScriptedHost host;
  Console console(terminal, host);
  EXPECT_EQ(console.askLine("Q"), std::string(255, 'k'));
}

// Input that stops before Enter is not handed back as an entry: "12" is lost to the exception.
TEST(Console, EndOfInputEndsTheProgram) {
  ScriptedTerminal terminal;
  terminal.type("12");
  testing::ScriptedHost host;
  Console console(terminal, host);
  EXPECT_THROW(console.askLine("Which"), ProgramEnd);
}

// "before" is still in the buffer when the break comes. The refused calls add nothing to it, and
// writeErrorLine puts a line end and its own text behind it and flushes both together.
TEST(Console, BreakIsActedOnAtTheNextWriteOrKeyWait) {
  ScriptedTerminal terminal;
  terminal.type("1\r");
  testing::ScriptedHost host;
  Console console(terminal, host);
  console.printText("before");
  host.breakComes = true;
  EXPECT_THROW(console.printText("."), ProgramEnd);
  EXPECT_THROW(console.endLine(), ProgramEnd);
  EXPECT_THROW(console.askLine("Which"), ProgramEnd);
  console.writeErrorLine("Error 53  at pgm-ctr: 100 ");  // the error line still gets out
  EXPECT_EQ(terminal.output, "before\nError 53  at pgm-ctr: 100 \n");
}

TEST(Console, SmartTerminalEchoesKeysAndErasesThem) {
  ScriptedTerminal terminal(true, true);
  terminal.type(
      "ab\x7f"
      "c\r");
  testing::ScriptedHost host;
  Console console(terminal, host);
  EXPECT_EQ(console.askLine("Q"), "ac");
  console.flush();
  const ScreenModel screen = shown(terminal);
  EXPECT_EQ(screen.row(0), "Q? ac");
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 0);
}

// The 77th key takes the console's column round to 1, so the erase goes through the branch that
// moves up a line. It leaves the column at 80, and the one line end of Enter then reaches row 1.
TEST(Console, SmartTerminalErasesAcrossAWrappedLine) {
  ScriptedTerminal terminal(true, true);
  // "Q? " and 77 characters fill the line to column 80.
  terminal.type(std::string(77, 'a') + "\x7f\r");
  testing::ScriptedHost host;
  Console console(terminal, host);
  EXPECT_EQ(console.askLine("Q"), std::string(76, 'a'));
  console.flush();
  // The character in the last column is gone, and Enter takes the cursor to the next line.
  const ScreenModel screen = shown(terminal);
  EXPECT_EQ(screen.row(0), "Q? " + std::string(76, 'a'));
  EXPECT_EQ(screen.row(1), "");
  EXPECT_EQ(screen.cursorRow(), 1);
  EXPECT_EQ(screen.cursorColumn(), 0);
}

// The pause makes nextByte return -1, and the decoder's timeout turns the pending ESC into a clear
// of "ab".
TEST(Console, LoneEscapeNeedsAPauseOnATerminal) {
  ScriptedTerminal terminal(true, true);
  terminal.type("ab\x1b");
  terminal.pause();
  terminal.type("c\r");
  testing::ScriptedHost host;
  Console console(terminal, host);
  EXPECT_EQ(console.askLine("Q"), "c");
}

TEST(Console, ClearScreenAndBeepOnlyOnATerminal) {
  testing::ScriptedHost host;
  ScriptedTerminal pipe;
  Console plain(pipe, host);
  plain.printText("x");
  plain.clearScreen();
  plain.beep();
  plain.printText("y");
  plain.flush();
  // On a pipe the clear becomes one line end, because "x" stands on the line, and the beep adds no
  // byte.
  EXPECT_EQ(pipe.output, "x\ny");

  ScriptedTerminal tty(true, true);
  Console smart(tty, host);
  smart.printText("x");
  smart.endLine();
  smart.printText("y");
  smart.clearScreen();
  smart.beep();
  smart.flush();
  const ScreenModel screen = shown(tty);
  EXPECT_EQ(screen.text(), "");  // cleared, cursor home, one beep
  EXPECT_EQ(screen.cursorRow(), 0);
  EXPECT_EQ(screen.cursorColumn(), 0);
  EXPECT_EQ(screen.bellCount(), 1);
}

TEST(Console, TextFromTheLogCannotSendControlCodes) {
  // \x85 lies among the control codes 80 to 9F and is replaced; \xa0 is just past them and stays.
  EXPECT_EQ(screenSafe("12/\x1b[2J/\x7f\x85\xa0z"), "12/?[2J/??\xa0z");
  ScriptedTerminal terminal;
  testing::ScriptedHost host;
  Console console(terminal, host);
  console.printLogText(
      "a\x1b"
      "b");
  console.flush();
  EXPECT_EQ(terminal.output, "a?b");
}

}  // namespace
}  // namespace braxel
