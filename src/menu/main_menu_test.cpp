/*
 * Plays whole menu sessions against a scripted terminal. A test queues the typed lines, runs the
 * menu until a final 9 makes it return, then compares the screen text or the settings left in the
 * rig's program. The expected screen is put together from the title text and choices(), which
 * takes the settings that should show. Input that runs out before a 9 ends the menu with
 * ProgramEnd instead. The last test calls the setting commands directly, without a terminal
 * session.
 */
#include "menu/main_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::TestRig;

// Has to equal the log path a new rig starts with: tests expect it on the menu and also store
// their log under it.
constexpr char kDefaultLog[] = "E:\\VTR\\LOG\\LOG.0";

// The screen as a plain terminal receives it, where clearing leaves no trace in the text. It is
// written out again here, so a change of wording in the menu makes these tests fail.
constexpr char kTitleAndHelp[] =
    "\n"
    "                        BRAXEL V1.0 by ZEPHRA.\n"
    "\n"
    "   This  program  works on VANTOR mailbox log files. It looks at  a\n"
    "log  file  and draws a graph showing connections on  the  mailbox.\n"
    "Note  that  for outgoing connections there is no check  that  they\n"
    "were successful.\n"
    "   The  program  uses percentage as the Y axis. All Y  values  are\n"
    "expressed  as  a  percentage of the peak value. The X  axis  shows\n"
    "either  hours  of the day or days of the week. The time period  of\n"
    "the data depends simply on the contents of the log file.\n"
    "   The  total and peak connections are those found in the  mailbox\n"
    "log file for whichever time period it covers.\n";

// Lines 14 to 24 of the menu screen.
std::string choices(const std::string& logPath = kDefaultLog, const std::string& callsigns = "ALL",
                    const std::string& axis = "hours of the day.",
                    const std::string& destination = "an appended BRAXEL.DAT file.") {
  // The default arguments are the start values, so a test passes just the settings its input has
  // changed. The text ends with the blank line, and "Which? " can be appended directly.
  return "\n"
         "1) Draw graph of incoming connections.\n"
         "2) Draw graph of outgoing connections.\n"
         "3) Draw graph of both way connections.\n"
         "4) Change log file to examine. It is " +
         logPath +
         "\n"
         "5) Change callsigns to examine. It is " +
         callsigns +
         "\n"
         "6) Change the X axis. It is " +
         axis +
         "\n"
         "7) Change output destination. It is " +
         destination +
         "\n"
         "8) Automatic mode: 18 graphs to file BRAXEL.DAT\n"
         "9) End.\n"
         "\n";
}

// Ends with the blank line that separates the help from the first "Callsign" prompt.
constexpr char kCallsignHelp[] =
    "   You have toggled to a specified callsign. Type either 5 or just\n"
    "<CR>  to  toggle again or enter a callsign. There is little  error\n"
    "checking  here so type in upper case and type it right. A wildcard\n"
    "ending  is assumed but do not use the '*' or '?' characters in the\n"
    "callsign. (e.g. G4A will examine all G4A* callsigns)\n"
    "\n";

// Continues behind each match, so overlapping matches are not counted: "aa" occurs twice in
// "aaaa". `part` must not be empty, or the position would never advance.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) {
    ++n;
  }
  return n;
}

// The values shown behind `label` in every menu drawn, in order.
std::vector<std::string> shownSettings(const std::string& screen, const std::string& label) {
  std::vector<std::string> shown;
  // Menus repeated after a refused entry are found as well. A setting that has moved to the line
  // below its label would come out as an empty string, because the text is cut at the first line
  // end.
  for (std::size_t at = 0; (at = screen.find(label, at)) != std::string::npos;) {
    at += label.size();
    shown.push_back(screen.substr(at, screen.find('\n', at) - at));
  }
  return shown;
}

TEST(MainMenuTest, FirstScreenShowsTheStartValues) {
  TestRig rig;
  rig.terminal.type("9\n");
  runMainMenu(rig.program);
  // Compares the complete output, so stray text anywhere in the session would fail, including
  // after the echoed 9.
  EXPECT_EQ(rig.screen(), kTitleAndHelp + choices() + "Which? 9\n");
}

TEST(MainMenuTest, RefusedEntriesGetTheMessageAndTheChoicesAgain) {
  // 0.5 and -0.4 round to 0 and 9.5 rounds to 10, just outside the range. 65537 would turn into
  // the valid choice 1 if it were cut to 16 bits, and 1e400 is beyond the range of a double.
  for (const char* entry : {"0", "10", "-3", "x", "", "0.5", "9.5", "-0.4", "65537", "1e400"}) {
    SCOPED_TRACE(std::string("entry \"") + entry + "\"");
    TestRig rig;
    rig.terminal.type(std::string(entry) + "\n9\n");
    runMainMenu(rig.program);
    // The second block is choices() without the title and help, since a refusal does not redraw
    // the full screen.
    EXPECT_EQ(rig.screen(), kTitleAndHelp + choices() + "Which? " + entry + "\nDon't be silly!\n" +
                                choices() + "Which? 9\n");
  }
}

TEST(MainMenuTest, RefusedEntryBeepsOnASmartTerminalWithoutClearing) {
  // The argument selects a smart terminal. There Enter arrives as "\r", lines end in "\r\n", and
  // the beep and the clearing show up as control codes that can be counted.
  TestRig rig(true);
  rig.terminal.type("0\r9\r");
  runMainMenu(rig.program);
  const std::string& screen = rig.screen();
  EXPECT_EQ(occurrences(screen, "\a"), 1u);
  // Fixes the order too: the echoed entry ends its line first, then comes the beep, then the
  // message.
  EXPECT_NE(screen.find("Which? 0\r\n\aDon't be silly!\r\n\r\n1) Draw graph"), std::string::npos)
      << screen;
  // One clearing belongs to the one full menu; the repeated choices must not add a second.
  EXPECT_EQ(occurrences(screen, "\x1b[2J"), 1u);
  EXPECT_EQ(occurrences(screen, "BRAXEL V1.0 by ZEPHRA."), 1u);
  EXPECT_TRUE(screen.ends_with("Which? 9\r\n")) << screen;
}

// Each entry at "Which", then what the choice it rounds to needs, then 9.
struct ChoiceCase {
  std::string entry;
  std::string followUp;
  std::function<void(TestRig&)> check;
};

TEST(MainMenuTest, EntriesRoundToTheNearestChoiceHalfToEven) {
  // Shared by 2.5 and 1.5, which both round to 2: one goes down and the other up to the even
  // number.
  const auto outgoingGraph = [](TestRig& rig) {
    EXPECT_EQ(rig.program.settings.directionCode, "CO");
    EXPECT_EQ(rig.program.settings.directionLabel, "Outgoing ");
    EXPECT_NE(rig.screen().find("Outgoing mailbox connections for ALL callsigns."),
              std::string::npos);
  };
  // 3.5 rounds up to 4, while 6.4 and 6.5 both give 6. The others show what the number field
  // accepts: text behind the digits, a leading space, a plus sign and an exponent, 0.7e1 being 7.
  // Choice 7 starts from the appended file, the last destination, and so wraps to the screen only.
  const std::vector<ChoiceCase> cases = {
      {"2.5", "\n", outgoingGraph},
      {"1.5", "\n", outgoingGraph},
      {"3.5", "OTHER.LOG\n",
       [](TestRig& rig) { EXPECT_EQ(rig.program.settings.logFilePath, "OTHER.LOG"); }},
      {"7x", "",
       [](TestRig& rig) { EXPECT_EQ(rig.program.settings.destinationIndex, kScreenOnly); }},
      {" 8", "",
       [](TestRig& rig) {
         // This closing line speaks of 18 graphs, so finding it in the report shows that the entry
         // was taken as choice 8.
         EXPECT_NE(rig.files.files["BRAXEL.DAT"].find(
                       "Time taken to scan and then print the last 18 graphs was"),
                   std::string::npos);
         // The menu after the run shows the start values again.
         EXPECT_TRUE(rig.screen().ends_with(kTitleAndHelp + choices() + "Which? 9\n"));
       }},
      {"6.4", "", [](TestRig& rig) { EXPECT_EQ(rig.program.settings.xAxis, Axis::kWeekdays); }},
      {"6.5", "", [](TestRig& rig) { EXPECT_EQ(rig.program.settings.xAxis, Axis::kWeekdays); }},
      {"+7", "",
       [](TestRig& rig) { EXPECT_EQ(rig.program.settings.destinationIndex, kScreenOnly); }},
      {"0.7e1", "",
       [](TestRig& rig) { EXPECT_EQ(rig.program.settings.destinationIndex, kScreenOnly); }},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE("entry \"" + c.entry + "\"");
    // A new rig for each entry, because settings changed by one case would otherwise carry over
    // into the next.
    TestRig rig;
    rig.files.files[kDefaultLog] = "930301 10:15:00  G4ABC CO\r\n";
    // The follow-up has to use up exactly what the choice asks for. A graph takes one empty line
    // before the menu returns; left unread, that line would be refused at "Which" and fail the
    // check below.
    rig.terminal.type(c.entry + "\n" + c.followUp + "9\n");
    runMainMenu(rig.program);
    EXPECT_EQ(rig.screen().find("Don't be silly!"), std::string::npos);
    c.check(rig);
  }
}

TEST(MainMenuTest, IncomingAndBothWayGraphsSetTheirDirection) {
  struct Case {
    const char* entry;
    const char* code;
    const char* label;
    bool both;
  };
  // Both cases have the code "CI", so only the label and the bothDirections flag tell choice 3
  // from choice 1.
  for (const Case& c :
       {Case{"1", "CI", "Incoming ", false}, Case{"3", "CI", "Incoming & outgoing ", true}}) {
    SCOPED_TRACE(c.entry);
    TestRig rig;
    rig.files.files[kDefaultLog] = "930301 10:15:00  G4ABC CI\r\n";
    // The empty line in the middle is for the graph, the 9 for the menu that follows it.
    rig.terminal.type(std::string(c.entry) + "\n\n9\n");
    runMainMenu(rig.program);
    EXPECT_EQ(rig.program.settings.directionCode, c.code);
    EXPECT_EQ(rig.program.settings.directionLabel, c.label);
    EXPECT_EQ(rig.program.settings.bothDirections, c.both);
    // The graph follows on the line below the entry.
    EXPECT_NE(rig.screen().find(std::string("Which? ") + c.entry + "\nReading " + kDefaultLog),
              std::string::npos);
    EXPECT_NE(rig.screen().find(std::string(c.label) +
                                "mailbox connections for ALL callsigns. Total is 1\n"),
              std::string::npos);
    // The menu cycle that follows the graph has cleared the counts.
    EXPECT_EQ(rig.program.counts.total, 0);
    EXPECT_EQ(rig.program.counts.peak, 0);
    // The log line is stamped 10:15, so this is the bin to look at for a count left over.
    EXPECT_EQ(rig.program.counts.bins[10], 0);
  }
}

TEST(MainMenuTest, ChoiceFiveCyclesToTheCallsignEntry) {
  TestRig rig;
  // Three 5s lead from ALL to SPECIFIED. The empty line then answers the callsign prompt and steps
  // on to ALL, where 9 ends the session.
  rig.terminal.type("5\n5\n5\n\n9\n");
  runMainMenu(rig.program);
  const std::string& screen = rig.screen();
  // Five menus for four steps, as the first one shows the start value.
  EXPECT_EQ(shownSettings(screen, "5) Change callsigns to examine. It is "),
            (std::vector<std::string>{"ALL", "GB7", "NON-GB7", "SPECIFIED", "ALL"}));
  // Under the menu with SPECIFIED: the help, a blank line and the Callsign prompt, no Which.
  EXPECT_NE(screen.find(choices(kDefaultLog, "SPECIFIED") + kCallsignHelp + "Callsign? \n" +
                        kTitleAndHelp + choices() + "Which? 9\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(rig.program.settings.callsignSelection, "ALL");
  EXPECT_FALSE(rig.program.settings.specifiedCallsign);
}

TEST(MainMenuTest, CallsignEntries) {
  struct Case {
    std::string entry;
    std::string selection;
    bool specified;
  };
  // "GB7ABC" has six characters, the longest entry accepted. Leading spaces are dropped and a
  // comma ends the field, but lower case and a trailing space are kept, so "5 " does not equal "5"
  // and counts as a prefix.
  const std::vector<Case> cases = {
      {"", "ALL", false},         {"5", "ALL", false},    {"G4A", "G4A", true},
      {"GB7ABC", "GB7ABC", true}, {"  g4a", "g4a", true}, {"G8,XYZ", "G8", true},
      {"5 ", "5 ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("entry \"" + c.entry + "\"");
    TestRig rig;
    // The three 5s bring the menu to the callsign prompt, where the entry under test is read.
    rig.terminal.type("5\n5\n5\n" + c.entry + "\n9\n");
    runMainMenu(rig.program);
    EXPECT_EQ(rig.program.settings.callsignSelection, c.selection);
    EXPECT_EQ(rig.program.settings.specifiedCallsign, c.specified);
    // The menu that follows shows the selection and asks for a choice.
    EXPECT_TRUE(rig.screen().ends_with(choices(kDefaultLog, c.selection) + "Which? 9\n"))
        << rig.screen();
  }
}

// One character over the limit. The refused text must leave no trace in the settings, and the next
// entry is read at the same prompt.
TEST(MainMenuTest, SevenCharacterCallsignIsRefusedAndOnlyThePromptRepeated) {
  TestRig rig;
  rig.terminal.type("5\n5\n5\nG4ABCDE\nG4A\n9\n");
  runMainMenu(rig.program);
  const std::string& screen = rig.screen();
  EXPECT_NE(screen.find(std::string(kCallsignHelp) +
                        "Callsign? G4ABCDE\n"
                        "Too many characters. Don't believe you!\n"
                        "Callsign? G4A\n" +
                        kTitleAndHelp + choices(kDefaultLog, "G4A") + "Which? 9\n"),
            std::string::npos)
      << screen;
  // The help stands before the prompt loop, so a refusal must not print it again.
  EXPECT_EQ(occurrences(screen, "You have toggled to a specified callsign."), 1u);
  EXPECT_EQ(rig.program.settings.callsignSelection, "G4A");
  EXPECT_TRUE(rig.program.settings.specifiedCallsign);
}

TEST(MainMenuTest, ChoiceFiveAfterATypedPrefixGoesByTheTextAlone) {
  struct Case {
    std::string prefix;
    std::string next;
  };
  // A typed "ALL" or "GB7" steps on just as the selection of that name does, while "G4A" matches
  // no step and goes to ALL.
  for (const Case& c : {Case{"G4A", "ALL"}, Case{"ALL", "GB7"}, Case{"GB7", "NON-GB7"}}) {
    SCOPED_TRACE(c.prefix);
    TestRig rig;
    rig.terminal.type("5\n5\n5\n" + c.prefix + "\n5\n9\n");
    runMainMenu(rig.program);
    EXPECT_EQ(rig.program.settings.callsignSelection, c.next);
    // The typed prefix had left the flag set; the step must clear it.
    EXPECT_FALSE(rig.program.settings.specifiedCallsign);
  }
}

TEST(MainMenuTest, ChoiceSevenCyclesTheDestinations) {
  TestRig rig;
  rig.terminal.type("7\n7\n7\n7\n9\n");
  runMainMenu(rig.program);
  // The start value is the last of the four destinations, so the first 7 already tests the wrap,
  // and four steps come back to it.
  EXPECT_EQ(shownSettings(rig.screen(), "7) Change output destination. It is "),
            (std::vector<std::string>{"an appended BRAXEL.DAT file.", "the screen only.",
                                      "printer LPT1:", "a new BRAXEL.DAT file.",
                                      "an appended BRAXEL.DAT file."}));
  EXPECT_EQ(rig.program.settings.destinationIndex, kAppendedReportFile);
}

TEST(MainMenuTest, ChoiceSixTwiceComesBackToHours) {
  TestRig rig;
  rig.terminal.type("6\n6\n9\n");
  runMainMenu(rig.program);
  // The first and third menus must be identical, with the weekday heading only between them.
  EXPECT_EQ(rig.screen(), kTitleAndHelp + choices() + "Which? 6\n" + kTitleAndHelp +
                              choices(kDefaultLog, "ALL", "days of the week.") + "Which? 6\n" +
                              kTitleAndHelp + choices() + "Which? 9\n");
}

TEST(MainMenuTest, ChoiceFourWithAnEmptyEntryLeavesThePathEmpty) {
  TestRig rig;
  rig.terminal.type("4\n\n9\n");
  runMainMenu(rig.program);
  // The old path is not kept and the empty entry is not refused.
  EXPECT_EQ(rig.program.settings.logFilePath, "");
  EXPECT_EQ(rig.screen(), kTitleAndHelp + choices() +
                              "Which? 4\n\nMailbox log file path and name? \n" + kTitleAndHelp +
                              choices("") + "Which? 9\n");
}

TEST(MainMenuTest, LongLogPathMovesBehindItsLabel) {
  // The label takes 37 columns, and 37 + 43 = 80. One more character no longer fits.
  const std::string fits(43, 'p');  // fills the line to column 80
  const std::string tooLong(44, 'q');
  TestRig rig;
  rig.terminal.type("4\n" + fits + "\n4\n" + tooLong + "\n9\n");
  runMainMenu(rig.program);
  const std::string& screen = rig.screen();
  // Two line ends follow: filling column 80 already moves to a new line, and ending the line then
  // adds an empty one.
  EXPECT_NE(screen.find("4) Change log file to examine. It is " + fits + "\n\n5) "),
            std::string::npos);
  // The path is not split at the edge. It moves whole to the next line and leaves the label alone
  // on its own.
  EXPECT_NE(screen.find("4) Change log file to examine. It is \n" + tooLong + "\n5) "),
            std::string::npos);
}

TEST(MainMenuTest, LogPathEntryKeepsAtMost255Characters) {
  TestRig rig;
  // 258 characters are typed. The last three are dropped and not left over for the next prompt,
  // since the 9 still ends the menu.
  rig.terminal.type("4\n" + std::string(255, 'a') + "bcd\n9\n");
  runMainMenu(rig.program);
  EXPECT_EQ(rig.program.settings.logFilePath, std::string(255, 'a'));
}

TEST(MainMenuTest, ChoiceNineLeavesTheScreenAsItStands) {
  TestRig rig(true);
  rig.terminal.type("9\r");
  runMainMenu(rig.program);
  const std::string& screen = rig.screen();
  // Just the clearing of the first menu; leaving adds none, and the text ends right behind the
  // echoed 9.
  EXPECT_EQ(occurrences(screen, "\x1b[2J"), 1u);
  EXPECT_TRUE(screen.ends_with("9) End.\r\n\r\nWhich? 9\r\n")) << screen;
}

// The three blocks run out of input at the choice prompt, at the callsign prompt and after a
// refusal. The exception is what gets out of the prompt loops; taking the end of input for an
// empty entry would make askChoice repeat without end.
TEST(MainMenuTest, EndOfInputEndsTheProgram) {
  {
    TestRig rig;
    EXPECT_THROW(runMainMenu(rig.program), ProgramEnd);
    EXPECT_TRUE(rig.screen().ends_with("Which? "));
  }
  {
    TestRig rig;
    rig.terminal.type("5\n5\n5\n");
    EXPECT_THROW(runMainMenu(rig.program), ProgramEnd);
    EXPECT_TRUE(rig.screen().ends_with("Callsign? "));
  }
  {
    TestRig rig;
    rig.terminal.type("0\n");
    EXPECT_THROW(runMainMenu(rig.program), ProgramEnd);
  }
}

TEST(MainMenuTest, SettingCommandsOneStepEach) {
  TestRig rig;
  Settings& s = rig.program.settings;
  // Besides the cycle itself, this covers texts that match no step: a prefix, lower-case "all" and
  // an empty text each go to ALL.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"ALL", "GB7"},       {"GB7", "NON-GB7"}, {"NON-GB7", "SPECIFIED"},
      {"SPECIFIED", "ALL"}, {"G4A", "ALL"},     {"all", "ALL"},
      {"", "ALL"}};
  for (const auto& [from, to] : steps) {
    s.callsignSelection = from;
    // Set for the prefix case, so that the check below shows the flag being cleared and not merely
    // left false.
    s.specifiedCallsign = from == "G4A";
    cycleCallsignSelection(rig.program);
    EXPECT_EQ(s.callsignSelection, to) << from;
    EXPECT_EQ(s.specifiedCallsign, to == "SPECIFIED") << from;
  }
  // Starting from the last index puts the wrap first, and the sequence shows that 0 is skipped.
  s.destinationIndex = 4;
  for (int expected : {1, 2, 3, 4, 1}) {
    cycleDestination(rig.program);
    EXPECT_EQ(s.destinationIndex, expected);
  }
  s.xAxis = Axis::kHours;
  toggleXAxis(rig.program);
  EXPECT_EQ(s.xAxis, Axis::kWeekdays);
  toggleXAxis(rig.program);
  EXPECT_EQ(s.xAxis, Axis::kHours);
}

}  // namespace
}  // namespace braxel
