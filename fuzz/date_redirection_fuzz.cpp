// The command interpreter's redirections: a command text from the input (up to its first LF)
// run over memory files "wqday.dat" and "braxel.tmp" (their contents the rest of the input,
// split at the first NUL), "sub/wqday.dat" in another directory and "dir", a directory.
//
// Checked against a model of the redirection rules written apart from the interpreter:
// - "<name" and ">name" (">>name" appends) take the blanks after them and then a name up to a
//   blank, "<" or ">"; the last of each kind counts, and one without a name means none; the
//   rest, with a blank for each redirection, is the command;
// - only names in the current directory are reached: no other file is opened, and
//   "sub/wqday.dat" never changes;
// - an input that cannot be read gives "File not found" alone and runs nothing; an unknown
//   command gives "Bad command or file name"; "date" with an argument sets the date from it
//   or says "Invalid date", without one it shows the date and asks for a new one;
// - the output goes to the output file (after what it held, when appended; nothing is written
//   for a name that cannot be reached or opened), and no other file changes.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "platform/date_command_interpreter.h"
#include "support/scripted_platform.h"

namespace {

using braxel::CalendarDate;

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t'; }

struct Model {
  std::string command;
  std::string input;
  std::string output;
  bool inputGiven = false;
  bool outputGiven = false;
  bool append = false;
};

Model modelOf(std::string_view text) {
  Model m;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i++];
    if (c != '<' && c != '>') {
      m.command += c;
      continue;
    }
    const bool append = c == '>' && i < text.size() && text[i] == '>';
    if (append) ++i;
    while (i < text.size() && blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !blank(text[i]) && text[i] != '<' && text[i] != '>') ++i;
    const std::string name(text.substr(start, i - start));
    if (c == '<') {
      m.input = name;
      m.inputGiven = !name.empty();
    } else {
      m.output = name;
      m.outputGiven = !name.empty();
      m.append = append;
    }
    m.command += ' ';
  }
  return m;
}

bool reachable(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of(" \t") - start + 1));
}

bool sameDate(const CalendarDate& a, const CalendarDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = input.find('\n');
  const std::string command = input.substr(0, lf);
  const std::string rest = lf == std::string::npos ? std::string() : input.substr(lf + 1);
  const std::size_t nul = rest.find('\0');

  braxel::testing::TestRig rig;
  auto& files = rig.files.files;
  files["wqday.dat"] = rest.substr(0, nul);
  files["braxel.tmp"] = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
  files["sub/wqday.dat"] = "12-03-91\r\n";
  rig.files.directories.insert("dir");
  const std::map<std::string, std::string> before = files;
  const CalendarDate dateBefore = rig.interpreter.currentDate();
  rig.files.opened.clear();

  rig.interpreter.run(command);

  const Model m = modelOf(command);
  for (const std::string& entry : rig.files.opened) {
    check(reachable(entry.substr(2)), "a file outside the current directory was opened");
    const std::string& wanted = entry[0] == 'r' ? m.input : m.output;
    check(entry.substr(2) == wanted, "a file opened that the redirections do not name");
  }
  check(files["sub/wqday.dat"] == "12-03-91\r\n", "a file in another directory changed");

  // What the command wrote, as the model sees it.
  const bool inputFails =
      m.inputGiven && (!reachable(m.input) || !before.count(m.input) || m.input == "dir");
  const std::string text = trimmed(m.command);
  std::string word = text.substr(0, text.find_first_of(" \t"));
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string argument = trimmed(std::string_view(text).substr(word.size()));
  std::string expectedOutput;  // empty when not known exactly (the date shown)
  bool dateShown = false;
  if (inputFails) {
    expectedOutput = "File not found\r\n";
    check(sameDate(rig.interpreter.currentDate(), dateBefore), "a failed input changed the date");
  } else if (word == "date" && !argument.empty()) {
    const auto date = braxel::parseDateEntry(argument);
    expectedOutput = date ? "" : "Invalid date\r\n";
    const CalendarDate now = rig.interpreter.currentDate();
    check(date ? sameDate(now, *date) : sameDate(now, dateBefore), "date argument");
  } else if (word == "date") {
    dateShown = true;
  } else if (!word.empty()) {
    expectedOutput = "Bad command or file name\r\n";
  }

  const bool written = m.outputGiven && reachable(m.output) && m.output != "dir";
  for (const auto& [name, content] : files) {
    const auto old = before.find(name);
    if (!written || name != m.output) {
      check(old != before.end() && old->second == content, "a file changed that is no output");
      continue;
    }
    const std::string kept = m.append && old != before.end() ? old->second : std::string();
    check(content.compare(0, kept.size(), kept) == 0, "an appended output lost what was there");
    const std::string added = content.substr(kept.size());
    if (dateShown) {
      check(added.rfind("Current date is ", 0) == 0, "the date shown");
      check(added.size() >= 2 && added.compare(added.size() - 2, 2, "\r\n") == 0,
            "the date's output ends its line");
    } else {
      check(added == expectedOutput, "the command's output");
    }
  }
  if (written) check(files.count(m.output) == 1, "no output file");
  for (const auto& [name, content] : before) check(files.count(name) == 1, "a file went away");
  return 0;
}
