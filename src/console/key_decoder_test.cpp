#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace braxel {
namespace {

// Runs bytes through a decoder; '|' in the script stands for a quiet keyboard. Keys come back
// as characters, '<' erase, '!' clear, '\n' enter.
std::string decode(std::string_view script) {
  KeyDecoder decoder;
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

TEST(KeyDecoder, PauseWithoutEscapeIsNothing) { EXPECT_EQ(decode("a||b"), "ab"); }

}  // namespace
}  // namespace braxel
