// Shared pieces of the end-to-end tests: the binary's path, log files, and the menu text the
// program is expected to draw.
#ifndef BRAXEL_TESTS_E2E_E2E_FIXTURES_H_
#define BRAXEL_TESTS_E2E_E2E_FIXTURES_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/pipe_run.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {

inline const std::string kBraxel = BRAXEL_BINARY;

// The fatal error stop's line at the very end of `out` ("Error 53  at pgm-ctr: 100 "), without
// its line end; empty when the output does not end in one.
inline std::string finalErrorLine(const std::string& out) {
  if (!out.ends_with(" \n")) return "";
  const std::size_t start = out.rfind('\n', out.size() - 2);
  const std::string line = out.substr(start + 1, out.size() - start - 2);
  return line.starts_with("Error ") && line.find("  at pgm-ctr: ") != std::string::npos ? line : "";
}

// What a piped run writes on stderr: nothing, or after the fatal error stop the same error and
// location as the screen's line, "braxel: Error 53 at pgm-ctr: 100", with the detail after ": ".
inline void expectDiagnostics(const PipeResult& result) {
  const std::string line = finalErrorLine(result.out);
  if (line.empty()) {
    EXPECT_EQ(result.err, "");
    return;
  }
  const std::size_t at = line.find("  at pgm-ctr: ");
  const std::string start = "braxel: " + line.substr(0, at) +
                            " at pgm-ctr: " + line.substr(at + 14, line.size() - at - 15);
  EXPECT_TRUE(result.err == start + "\n" ||
              (result.err.starts_with(start + ": ") && result.err.ends_with("\n") &&
               result.err.find('\n') == result.err.size() - 1))
      << "stderr: " << result.err << "screen: " << line;
}

// The names in a directory (with "." and ".."); none when it cannot be read.
inline std::set<std::string> entriesOf(const std::string& path) {
  std::set<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

// Runs the program in dir with the entries on a pipe and checks what every piped run must
// keep to: it ends, it writes no escape sequence, and on stderr nothing but the fatal error.
inline PipeResult runBraxel(const TempDir& dir, const std::string& input,
                            const Environment& environment = {}) {
  PipeResult result =
      runPiped({kBraxel}, input, {.workingDirectory = dir.path(), .environment = environment});
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "escape sequence on a pipe";
  expectDiagnostics(result);
  return result;
}

// The pty is back in the cooked mode it started in: canonical input, echo, CR to NL.
inline void expectTerminalRestored(const PtySession& session) {
  const struct termios mode = session.currentMode();
  EXPECT_TRUE(mode.c_lflag & ICANON) << "ICANON left off";
  EXPECT_TRUE(mode.c_lflag & ECHO) << "ECHO left off";
  EXPECT_TRUE(mode.c_lflag & IEXTEN) << "IEXTEN left off";
  EXPECT_TRUE(mode.c_iflag & ICRNL) << "ICRNL left off";
}

// One log line: date yymmdd, the hour, the callsign from column 18 and the direction code last.
inline std::string logLine(std::string_view date, int hour, std::string_view callsign,
                           std::string_view direction) {
  std::string line(date);
  line += ' ';
  line += static_cast<char>('0' + hour / 10);
  line += static_cast<char>('0' + hour % 10);
  line += ":05:33  ";
  std::string call(callsign);
  call.resize(6, ' ');
  line += call;
  line += " Connected ";
  line += direction;
  return line;
}

// The lines, each ended by CR LF, as the mailbox writes its log.
inline std::string logFile(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Each line followed by end.
inline std::string joinLines(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += end;
  }
  return text;
}

inline std::vector<std::string> operator+(std::vector<std::string> a,
                                          const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The settings that the menu shows, at their start values unless changed.
struct MenuSettings {
  std::string logFilePath = "E:\\VTR\\LOG\\LOG.0";
  std::string callsigns = "ALL";
  std::string axis = "hours of the day.";
  std::string destination = "an appended BRAXEL.DAT file.";
};

// Menu lines 14 to 24: a blank line, the nine choices, a blank line.
inline std::vector<std::string> choiceLines(const MenuSettings& s = {}) {
  return {"",
          "1) Draw graph of incoming connections.",
          "2) Draw graph of outgoing connections.",
          "3) Draw graph of both way connections.",
          "4) Change log file to examine. It is " + s.logFilePath,
          "5) Change callsigns to examine. It is " + s.callsigns,
          "6) Change the X axis. It is " + s.axis,
          "7) Change output destination. It is " + s.destination,
          "8) Automatic mode: 18 graphs to file BRAXEL.DAT",
          "9) End.",
          ""};
}

// All 24 lines of the menu screen.
inline std::vector<std::string> menuLines(const MenuSettings& s = {}) {
  return std::vector<std::string>{
             "",
             "                        BRAXEL V1.0 by ZEPHRA.",
             "",
             "   This  program  works on VANTOR mailbox log files. It looks at  a",
             "log  file  and draws a graph showing connections on  the  mailbox.",
             "Note  that  for outgoing connections there is no check  that  they",
             "were successful.",
             "   The  program  uses percentage as the Y axis. All Y  values  are",
             "expressed  as  a  percentage of the peak value. The X  axis  shows",
             "either  hours  of the day or days of the week. The time period  of",
             "the data depends simply on the contents of the log file.",
             "   The  total and peak connections are those found in the  mailbox",
             "log file for whichever time period it covers."} +
         choiceLines(s);
}

inline const std::vector<std::string> kCallsignHelp = {
    "   You have toggled to a specified callsign. Type either 5 or just",
    "<CR>  to  toggle again or enter a callsign. There is little  error",
    "checking  here so type in upper case and type it right. A wildcard",
    "ending  is assumed but do not use the '*' or '?' characters in the",
    "callsign. (e.g. G4A will examine all G4A* callsigns)"};

inline const std::string kHourLabels =
    "     00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 22 23";
inline const std::string kDayLabels = "      Mon Tue Wed Thu Fri Sat Sun";

// A log of 250 incoming connections on 12 March 1991: 200 at 14h and 50 at 09h.
inline std::string twoHourLog() {
  std::vector<std::string> lines;
  for (int i = 0; i < 250; ++i)
    lines.push_back(logLine("910312", i % 5 == 0 ? 9 : 14, "G4ABC", "CI"));
  return logFile(lines);
}

// The start of a graph row: the percentage right-aligned in three columns, and "%".
inline std::string rowLabel(int percent) {
  const std::string number = std::to_string(percent);
  return std::string(3 - number.size(), ' ') + number + "%";
}

// The graph rows of twoHourLog(): hour 14 (column 49) at 100 %, hour 9 (column 34) at 25 %.
inline std::vector<std::string> twoHourGraph() {
  std::vector<std::string> rows;
  for (int percent = 100; percent >= 5; percent -= 5) {
    std::string row = rowLabel(percent);
    row += percent <= 25 ? std::string(29, ' ') + "X" + std::string(14, ' ') + "X"
                         : std::string(44, ' ') + "X";
    rows.push_back(row);
  }
  rows.push_back(kHourLabels);
  return rows;
}

// One report: heading, period ("dd/mm/yy to dd/mm/yy"), peak and what follows the empty line
// (the graph rows and labels, or the no-connections message).
struct Report {
  std::string heading;
  std::string period;
  int peak;
  std::vector<std::string> body;
};

// The report's lines on the console and the printer.
inline std::vector<std::string> consoleLines(const Report& r) {
  return std::vector<std::string>{
             r.heading, "Mailbox log covers " + r.period + ".",
             "The peak number of connections is " + std::to_string(r.peak) + " ", ""} +
         r.body;
}

// The report's lines in the report file: the short period line and an empty line at the end.
inline std::vector<std::string> fileLines(const Report& r) {
  std::vector<std::string> lines = consoleLines(r);
  lines[1] = "Mbx log covers " + r.period + ".";
  lines.push_back("");
  return lines;
}

inline const std::vector<std::string> kNoConnections = {
    "Can't draw graph as no connections found!"};

// The incoming report of twoHourLog().
inline Report twoHourReport() {
  return {"Incoming mailbox connections for ALL callsigns. Total is 250", "12/03/91 to 12/03/91",
          200, twoHourGraph()};
}

// The outgoing report of twoHourLog(): nothing counted.
inline Report noOutgoingReport() {
  return {"Outgoing mailbox connections for ALL callsigns. Total is 0", "12/03/91 to 12/03/91", 0,
          kNoConnections};
}

// True when text ends with the fatal error stop's line for the error number, at any location:
// "Error", the number, two blanks, "at pgm-ctr:", a blank, digits, a blank, the line end.
inline bool endsWithErrorLine(const std::string& text, int number) {
  const std::string start = "\nError " + std::to_string(number) + "  at pgm-ctr: ";
  const std::size_t at = text.rfind(start);
  if (at == std::string::npos || !text.ends_with(" \n")) return false;
  const std::size_t digitsFrom = at + start.size();
  const std::size_t digitsTo = text.size() - 2;
  if (digitsTo <= digitsFrom) return false;
  for (std::size_t i = digitsFrom; i < digitsTo; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace braxel::testing::e2e

#endif  // BRAXEL_TESTS_E2E_E2E_FIXTURES_H_
