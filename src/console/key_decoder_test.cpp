#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace braxel {
namespace {

// Runs bytes through a decoder; '|' in the script stands for a quiet keyboard, '/' for the end of
// one read. Keys come back as characters, '<' erase, '!' clear, '\n' enter.
std::string decode(std::string_view script, bool altKeys = false) {
  KeyDecoder decoder(altKeys);
  std::string keys;
  auto add = [&keys](const Key& key) {
    switch (key.kind) {
      case Key::kChar:
        keys += key.ch;
        break;
      case Key::kErase:
        keys += '<';
        break;
      case Key::kClear:
        keys += '!';
        break;
      case Key::kEnter:
        keys += '\n';
        break;
      case Key::kNone:
        break;
    }
  };
  for (char c : script) {
    if (c == '|') {
      add(decoder.timeout());
      continue;
    }
    if (c == '/') {
      decoder.endOfRead();
      continue;
    }
    Key out[2];
    const int n = decoder.feed(static_cast<unsigned char>(c), out);
    for (int i = 0; i < n; ++i) add(out[i]);
  }
  return keys;
}

TEST(KeyDecoder, Keys) {
  const struct {
    const char* script;
    const char* keys;
  } cases[] = {
      {"ab\r", "ab\n"},
      {"a\r\nb\n", "a\nb\n"},  // CR LF is one Enter
      {"\n\n", "\n\n"},        // LF alone ends an entry each time
      {"\r\r\n", "\n\n"},
      {"ab\x7f\x08", "ab<<"},                  // DEL and BS
      {"ab\x1b[D", "ab<"},                     // Left arrow
      {"a\x1bOD", "a<"},                       // Left arrow, application mode
      {"a\x1b[C\x1b[A\x1b[3~\x1b[1;5D", "a"},  // other keys consumed whole
      {"ab\x1b|c", "ab!c"},                    // lone Esc, told by the pause
      {"ab\x1b"
       "c",
       "ab!c"},  // Esc before a key that starts no sequence
      {"\x1b\x1b[D", "!<"},
      {"a\tb\x01\x80\xff", "ab"},  // other codes ignored
      {"\x1b[12", ""},             // unfinished sequence swallows its bytes only
      {"\x1b[1\rx", "\nx"},        // a control byte cuts a sequence short
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.script), c.keys) << "script " << ::testing::PrintToString(c.script);
  }
}

TEST(KeyDecoder, AltKeysFromATerminal) {
  const struct {
    const char* script;
    const char* keys;
  } cases[] = {
      {"lo\x1bxg", "log"},       // Esc and a key in one read: Alt+x, ignored
      {"a\x1b.\x1b\r", "a"},     // Alt+. and Alt+Enter too
      {"ab\x1b/c", "ab!c"},      // an Esc that ends its read is lone
      {"ab\x1b|c", "ab!c"},      // and so is one the keyboard is quiet after
      {"\x1b\x1bx", "!"},        // a second Esc is no Alt+key: the first clears
      {"a\x1b[D\x1bOD", "a<<"},  // sequences as before
      {"ab\x1b/[D", "ab<"},      // a sequence split over two reads is still one
      {"x\x1b/\x1by/z", "x!z"},  // Alt+y after a lone Esc
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.script, true), c.keys) << "script " << ::testing::PrintToString(c.script);
  }
  // Keys from a pipe know no Alt: Esc clears whatever follows it.
  EXPECT_EQ(decode("lo\x1bxg"), "lo!xg");
}

TEST(KeyDecoder, PauseWithoutEscapeIsNothing) { EXPECT_EQ(decode("a||b"), "ab"); }

}  // namespace
}  // namespace braxel
