// A model of an xterm-like terminal screen for tests: feed it the bytes a program writes and
// query the resulting character grid, cursor, bells and escape sequences.
#ifndef BRAXEL_TESTS_SUPPORT_SCREEN_MODEL_H_
#define BRAXEL_TESTS_SUPPORT_SCREEN_MODEL_H_

#include <string>
#include <string_view>
#include <vector>

namespace braxel::testing {

// Keeps a grid of single-byte cells and a cursor. Understands CR, LF, BS, BEL, TAB, autowrap
// with a pending-wrap state, scrolling, and the CSI sequences H f J K A B C D G; every other
// escape sequence is parsed and ignored. Input may arrive in arbitrary chunks.
class ScreenModel {
 public:
  static constexpr int kDefaultRows = 24;
  static constexpr int kDefaultColumns = 80;

  // Throws std::invalid_argument unless both dimensions are positive.
  explicit ScreenModel(int rows = kDefaultRows, int columns = kDefaultColumns);

  void feed(std::string_view bytes);

  int rowCount() const { return rows_; }
  int columnCount() const { return columns_; }

  // Row r (0-based) with trailing blanks removed; throws std::out_of_range for a bad r.
  std::string row(int r) const;
  std::vector<std::string> rows() const;
  // All rows joined with '\n', trailing empty rows dropped.
  std::string text() const;
  // Searches text(), so a needle may span rows with an embedded '\n'.
  bool contains(std::string_view needle) const;

  // Lines scrolled off the top, oldest first, trailing blanks removed.
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  // Scrollback followed by the screen rows, joined with '\n', trailing empty rows dropped.
  std::string allText() const;

  // 0-based cursor position.
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  // True after a character was written in the last column and before anything moved the cursor.
  bool pendingWrap() const { return pendingWrap_; }

  int bellCount() const { return bellCount_; }
  // Number of escape sequences seen (complete or not).
  int escapeCount() const { return escapeCount_; }

 private:
  enum class State { kGround, kEscape, kEscapeIntermediate, kCsi, kString, kStringEscape };

  void groundByte(unsigned char byte);
  void escapeByte(unsigned char byte);
  void csiByte(unsigned char byte);
  void stringByte(unsigned char byte);
  // Handles a C0 control byte; returns false for anything that is not one.
  bool control(unsigned char byte);
  void printable(unsigned char byte);
  void lineFeed();
  void executeCsi(char final);
  // Parameter i of the current CSI sequence, or fallback when absent or zero.
  int param(std::size_t i, int fallback) const;
  void clearCells(int row, int fromColumn, int toColumn);
  void moveTo(int row, int column);

  int rows_;
  int columns_;
  std::vector<std::string> grid_;
  std::vector<std::string> scrollback_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  bool pendingWrap_ = false;
  int bellCount_ = 0;
  int escapeCount_ = 0;

  State state_ = State::kGround;
  std::vector<int> params_;
  bool csiPrivate_ = false;
};

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_SCREEN_MODEL_H_
