// The key decoder and the line editor on any byte stream. The first byte says whether the
// screen takes escape sequences, whether the keys come from a terminal (so a lone Esc is told
// apart by a pause) and whether byte 0xFE stands for such a pause; the rest is typed.
// - KeyDecoder: at most two keys per byte, characters only 32 to 126, one Enter per CR and
//   at most one more per LF;
// - Console::askLine: every entry holds at most 255 characters, each 32 to 126; no more entries
//   than Enter keys; the column stays within the 80-column line; the input's end always ends
//   the asking (it never waits for ever).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/key_decoder.h"
#include "platform/errors.h"
#include "support/scripted_platform.h"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void checkDecoder(std::string_view keys, std::size_t crs, std::size_t lfs) {
  braxel::KeyDecoder decoder;
  braxel::Key out[2];
  std::size_t enters = 0;
  for (char c : keys) {
    const int n = decoder.feed(static_cast<unsigned char>(c), out);
    check(n >= 0 && n <= 2, "key count out of range");
    for (int k = 0; k < n; ++k) {
      check(out[k].kind != braxel::Key::kNone, "an empty key reported");
      if (out[k].kind == braxel::Key::kChar) {
        check(out[k].ch >= 32 && out[k].ch <= 126, "unprintable character key");
      }
      if (out[k].kind == braxel::Key::kEnter) ++enters;
    }
  }
  const braxel::Key last = decoder.timeout();
  check(last.kind == braxel::Key::kNone || last.kind == braxel::Key::kClear, "timeout key");
  check(enters >= crs && enters <= crs + lfs, "Enter keys do not match CR and LF");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view keys(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool smart = flags & 1;
  const bool interactive = flags & 2;
  const bool pauses = flags & 4;

  std::size_t crs = 0;
  std::size_t lfs = 0;
  braxel::testing::ScriptedTerminal terminal(smart, interactive);
  std::string chunk;
  for (char c : keys) {
    if (pauses && static_cast<unsigned char>(c) == 0xFE) {
      if (!chunk.empty()) terminal.type(chunk);
      chunk.clear();
      terminal.pause();
      continue;
    }
    crs += c == '\r';
    lfs += c == '\n';
    chunk += c;
  }
  if (!chunk.empty()) terminal.type(chunk);
  checkDecoder(keys, crs, lfs);

  braxel::testing::ScriptedHost host;
  braxel::Console console(terminal, host);
  std::size_t entries = 0;
  try {
    for (;;) {
      const std::string entry = console.askLine("Which");
      ++entries;
      check(entries <= crs + lfs, "more entries than Enter keys");
      check(entry.size() <= braxel::Console::kMaxEntry, "entry longer than 255");
      for (char c : entry) check(c >= 32 && c <= 126, "unprintable character in the entry");
      check(console.column() >= 1 && console.column() <= braxel::Console::kWidth,
            "column outside the line");
    }
  } catch (const braxel::ProgramEnd&) {
  }
  return 0;
}
