// The real program on an 80x24 xterm pseudo-terminal: what the user sees and how the keys act.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

constexpr tcflag_t kCookedFlags = ICANON | ECHO;

std::string dump(const ScreenModel& screen) {
  return "screen, scrollback included:\n" + screen.allText();
}

// The text of the row that holds the cursor, trailing blanks removed.
std::string cursorRow(const ScreenModel& screen) { return screen.row(screen.cursorRow()); }

// Waits until the cursor stands on a row reading exactly text (trailing blanks removed).
::testing::AssertionResult waitForPrompt(PtySession& session, const std::string& text) {
  if (session.waitFor([&](const ScreenModel& s) { return cursorRow(s) == text; })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "no prompt \"" << text << "\"; " << dump(session.screen());
}

// Waits until everything written so far, scrollback included, ends with text.
::testing::AssertionResult waitForEnding(PtySession& session, const std::string& text) {
  auto endsWith = [&](const ScreenModel& s) { return s.allText().ends_with(text); };
  if (session.waitFor(endsWith)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected the output to end with:\n"
                                       << text << "\n"
                                       << dump(session.screen());
}

// Sets the log path through choice 4 and waits for the menu that follows.
void chooseLog(PtySession& session, const std::string& path) {
  ASSERT_TRUE(waitForPrompt(session, "Which?"));
  session.send("4\r");
  ASSERT_TRUE(waitForPrompt(session, "Mailbox log file path and name?"));
  session.send(path + "\r");
  ASSERT_TRUE(
      waitForEnding(session, joinLines(choiceLines({.logFilePath = path}), "\n") + "Which?"));
}

TEST(TerminalTest, FirstMenuShowsStartValuesAndChoiceNineLeavesItStanding) {
  TempDir dir;
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(waitForPrompt(session, "Which?"));
  const std::string menu = joinLines(menuLines(), "\n");
  // 24 menu lines and the prompt: the blank first line has scrolled off the top.
  EXPECT_EQ(session.screen().allText(), menu + "Which?");
  EXPECT_EQ(session.screen().row(0), "                        BRAXEL V1.0 by ZEPHRA.");
  EXPECT_EQ(session.screen().cursorColumn(), 7);

  session.send("9\r");
  EXPECT_EQ(session.waitExit(), 0);
  EXPECT_EQ(session.screen().allText(), menu + "Which? 9") << dump(session.screen());
  EXPECT_EQ(session.currentMode().c_lflag & kCookedFlags, kCookedFlags);
  EXPECT_FALSE(dir.exists("BRAXEL.DAT"));
}

TEST(TerminalTest, RefusedChoicesBeepAndListTheChoicesAgainBelow) {
  TempDir dir;
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(waitForPrompt(session, "Which?"));
  const int escapesBefore = session.screen().escapeCount();
  const std::vector<std::string> refused = {"0", "10", "-3", "x", "", "0.5", "9.5"};
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE("entry \"" + refused[i] + "\"");
    session.send(refused[i] + "\r");
    const std::string answered = refused[i].empty() ? "Which?" : "Which? " + refused[i];
    ASSERT_TRUE(waitForEnding(
        session, answered + "\nDon't be silly!\n" + joinLines(choiceLines(), "\n") + "Which?"));
    EXPECT_EQ(session.screen().bellCount(), static_cast<int>(i + 1));
  }
  // Nothing was cleared or redrawn: no escape sequence since the first menu, one title.
  EXPECT_EQ(session.screen().escapeCount(), escapesBefore);
  const std::string all = session.screen().allText();
  EXPECT_EQ(all.find("BRAXEL V1.0"), all.rfind("BRAXEL V1.0"));
  session.send("9\r");
  EXPECT_EQ(session.waitExit(), 0);
}

TEST(TerminalTest, CallsignEntryAfterThreeTimesChoiceFive) {
  TempDir dir;
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(waitForPrompt(session, "Which?"));
  for (const std::string next : {"GB7", "NON-GB7"}) {
    session.send("5\r");
    ASSERT_TRUE(
        waitForEnding(session, joinLines(choiceLines({.callsigns = next}), "\n") + "Which?"));
  }
  session.send("5\r");
  const std::vector<std::string> entryScreen =
      menuLines({.callsigns = "SPECIFIED"}) + kCallsignHelp + std::vector<std::string>{""};
  ASSERT_TRUE(waitForEnding(session, joinLines(entryScreen, "\n") + "Callsign?"));
  EXPECT_EQ(session.screen().row(0), entryScreen[7]);  // 31 lines: the first 7 scrolled off

  session.send("G4ABCDE\r");
  ASSERT_TRUE(waitForEnding(session,
                            "Callsign? G4ABCDE\nToo many characters. Don't believe you!\n"
                            "Callsign?"));
  session.send("G4A\r");
  ASSERT_TRUE(waitForEnding(session, joinLines(menuLines({.callsigns = "G4A"}), "\n") + "Which?"));
  session.send("9\r");
  EXPECT_EQ(session.waitExit(), 0);
}

TEST(TerminalTest, GraphCommandShowsReadingLineDotsReportAndPrompt) {
  TempDir dir;
  dir.write("log.0", twoHourLog());
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  chooseLog(session, "log.0");
  session.send("1\r");
  const std::vector<std::string> expected =
      std::vector<std::string>{"Which? 1",
                               "Reading log.0",
                               "..",
                               "Incoming mailbox connections for ALL callsigns. Total is 250",
                               "Mailbox log covers 12/03/91 to 12/03/91.",
                               "The peak number of connections is 200",
                               ""} +
      twoHourGraph();
  ASSERT_TRUE(waitForEnding(session, joinLines(expected, "\n") + "Type <CR> to continue?"));
  EXPECT_EQ(session.screen().cursorColumn(), 23);

  session.send("\r");
  ASSERT_TRUE(
      waitForEnding(session, joinLines(menuLines({.logFilePath = "log.0"}), "\n") + "Which?"));
  session.send("9\r");
  EXPECT_EQ(session.waitExit(), 0);
  EXPECT_TRUE(dir.read("BRAXEL.DAT").starts_with("Incoming mailbox connections for ALL"));
}

TEST(TerminalTest, LineEditingKeys) {
  TempDir dir;
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(waitForPrompt(session, "Which?"));
  session.send("4\r");
  const std::string prompt = "Mailbox log file path and name?";
  ASSERT_TRUE(waitForPrompt(session, prompt));

  session.send("junk");
  ASSERT_TRUE(waitForPrompt(session, prompt + " junk"));
  session.send("\x1b");  // a lone Esc clears the whole entry
  ASSERT_TRUE(waitForPrompt(session, prompt));

  // DEL and BS erase, so does Left; Up, F1 and Delete are whole sequences that do nothing.
  session.send("abcd\x7f\x1b[D\x1b[A\x1bOP\x1b[3~e\bf");
  ASSERT_TRUE(waitForPrompt(session, prompt + " abf"));
  session.send("\r");
  ASSERT_TRUE(
      waitForEnding(session, joinLines(choiceLines({.logFilePath = "abf"}), "\n") + "Which?"));
  session.send("9\r");
  EXPECT_EQ(session.waitExit(), 0);
}

TEST(TerminalTest, AltKeysAreIgnoredAndALoneEscStillClears) {
  TempDir dir;
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(waitForPrompt(session, "Which?"));
  session.send("4\r");
  const std::string prompt = "Mailbox log file path and name?";
  ASSERT_TRUE(waitForPrompt(session, prompt));
  session.send("lo");
  ASSERT_TRUE(waitForPrompt(session, prompt + " lo"));
  // Alt+x and Alt+. as the terminal sends them: Esc and the key in one write.
  session.send("\x1bx");
  session.send("\x1b.");
  session.send("g");
  ASSERT_TRUE(waitForPrompt(session, prompt + " log")) << dump(session.screen());
  // An Esc with nothing after it is still the key that clears.
  session.send("\x1b");
  ASSERT_TRUE(waitForPrompt(session, prompt));
  session.send("x.log\r");
  ASSERT_TRUE(
      waitForEnding(session, joinLines(choiceLines({.logFilePath = "x.log"}), "\n") + "Which?"));
  session.send("9\r");
  EXPECT_EQ(session.waitExit(), 0);
}

TEST(TerminalTest, ErasingWorksAcrossTheRightEdge) {
  TempDir dir;
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  ASSERT_TRUE(waitForPrompt(session, "Which?"));
  session.send("4\r");
  const std::string prompt = "Mailbox log file path and name? ";  // columns 1 to 32
  ASSERT_TRUE(waitForPrompt(session, "Mailbox log file path and name?"));

  const std::string first(47, 'a');
  session.send(first + "BC");  // B fills column 80, C stands on the next line
  ASSERT_TRUE(session.waitFor([&](const ScreenModel& s) {
    return s.cursorRow() > 0 && s.row(s.cursorRow() - 1) == prompt + first + "B" &&
           cursorRow(s) == "C";
  })) << dump(session.screen());
  const int promptRow = session.screen().cursorRow() - 1;

  session.send("\x7f\x7f");
  ASSERT_TRUE(session.waitFor([&](const ScreenModel& s) {
    return s.row(promptRow) == prompt + first && s.row(promptRow + 1).empty() &&
           s.cursorRow() == promptRow && s.cursorColumn() == 79;
  })) << dump(session.screen());

  session.send("Z\r");
  // The path does not fit behind its label on line 18, so it starts the next line.
  const std::vector<std::string> choices = choiceLines();
  const std::vector<std::string> fromLine19(choices.begin() + 5, choices.end());
  ASSERT_TRUE(waitForEnding(session, "4) Change log file to examine. It is\n" + first + "Z\n" +
                                         joinLines(fromLine19, "\n") + "Which?"));
  session.send("9\r");
  EXPECT_EQ(session.waitExit(), 0);
}

TEST(TerminalTest, BreakAndSignalsEndAsChoiceNine) {
  struct Case {
    std::string name;
    std::string keys;    // answers to the prompts before the break
    std::string prompt;  // where the break comes
    int sig;             // 0: the user types Ctrl-C; -1: Ctrl-\ (quit)
  };
  const std::vector<Case> cases = {
      {"Ctrl-C at the choice", "", "Which?", 0},
      {"Ctrl-\\ at the choice", "", "Which?", -1},
      {"Ctrl-C at the pause", "4\rlog.0\r1\r", "Type <CR> to continue?", 0},
      {"SIGTERM at the callsign", "5\r5\r5\r", "Callsign?", SIGTERM},
      {"SIGHUP at the log path", "4\r", "Mailbox log file path and name?", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("log.0", twoHourLog());
    PtySession session({kBraxel}, {.workingDirectory = dir.path()});
    session.send(c.keys);  // typed ahead; read in order
    ASSERT_TRUE(waitForPrompt(session, c.prompt));
    if (c.sig == 0) {
      session.send("\x03");
    } else if (c.sig == -1) {
      session.send("\x1c");
    } else {
      session.signal(c.sig);
    }
    EXPECT_EQ(session.waitExit(), 0);
    EXPECT_EQ(session.currentMode().c_lflag & kCookedFlags, kCookedFlags);
    EXPECT_TRUE(session.screen().allText().find(c.prompt) != std::string::npos);
  }
}

TEST(TerminalTest, ControlCodesFromTheLogAreShownAsQuestionMarks) {
  TempDir dir;
  // The first date field holds ESC [ 2 J 9 1: the period starts "91/2J/" and then ESC [.
  dir.write("log.0", logFile({"\x1b[2J91 14:05:33  G4ABC  Connected CI",
                              logLine("910312", 15, "G4ABC", "CI")}));
  PtySession session({kBraxel}, {.workingDirectory = dir.path()});
  chooseLog(session, "log.0");
  session.send("1\r");
  ASSERT_TRUE(waitForPrompt(session, "Type <CR> to continue?"));
  EXPECT_TRUE(session.screen().allText().find("\nMailbox log covers 91/2J/?[ to 12/03/91.\n") !=
              std::string::npos)
      << dump(session.screen());
  EXPECT_EQ(session.transcript().find("\x1b[ to"), std::string::npos);
  EXPECT_EQ(session.transcript().find("\x1b[2J91"), std::string::npos);
  session.send("\r9\r");
  EXPECT_EQ(session.waitExit(), 0);
  // The report file gets the bytes as they are.
  EXPECT_NE(dir.read("BRAXEL.DAT").find("Mbx log covers 91/2J/\x1b[ to 12/03/91.\r\n"),
            std::string::npos);
}

// Raw mode turns the terminal's own echo off, so the program echoes typed keys on any
// terminal, a dumb one too, without escape sequences there.
TEST(TerminalTest, DumbTerminalEchoesTypedKeysWithoutEscapeSequences) {
  TempDir dir;
  PtySession session({kBraxel},
                     {.workingDirectory = dir.path(), .environment = {{"TERM", "dumb"}}});
  ASSERT_TRUE(waitForPrompt(session, "Which?"));
  session.send("4\r");
  ASSERT_TRUE(waitForPrompt(session, "Mailbox log file path and name?"));
  session.send("log");
  EXPECT_TRUE(session.waitFor([](const ScreenModel& s) {
    return cursorRow(s) == "Mailbox log file path and name? log";
  })) << dump(session.screen());
  session.send("\r9\r");
  EXPECT_EQ(session.waitExit(), 0);
  EXPECT_EQ(session.screen().escapeCount(), 0);
  EXPECT_NE(session.screen().allText().find("4) Change log file to examine. It is log\n"),
            std::string::npos);
}

}  // namespace
}  // namespace braxel::testing::e2e
