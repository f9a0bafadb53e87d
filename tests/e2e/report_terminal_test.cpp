// `braxel report` on a pseudo-terminal: whatever bytes the log and the arguments hold, the
// terminal is sent only printable characters and line ends; through a pipe the same report
// keeps its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_fixtures.h"
#include "support/pipe_run.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace braxel::testing::e2e {
namespace {

// The characters beyond ASCII that a terminal may be sent here: those of the log that are
// well-formed UTF-8 (an É), and the replacement character of the CSV.
const std::vector<std::string> kShownUtf8 = {"\xC3\x89", "\xEF\xBF\xBD"};

// Whether `bytes` are only printable ASCII, CR, LF and the characters of kShownUtf8.
::testing::AssertionResult onlyShownCharacters(const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    bool shown = false;
    for (const std::string& character : kShownUtf8) {
      if (bytes.compare(at, character.size(), character) == 0) {
        at += character.size();
        shown = true;
        break;
      }
    }
    if (shown) continue;
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if ((byte < 0x20 && byte != '\r' && byte != '\n') || byte >= 0x7F) {
      return ::testing::AssertionFailure()
             << "byte " << static_cast<int>(byte) << " at " << at << " of:\n"
             << bytes;
    }
    ++at;
  }
  return ::testing::AssertionSuccess();
}

class ReportTerminalTest : public ::testing::Test {
 protected:
  // Callsigns of every byte from 0xA0 to 0xFF, three a callsign; one with an ESC sequence; and
  // a well-formed É, once each.
  void SetUp() override {
    std::vector<std::string> lines;
    for (int byte = 0xA0; byte <= 0xFF; byte += 3) {
      const std::string callsign = {static_cast<char>(byte), static_cast<char>(byte + 1),
                                    static_cast<char>(std::min(byte + 2, 0xFF))};
      lines.push_back(logLine("930301", 9, callsign, "CI"));
      latin1.push_back(callsign);
    }
    lines.push_back(logLine("930301", 9, "G\x1b[2J", "CI"));
    lines.push_back(logLine("930301", 9, "\xC3\x89TE", "CI"));
    dir.write("LOG.0", logFile(lines));
  }

  // Runs `braxel report ARGS` on an 80x24 terminal, standard error there too; its exit status,
  // and every byte it sent in `transcript`.
  int onTerminal(const std::vector<std::string>& args, std::string& transcript) {
    std::vector<std::string> argv = {kBraxel, "report"};
    argv.insert(argv.end(), args.begin(), args.end());
    PtySession session(argv, {.workingDirectory = dir.path()});
    const int status = session.waitExit();
    transcript = session.transcript();
    return status;
  }

  TempDir dir;
  std::vector<std::string> latin1;  // the callsigns of bytes 0xA0 to 0xFF
};

TEST_F(ReportTerminalTest, CallsignsOfAnyBytesAreShownSafeAndPipedAsTheyAre) {
  std::string shown;
  ASSERT_EQ(onTerminal({"--top", "40", "LOG.0"}, shown), 0);
  EXPECT_TRUE(onlyShownCharacters(shown));
  EXPECT_NE(shown.find("The busiest callsigns (34 different):\r\n"), std::string::npos) << shown;
  // A row: two blanks, the callsign in a field of 10 bytes, the count right-aligned in 12.
  const auto row = [](const std::string& callsign, std::size_t bytes) {
    return "\r\n  " + callsign + std::string(10 - bytes, ' ') + std::string(11, ' ') + "1\r\n";
  };
  // A callsign of three bytes that begin no UTF-8 character: three "?".
  EXPECT_NE(shown.find(row("???", 3)), std::string::npos) << shown;
  EXPECT_NE(shown.find(row("G?[2J", 5)), std::string::npos) << shown;
  EXPECT_NE(shown.find(row("\xC3\x89TE", 4)), std::string::npos) << shown;

  const PipeResult piped =
      runPiped({kBraxel, "report", "--top", "40", "LOG.0"}, "", {.workingDirectory = dir.path()});
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  for (const std::string& callsign : latin1) {
    EXPECT_NE(piped.out.find("\n  " + callsign + " "), std::string::npos) << callsign;
  }
  EXPECT_NE(piped.out.find("\n  G\x1b[2J"), std::string::npos);

  // Every other format too, on the terminal.
  for (const char* format : {"csv", "json", "prom", "svg", "html"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(onTerminal({"--top", "40", "-f", format, "LOG.0"}, shown), 0);
    EXPECT_TRUE(onlyShownCharacters(shown));
  }
}

TEST_F(ReportTerminalTest, APrefixInTheHeadingAndNamesInMessagesAreShownSafe) {
  std::string shown;
  ASSERT_EQ(onTerminal({"-p", "\x1b[2J", "LOG.0"}, shown), 0);
  EXPECT_TRUE(onlyShownCharacters(shown));
  EXPECT_NE(shown.find("Incoming & outgoing mailbox connections for ?[2J callsigns. Total is 0"),
            std::string::npos)
      << shown;

  // On standard error: a log's name, and a value of an option.
  EXPECT_EQ(onTerminal({"LOG.0", "\xFF\x1b[2J.log"}, shown), 1);
  EXPECT_EQ(shown, "braxel: ??[2J.log: No such file or directory\r\n");
  EXPECT_EQ(onTerminal({"-x", "\xE9\x1b", "LOG.0"}, shown), 2);
  EXPECT_TRUE(
      shown.starts_with("braxel: invalid axis '?"
                        "?' ("))
      << shown;
  EXPECT_TRUE(onlyShownCharacters(shown));

  // Piped, standard error keeps every byte but the control codes, as before.
  const PipeResult piped = runPiped({kBraxel, "report", "LOG.0", "\xFF\x1b[2J.log"}, "",
                                    {.workingDirectory = dir.path()});
  EXPECT_EQ(piped.err, "braxel: \xFF?[2J.log: No such file or directory\n");
}

}  // namespace
}  // namespace braxel::testing::e2e
