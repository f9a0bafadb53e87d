// Runs a program on a pseudo-terminal so a test can type keys and read back the screen, the
// way a person at an xterm would.
#ifndef BRAXEL_TESTS_SUPPORT_PTY_SESSION_H_
#define BRAXEL_TESTS_SUPPORT_PTY_SESSION_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/hang_guard.h"
#include "support/screen_model.h"

namespace braxel::testing {

struct PtyOptions {
  std::string workingDirectory{};  // empty: the test's own
  Environment environment{};       // applied after TERM=xterm, so it may replace TERM too
  int rows = ScreenModel::kDefaultRows;
  int cols = ScreenModel::kDefaultColumns;
};

// Owns one child running on its own pty (it is the session leader and foreground process
// group). Output is read only while a member function runs. The destructor kills and reaps a
// child that is still there and closes the pty.
class PtySession {
 public:
  using Options = PtyOptions;
  static constexpr std::chrono::milliseconds kDefaultTimeout = kHangGuard;

  // argv[0] is the program's path. Throws std::system_error if the pty cannot be made.
  explicit PtySession(std::vector<std::string> argv, Options options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Types the bytes, reading output meanwhile so a chatty child cannot block the write.
  // Throws std::runtime_error if they cannot all be written within kDefaultTimeout.
  void send(std::string_view bytes);

  // Reads output until done(screen()) holds (true) or the timeout or end of output comes
  // first (false). done is checked before anything is read.
  bool waitFor(const std::function<bool(const ScreenModel&)>& done,
               std::chrono::milliseconds timeout = kDefaultTimeout);
  // True once the text appears in the scrollback or on the screen (ScreenModel::allText()).
  bool waitForText(std::string_view text, std::chrono::milliseconds timeout = kDefaultTimeout);
  // Reads output until done() holds (true), checking it every millisecond or so, or until the
  // timeout (false): for a state that shows outside the screen, in a file or the child's /proc.
  bool waitUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = kDefaultTimeout);

  // Reads the remaining output and reaps the child: its exit code, 128 + signal when killed by
  // one, or -1 when it is still running at the timeout (it is killed then).
  int waitExit(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Sends sig to the child unless it has been reaped.
  void signal(int sig);

  // The pty's current line-discipline settings; throws std::system_error on failure.
  struct termios currentMode() const;

  const ScreenModel& screen() const { return screen_; }
  // Every byte the child wrote, as read so far.
  const std::string& transcript() const { return transcript_; }
  pid_t pid() const { return pid_; }

 private:
  // Waits up to timeout for output and consumes all that is available.
  void pump(std::chrono::milliseconds timeout);
  // Consumes what can be read without waiting; notes end of output.
  void drain();

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  bool endOfOutput_ = false;
  ScreenModel screen_;
  std::string transcript_;
};

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_PTY_SESSION_H_
