/*
 * Turns terminal output into a character grid, one byte at a time. feed() passes each byte to the
 * handler for the current parser state; printable bytes land in the grid, and a finished CSI
 * sequence is carried out by executeCsi(). Control bytes act even in the middle of an escape or
 * CSI sequence, but not inside a string such as a title. Parser state and parameters are members,
 * so a sequence may be split between calls. Cursor sequences go through moveTo(), which keeps the
 * position inside the grid, and only lineFeed() adds to the scrollback.
 */
#include "support/screen_model.h"

#include <algorithm>
#include <stdexcept>

namespace braxel::testing {

namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr int kTabWidth = 8;
// Bounds a parameter so that the next digit gives at most 99999 * 10 + 9 = 999999, and a long run
// of digits cannot overflow int.
constexpr int kMaxParam = 99999;

std::string stripTrailingBlanks(const std::string& line) {
  std::size_t end = line.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

// Only empty lines at the end go; empty ones between text stay, so row positions remain visible in
// the result.
std::string joinDroppingTrailingEmpty(std::vector<std::string> lines) {
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

ScreenModel::ScreenModel(int rows, int columns) : rows_(rows), columns_(columns) {
  if (rows <= 0 || columns <= 0) throw std::invalid_argument("screen size must be positive");
  // Each row holds exactly columns_ characters from here on; printable() and clearCells() index on
  // that assumption.
  grid_.assign(rows_, std::string(columns_, ' '));
}

void ScreenModel::feed(std::string_view bytes) {
  for (char c : bytes) {
    // char may be signed, and a byte such as 0xc3 would then be negative and pass for a control
    // byte.
    unsigned char byte = static_cast<unsigned char>(c);
    switch (state_) {
      case State::kGround:
        groundByte(byte);
        break;
      case State::kEscape:
      case State::kEscapeIntermediate:
        escapeByte(byte);
        break;
      case State::kCsi:
        csiByte(byte);
        break;
      case State::kString:
      case State::kStringEscape:
        stringByte(byte);
        break;
    }
  }
}

void ScreenModel::groundByte(unsigned char byte) {
  if (control(byte)) return;
  if (byte >= 0x20 && byte != 0x7f) printable(byte);
}

// Returns true for ignored control bytes as well, so callers stop there. An ESC sets the state
// whatever it was, which abandons an unfinished sequence and starts a new one.
bool ScreenModel::control(unsigned char byte) {
  if (byte >= 0x20) return false;
  switch (byte) {
    case kEscape:
      ++escapeCount_;
      state_ = State::kEscape;
      break;
    case '\a':
      ++bellCount_;
      break;
    case '\b':
      moveTo(cursorRow_, cursorColumn_ - 1);
      break;
    case '\t':
      // Goes to the next multiple of 8: column 1 gives (1 / 8 + 1) * 8 = 8. From column 78 the
      // result 80 is clamped to 79.
      moveTo(cursorRow_, (cursorColumn_ / kTabWidth + 1) * kTabWidth);
      break;
    case '\r':
      moveTo(cursorRow_, 0);
      break;
    case '\n':
    case '\v':
    case '\f':
      lineFeed();
      break;
    default:
      break;
  }
  return true;
}

void ScreenModel::printable(unsigned char byte) {
  // The wrap waits for the next character, so a full line followed by CR LF moves down one row,
  // not two. The column is reset here because lineFeed() keeps it.
  if (pendingWrap_) {
    cursorColumn_ = 0;
    lineFeed();
  }
  grid_[cursorRow_][cursorColumn_] = static_cast<char>(byte);
  if (cursorColumn_ == columns_ - 1) {
    pendingWrap_ = true;
  } else {
    ++cursorColumn_;
  }
}

void ScreenModel::lineFeed() {
  pendingWrap_ = false;
  if (cursorRow_ < rows_ - 1) {
    ++cursorRow_;
    return;
  }
  // On the bottom row the top line is saved before it is erased, and a blank row is added so the
  // grid keeps rows_ rows.
  scrollback_.push_back(stripTrailingBlanks(grid_.front()));
  grid_.erase(grid_.begin());
  grid_.emplace_back(columns_, ' ');
}

void ScreenModel::escapeByte(unsigned char byte) {
  if (control(byte)) return;
  // Introducers count only directly after ESC. In ESC ( B the parenthesis is an intermediate, and
  // B then ends the sequence.
  if (state_ == State::kEscape) {
    switch (byte) {
      case '[':
        params_.clear();
        csiPrivate_ = false;
        state_ = State::kCsi;
        return;
      case ']':
      case 'P':
      case 'X':
      case '^':
      case '_':
        state_ = State::kString;
        return;
      default:
        break;
    }
  }
  // Intermediate bytes continue the sequence; any other byte ends it.
  state_ = (byte >= 0x20 && byte <= 0x2f) ? State::kEscapeIntermediate : State::kGround;
}

void ScreenModel::csiByte(unsigned char byte) {
  if (control(byte)) return;
  if (byte >= '0' && byte <= '9') {
    if (params_.empty()) params_.push_back(0);
    params_.back() = std::min(params_.back() * 10 + (byte - '0'), kMaxParam);
  } else if (byte == ';') {
    // A leading semicolon stands for an empty first parameter: ";4" becomes {0, 4}, and param()
    // turns the zero into the default.
    if (params_.empty()) params_.push_back(0);
    params_.push_back(0);
  } else if ((byte >= 0x3a && byte <= 0x3f) || (byte >= 0x20 && byte <= 0x2f)) {
    csiPrivate_ = true;  // private marker, sub-parameter or intermediate: not one we act on
  } else {
    state_ = State::kGround;
    // The state is already back to ground, so a sequence that is marked private or ends in an
    // invalid byte is dropped without effect.
    if (byte >= 0x40 && byte <= 0x7e && !csiPrivate_) executeCsi(static_cast<char>(byte));
  }
}

void ScreenModel::stringByte(unsigned char byte) {
  if (state_ == State::kStringEscape) {
    if (byte == '\\') {
      state_ = State::kGround;
      return;
    }
    // This ESC did not end the string but began a new sequence, so it is counted now and the byte
    // after it is handled as usual.
    ++escapeCount_;
    state_ = State::kEscape;
    escapeByte(byte);
    return;
  }
  if (byte == '\a') {
    state_ = State::kGround;
  } else if (byte == kEscape) {
    state_ = State::kStringEscape;
  }
}

int ScreenModel::param(std::size_t i, int fallback) const {
  if (i >= params_.size() || params_[i] == 0) return fallback;
  return params_[i];
}

void ScreenModel::executeCsi(char final) {
  switch (final) {
    case 'H':
    case 'f':
      // Parameters count from 1 and the grid from 0, so "3;5" becomes row 2, column 4.
      moveTo(param(0, 1) - 1, param(1, 1) - 1);
      break;
    case 'A':
      moveTo(cursorRow_ - param(0, 1), cursorColumn_);
      break;
    case 'B':
      moveTo(cursorRow_ + param(0, 1), cursorColumn_);
      break;
    case 'C':
      moveTo(cursorRow_, cursorColumn_ + param(0, 1));
      break;
    case 'D':
      moveTo(cursorRow_, cursorColumn_ - param(0, 1));
      break;
    case 'G':
      moveTo(cursorRow_, param(0, 1) - 1);
      break;
    // The cursor's own cell is erased in both directions, hence the + 1 for mode 1. The cursor
    // does not move.
    case 'J':
      switch (param(0, 0)) {
        case 0:
          clearCells(cursorRow_, cursorColumn_, columns_);
          for (int r = cursorRow_ + 1; r < rows_; ++r) clearCells(r, 0, columns_);
          break;
        case 1:
          for (int r = 0; r < cursorRow_; ++r) clearCells(r, 0, columns_);
          clearCells(cursorRow_, 0, cursorColumn_ + 1);
          break;
        case 2:
          for (int r = 0; r < rows_; ++r) clearCells(r, 0, columns_);
          break;
        default:
          break;
      }
      pendingWrap_ = false;
      break;
    case 'K':
      switch (param(0, 0)) {
        case 0:
          clearCells(cursorRow_, cursorColumn_, columns_);
          break;
        case 1:
          clearCells(cursorRow_, 0, cursorColumn_ + 1);
          break;
        case 2:
          clearCells(cursorRow_, 0, columns_);
          break;
        default:
          break;
      }
      pendingWrap_ = false;
      break;
    default:
      break;
  }
}

// Clears from fromColumn up to but not including toColumn; both must lie within 0 and columns_.
void ScreenModel::clearCells(int row, int fromColumn, int toColumn) {
  std::fill(grid_[row].begin() + fromColumn, grid_[row].begin() + toColumn, ' ');
}

void ScreenModel::moveTo(int row, int column) {
  cursorRow_ = std::clamp(row, 0, rows_ - 1);
  cursorColumn_ = std::clamp(column, 0, columns_ - 1);
  // Cancelled even when the position stays the same, so the next character overwrites the last
  // column instead of wrapping.
  pendingWrap_ = false;
}

std::string ScreenModel::row(int r) const {
  if (r < 0 || r >= rows_) throw std::out_of_range("screen row out of range");
  return stripTrailingBlanks(grid_[r]);
}

std::vector<std::string> ScreenModel::rows() const {
  std::vector<std::string> out;
  out.reserve(rows_);
  for (const std::string& line : grid_) out.push_back(stripTrailingBlanks(line));
  return out;
}

std::string ScreenModel::text() const { return joinDroppingTrailingEmpty(rows()); }

bool ScreenModel::contains(std::string_view needle) const {
  return text().find(needle) != std::string::npos;
}

std::string ScreenModel::allText() const {
  // Works on a copy, which leaves the scrollback intact. Empty lines are dropped only at the end
  // of the combined list.
  std::vector<std::string> lines = scrollback_;
  for (const std::string& line : grid_) lines.push_back(stripTrailingBlanks(line));
  return joinDroppingTrailingEmpty(std::move(lines));
}

}  // namespace braxel::testing
