#include "report/markup_text.h"

#include <gtest/gtest.h>

namespace braxel {
namespace {

TEST(MarkupText, MakesHostileTextSafeAndKeepsValidUtf8) {
  const std::string kFffd = "\xEF\xBF\xBD";
  const struct {
    std::string text;
    std::string safe;
  } cases[] = {
      {"G4ABC-1", "G4ABC-1"},
      {"<&>\"'", "&lt;&amp;&gt;&quot;&apos;"},
      {"&amp;", "&amp;amp;"},  // a reference in the text is text, not a reference
      {"</title><script>", "&lt;/title&gt;&lt;script&gt;"},
      {std::string("a\0b", 3), "a?b"},
      {"\x01\t\n\r\x1b[2J\x7f", "?????[2J?"},
      {"\xC2\x85\xC2\x9F", "??"},  // C1 controls, as UTF-8
      {"B\xC3\xB6"
       "blingen \xE2\x82\xAC \xF0\x9F\x93\xA1",
       "B\xC3\xB6"
       "blingen \xE2\x82\xAC \xF0\x9F\x93\xA1"},
      {"\xFF\xFE", kFffd + kFffd},                          // bytes that are never UTF-8
      {"\xC0\xAF", kFffd + kFffd},                          // an overlong "/"
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"x\xE2\x82", "x" + kFffd + kFffd},                   // cut short at the end
      {"\xE2\x82<", kFffd + kFffd + "&lt;"},                // cut short before markup
      {"\xEF\xBF\xBE \xEF\xB7\x90", kFffd + " " + kFffd},   // not characters
  };
  for (const auto& c : cases) EXPECT_EQ(markupText(c.text), c.safe) << c.text;
}

TEST(MarkupText, NoByteValueGetsThroughRaw) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string safe = markupText(std::string(1, static_cast<char>(byte)) + "x");
    for (char c : safe) {
      const auto code = static_cast<unsigned char>(c);
      EXPECT_FALSE(code < 0x20 || code == 0x7F || c == '<' || c == '>' || c == '"' || c == '\'')
          << "byte " << byte << " gave " << safe;
    }
    EXPECT_TRUE(safe.ends_with("x")) << byte;
  }
}

}  // namespace
}  // namespace braxel
