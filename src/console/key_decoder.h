#pragma once

namespace braxel {

struct Key {
  enum Kind { kNone, kChar, kErase, kClear, kEnter };
  Kind kind = kNone;
  char ch = 0;
};

// Turns the bytes of the keyboard into editing keys, one byte at a time. Printable codes 32-126
// are characters; DEL, BS and Left arrow erase; a lone Esc clears; CR or LF is Enter, and a LF
// right after a CR is part of the same Enter. Escape sequences (ESC [ ... final, ESC O x) are
// consumed whole and ignored. An ESC is lone when the next byte starts no sequence, or when
// `timeout` is called before one comes.
//
// With `altKeys` (keys from a terminal, which sends Alt+key as ESC and the key in one write), an
// ESC followed in the same read by a byte that starts no sequence is one Alt+key, ignored; an
// ESC at the end of a read is lone as before. A second ESC is never part of an Alt+key.
class KeyDecoder {
 public:
  explicit KeyDecoder(bool altKeys = false) : altKeys_(altKeys) {}
  // The bytes fed so far came in one read; the next comes in another.
  void endOfRead() { escapeEndedRead_ = state_ == State::kEscape; }
  // Feeds one byte; writes up to two keys into `out` and returns how many.
  int feed(unsigned char byte, Key out[2]);
  // The keyboard has been quiet: a pending ESC was a lone Esc.
  Key timeout();
  bool escapePending() const { return state_ == State::kEscape; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3 };
  Key ground(unsigned char byte);

  bool altKeys_;
  bool escapeEndedRead_ = false;
  State state_ = State::kGround;
  bool afterCarriageReturn_ = false;
  bool csiHasParameters_ = false;
};

}  // namespace braxel
