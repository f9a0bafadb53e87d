/*
 * Checks the byte-wise rule of the menus and the UTF-8 rule of the report mode. One table feeds
 * each input to both terminalSafe and validUtf8, which agree on what is unreadable but differ in
 * the mark they put there, and only terminalSafe also replaces readable control characters.
 */
#include "base/screen_safe.h"

#include <gtest/gtest.h>

#include "base/utf8_text.h"

namespace braxel {
namespace {

// Each case: the bytes, what a terminal is shown of them as one line, and as well-formed UTF-8.
struct SafeCase {
  std::string what;
  std::string bytes;
  std::string onTerminal;
  std::string valid;
};

// U+FFFD in UTF-8, which validUtf8 puts in place of each unreadable part.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(TerminalSafe, ShowsPrintableUtf8AndReplacesWhatCouldActOnTheTerminal) {
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x9B2J"
  // would read 9B2 as one value. The case with a NUL gives its length, 11, since the text would
  // otherwise end at the NUL.
  const SafeCase cases[] = {
      {"ASCII", "G4ABC-1 /x~", "G4ABC-1 /x~", "G4ABC-1 /x~"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBB",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBB", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xBB"},
      {"the first and last code points of each length",
       "\xC2\x80|\xDF\xBF|\xE0\xA0\x80|\xF4\x8F\xBF\xBF",
       "?|\xDF\xBF|\xE0\xA0\x80|\xF4\x8F\xBF\xBF",
       "\xC2\x80|\xDF\xBF|\xE0\xA0\x80|\xF4\x8F\xBF\xBF"},
      {"ESC, CR, LF, TAB, NUL and DEL", std::string("a\x1b[2Jb\r\n\t\0\x7f", 11), "a?[2Jb?????",
       std::string("a\x1b[2Jb\r\n\t\0\x7f", 11)},
      {"C1 as UTF-8: CSI and NEL",
       "\xC2\x9B"
       "2J\xC2\x85",
       "?2J?",
       "\xC2\x9B"
       "2J\xC2\x85"},
      {"bidirectional overrides and the line separator",
       "a\xE2\x80\xAE"
       "b\xE2\x81\xA6\xE2\x80\xA8",
       "a?b??",
       "a\xE2\x80\xAE"
       "b\xE2\x81\xA6\xE2\x80\xA8"},
      {"Latin-1 bytes 0xA0 to 0xFF, none a sequence", "\xA0\xE9\xFF", "???",
       kReplacement + kReplacement + kReplacement},
      {"C1 as single bytes",
       "\x9B"
       "2J",
       "?2J", kReplacement + "2J"},
      {"a sequence cut short, then ASCII",
       "\xE2\x82"
       "A",
       "?A", kReplacement + "A"},
      {"a sequence cut short at the end", "A\xF0\x9F\x93", "A?", "A" + kReplacement},
      {"overlong forms", "\xC0\xAF\xE0\x80\xAF", "?????",
       kReplacement + kReplacement + kReplacement + kReplacement + kReplacement},
      {"a surrogate", "\xED\xA0\x80", "???", kReplacement + kReplacement + kReplacement},
      {"past U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", "??????",
       kReplacement + kReplacement + kReplacement + kReplacement + kReplacement + kReplacement},
      {"the replacement character itself", kReplacement, kReplacement, kReplacement},
      {"nothing", "", "", ""},
  };
  for (const SafeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(terminalSafe(c.bytes), c.onTerminal);
    EXPECT_EQ(validUtf8(c.bytes), c.valid);
  }
}

// ESC, BEL, CR and the stray byte 0xFF each become "?", while the three line feeds stay.
TEST(TerminalSafe, LinesKeepTheirLineFeedsOnly) {
  EXPECT_EQ(terminalSafeLines("in \x1b]0;x\x07\nout\r\n\xFF\n"), "in ?]0;x?\nout?\n?\n");
}

// 0x85 is replaced as a C1 byte, but 0xC3 and 0xA9 pass as two separate bytes, not as one decoded
// character.
TEST(ScreenSafe, TheMenusRuleReplacesSingleControlBytesOnly) {
  // The menu's screens show a log's bytes as they always did: every byte above 0x9F as it is.
  EXPECT_EQ(screenSafe("a\x1b\x7f\x85\xA0\xFF\xC3\xA9"), "a???\xA0\xFF\xC3\xA9");
}

}  // namespace
}  // namespace braxel
