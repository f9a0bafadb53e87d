/*
 * Runs the menu loop on the Program that the functions here share. Each pass zeroes the counts,
 * draws the screen from the settings and reads one choice. The choices that change a setting print
 * no confirmation, as the next pass shows the new value; the graph choices set the direction first
 * and then draw. A callsign selection of "SPECIFIED" marks a pending entry: the pass that finds it
 * asks for a callsign in place of a choice.
 */
#include "menu/main_menu.h"

#include <array>
#include <string_view>

#include "automatic/automatic_mode.h"
#include "base/fields.h"
#include "graph/draw_graph.h"

namespace braxel {

namespace {

constexpr std::array<std::string_view, 10> kHelpLines = {
    "   This  program  works on VANTOR mailbox log files. It looks at  a",
    "log  file  and draws a graph showing connections on  the  mailbox.",
    "Note  that  for outgoing connections there is no check  that  they",
    "were successful.",
    "   The  program  uses percentage as the Y axis. All Y  values  are",
    "expressed  as  a  percentage of the peak value. The X  axis  shows",
    "either  hours  of the day or days of the week. The time period  of",
    "the data depends simply on the contents of the log file.",
    "   The  total and peak connections are those found in the  mailbox",
    "log file for whichever time period it covers."};

constexpr std::array<std::string_view, 5> kCallsignHelp = {
    "   You have toggled to a specified callsign. Type either 5 or just",
    "<CR>  to  toggle again or enter a callsign. There is little  error",
    "checking  here so type in upper case and type it right. A wildcard",
    "ending  is assumed but do not use the '*' or '?' characters in the",
    "callsign. (e.g. G4A will examine all G4A* callsigns)"};

void writeLine(Console& console, std::string_view label, std::string_view setting = {}) {
  // Label and setting go out as two pieces, so the console can move a long setting whole to the
  // next line.
  console.printText(label);
  if (!setting.empty()) console.printText(setting);
  console.endLine();
}

// Lines 14 to 24 of the menu screen: a blank line, the nine choices, a blank line.
void writeChoices(Program& program) {
  Console& console = program.console;
  const Settings& s = program.settings;
  console.endLine();
  writeLine(console, "1) Draw graph of incoming connections.");
  writeLine(console, "2) Draw graph of outgoing connections.");
  writeLine(console, "3) Draw graph of both way connections.");
  writeLine(console, "4) Change log file to examine. It is ", s.logFilePath);
  writeLine(console, "5) Change callsigns to examine. It is ", s.callsignSelection);
  writeLine(console, "6) Change the X axis. It is ", axisHeading(s.xAxis));
  writeLine(console, "7) Change output destination. It is ",
            destinationTexts[static_cast<std::size_t>(s.destinationIndex)]);
  writeLine(console, "8) Automatic mode: 18 graphs to file ", s.reportFileName);
  writeLine(console, "9) End.");
  console.endLine();
}

void writeMenuScreen(Program& program) {
  Console& console = program.console;
  console.clearScreen();
  console.endLine();
  console.tabToColumn(25);
  console.printText("BRAXEL ");
  console.printText(program.settings.version);
  console.printText(" by ZEPHRA.");
  console.endLine();
  console.endLine();
  for (std::string_view line : kHelpLines) writeLine(console, line);
  writeChoices(program);
}

// Asks until the entry rounds to a choice from 1 to 9.
int askChoice(Program& program) {
  for (;;) {
    const std::string entry = program.console.askLine("Which");
    // Halves go to the even number: 2.5 gives 2, while 0.5 gives 0 and 9.5 gives 10, both refused.
    const std::optional<int> choice = roundHalfEven(takeNumberField(entry));
    if (choice && *choice >= 1 && *choice <= 9) return *choice;
    program.console.beep();
    writeLine(program.console, "Don't be silly!");
    // Only the choices come again, without clearing, so the message stays in view.
    writeChoices(program);
  }
}

}  // namespace

// Goes by the text alone: a typed prefix "GB7" steps on to "NON-GB7", and text that matches no
// named step, such as "G4A", goes to "ALL".
void cycleCallsignSelection(Program& program) {
  Settings& s = program.settings;
  s.specifiedCallsign = false;
  if (s.callsignSelection == "ALL") {
    s.callsignSelection = "GB7";
  } else if (s.callsignSelection == "GB7") {
    s.callsignSelection = "NON-GB7";
  } else if (s.callsignSelection == "NON-GB7") {
    s.callsignSelection = "SPECIFIED";
    // Stays set when a typed prefix replaces the text, and so tells a typed "ALL" from the
    // selection of that name.
    s.specifiedCallsign = true;
  } else {
    s.callsignSelection = "ALL";
  }
}

void toggleXAxis(Program& program) {
  Settings& s = program.settings;
  s.xAxis = s.xAxis == Axis::kHours ? Axis::kWeekdays : Axis::kHours;
}

void cycleDestination(Program& program) {
  Settings& s = program.settings;
  s.destinationIndex += 1;
  // Wraps from 4 to 1, since index 0 holds an empty text.
  if (s.destinationIndex > kAppendedReportFile) s.destinationIndex = kScreenOnly;
}

void enterSpecifiedCallsign(Program& program) {
  Console& console = program.console;
  for (std::string_view line : kCallsignHelp) writeLine(console, line);
  console.endLine();
  for (;;) {
    const std::string entry = takeTextField(console.askLine("Callsign"));
    if (entry == "5" || entry.empty()) {
      cycleCallsignSelection(program);
      return;
    }
    // The limit also keeps out a typed "SPECIFIED", which would bring the menu straight back to
    // this prompt.
    if (entry.size() > kMaxPrefix) {
      writeLine(console, "Too many characters. Don't believe you!");
      continue;
    }
    program.settings.callsignSelection = entry;
    return;
  }
}

void runMainMenu(Program& program) {
  Settings& s = program.settings;
  for (;;) {
    clearCounts(program);
    writeMenuScreen(program);
    // Tested after drawing, so the help and prompt appear below the menu; the next pass then shows
    // the outcome.
    if (s.callsignSelection == "SPECIFIED") {
      enterSpecifiedCallsign(program);
      continue;
    }
    switch (askChoice(program)) {
      case 1:
        setDirection(s, kIncoming);
        drawGraph(program);
        break;
      case 2:
        setDirection(s, kOutgoing);
        drawGraph(program);
        break;
      case 3:
        setDirection(s, kBothWays);
        drawGraph(program);
        break;
      case 4:
        program.console.endLine();
        // An empty entry is stored too and leaves the path empty.
        s.logFilePath = takeTextField(program.console.askLine("Mailbox log file path and name"));
        break;
      case 5:
        cycleCallsignSelection(program);
        break;
      case 6:
        toggleXAxis(program);
        break;
      case 7:
        cycleDestination(program);
        break;
      case 8:
        runAutomaticMode(program);
        break;
      case 9:
        return;
    }
  }
}

}  // namespace braxel
