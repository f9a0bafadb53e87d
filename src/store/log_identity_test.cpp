/*
 * Checks that cutting a log into lines gives the same result however its bytes arrive and
 * whichever line end it uses. An in-memory file hands out its bytes in small pieces, and a helper
 * runs them through splitLines into a fresh LogMatcher and gathers what came out. The tests then
 * compare these results with each other, and with line counts and offsets worked out by hand.
 */
#include "store/log_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace braxel {
namespace {

// The bytes of a string, given at most `piece` at a time.
class Pieces : public InputFile {
 public:
  Pieces(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // The smallest of the caller's room, the piece and what is left; at the end this is 0, which
    // tells the reader to stop. at_ never passes the size, so the subtraction cannot wrap.
    const std::size_t n = std::min({size, piece_, bytes_.size() - at_});
    bytes_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

// What one read of `bytes` into lines gives: all of them new lines of one new log.
struct Split {
  SplitEnd end;
  std::int64_t lines = 0;
  std::uint64_t chain = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  bool operator==(const Split& o) const {
    return end.offset == o.end.offset && end.afterCr == o.end.afterCr && end.ctrlZ == o.end.ctrlZ &&
           lines == o.lines && chain == o.chain && ranges == o.ranges;
  }
};
Split split(const std::string& bytes, std::size_t piece, bool finished) {
  // With no held logs and no checkpoints there is nothing to match against, so each line comes out
  // as new.
  LogMatcher matcher({}, [](std::int64_t) { return std::vector<std::uint64_t>{}; });
  Pieces file(bytes, piece);
  Split out;
  out.end = splitLines(file, 0, false, finished, matcher);
  matcher.finish(finished);
  for (const LogMatcher::Log& log : matcher.logs()) {
    out.lines += log.row.bannerLines + log.row.lines;
    out.chain ^= log.row.chain;
  }
  for (const NewLines& n : matcher.newLines()) out.ranges.emplace_back(n.begin, n.end);
  return out;
}

TEST(LogIdentityTest, LinesAreTheSameInWhateverPiecesTheyCome) {
  const std::string longLine = "900101 00:00:09  G4LNG " + std::string(3 << 20, 'x') + " CI";
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t lines;     // a log that may grow
    std::int64_t finished;  // a finished one
    std::int64_t end;       // where a read of the log that may grow stopped
  };
  // In the first case 3 bytes, then 30 of text with 2 of line end, then 3 more make 38. The Ctrl-Z
  // case stops at 31 + 4 = 35, on the Ctrl-Z itself, and "last" counts even in a log that may
  // grow.
  const Case cases[] = {
      {"CR LF", "a\r\n900101 00:00:01  G1ABC  Via CI\r\nb\r\n", 3, 3, 38},
      {"LF and a lone CR", "a\n900101 00:00:01  G1ABC  Via CO\rb\n\n", 4, 4, 36},
      {"a CR last: the line is ended", "900101 00:00:01  G1ABC  Via CI\r", 1, 1, 31},
      {"a last line without its end", "900101 00:00:01  G1ABC  Via CI\nhalf", 1, 2, 31},
      {"a Ctrl-Z ends the log", "900101 00:00:01  G1ABC  Via CI\nlast\x1arest\n", 2, 2, 35},
      {"a line longer than a block", longLine + "\r\n" + longLine, 1, 2,
       static_cast<std::int64_t>(longLine.size()) + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool finished : {false, true}) {
      const Split whole = split(c.bytes, c.bytes.size(), finished);
      EXPECT_EQ(whole.lines, finished ? c.finished : c.lines);
      if (!finished) {
        EXPECT_EQ(whole.end.offset, c.end);
      }
      // Pieces of 1 part every CR from its LF, so the state after a CR must carry over from one
      // read to the next.
      for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}}) {
        if (c.bytes.size() > 100000 && piece < 64) continue;  // slow, and no other edge
        EXPECT_EQ(split(c.bytes, piece, finished), whole) << "pieces of " << piece;
      }
    }
  }
}

TEST(LogIdentityTest, ALineIsItsTextWhateverItsLineEnd) {
  const std::string text = "900101 00:00:01  G1ABC  Via CI|900101 00:00:02  G2ABC  Via CO|x|";
  const auto with = [&](const std::string& end) {
    std::string bytes;
    for (char c : text) bytes += c == '|' ? end : std::string(1, c);
    // With CR LF the second line's CR is byte 62 and its LF byte 63, so pieces of 7 split that
    // pair.
    return split(bytes, 7, false).chain;
  };
  EXPECT_EQ(with("\r\n"), with("\n"));
  EXPECT_EQ(with("\r\n"), with("\r"));
  EXPECT_NE(with("\r\n"), with("\n\n"));  // an empty line more is a line more
}

}  // namespace
}  // namespace braxel
