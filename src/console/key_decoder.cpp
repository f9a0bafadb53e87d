/*
 * Decodes keyboard bytes with a small state machine. feed follows escape sequences and hands a
 * byte that belongs to none of them to ground, which reads it as a key of its own. The state is
 * kept between calls, so a sequence may arrive in pieces.
 */
#include "console/key_decoder.h"

namespace braxel {

namespace {
constexpr unsigned char kEsc = 27;
}  // namespace

Key KeyDecoder::ground(unsigned char byte) {
  // The mark lasts for one byte: CR LF gives one Enter, CR LF LF gives two.
  const bool afterCr = afterCarriageReturn_;
  afterCarriageReturn_ = false;
  if (byte == '\r') {
    afterCarriageReturn_ = true;
    return {Key::kEnter};
  }
  if (byte == '\n') return afterCr ? Key{} : Key{Key::kEnter};
  if (byte == 8 || byte == 127) return {Key::kErase};
  if (byte == kEsc) {
    state_ = State::kEscape;
    escapeEndedRead_ = false;
    return {};
  }
  if (byte >= 32 && byte <= 126) return {Key::kChar, static_cast<char>(byte)};
  return {};
}

int KeyDecoder::feed(unsigned char byte, Key out[2]) {
  switch (state_) {
    case State::kGround: {
      out[0] = ground(byte);
      return out[0].kind == Key::kNone ? 0 : 1;
    }
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
        csiHasParameters_ = false;
        return 0;
      }
      if (byte == 'O') {
        state_ = State::kSs3;
        return 0;
      }
      // Reset before ground runs, because ground may set kEscape again: with ESC ESC the first
      // clears and the second stays pending.
      state_ = State::kGround;
      if (altKeys_ && !escapeEndedRead_ && byte != kEsc) return 0;  // Alt+key
      out[0] = {Key::kClear};
      out[1] = ground(byte);
      return out[1].kind == Key::kNone ? 1 : 2;
    case State::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) {
        csiHasParameters_ = true;
        return 0;
      }
      state_ = State::kGround;
      if (byte >= 0x40 && byte <= 0x7E) {
        // An arrow with parameters, such as ESC [ 1 ; 5 D, erases nothing.
        if (byte == 'D' && !csiHasParameters_) {
          out[0] = {Key::kErase};
          return 1;
        }
        return 0;
      }
      // A control byte cuts the sequence short and counts on its own.
      out[0] = ground(byte);
      return out[0].kind == Key::kNone ? 0 : 1;
    case State::kSs3:
      state_ = State::kGround;
      if (byte >= 0x40 && byte <= 0x7E) {
        if (byte == 'D') {
          out[0] = {Key::kErase};
          return 1;
        }
        return 0;
      }
      out[0] = ground(byte);
      return out[0].kind == Key::kNone ? 0 : 1;
  }
  return 0;
}

Key KeyDecoder::timeout() {
  // A pause inside a sequence that has already begun leaves it open.
  if (state_ != State::kEscape) return {};
  state_ = State::kGround;
  return {Key::kClear};
}

}  // namespace braxel
