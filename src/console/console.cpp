/*
 * Buffers screen output, edits a typed entry and keeps the column in step with what was sent.
 * askLine draws the prompt, takes bytes from nextByte, has the decoder turn them into keys and
 * applies those to the entry. nextByte flushes before it reads, so the prompt is on the screen
 * while the keyboard is waited for.
 */
#include "console/console.h"

#include "platform/errors.h"

namespace braxel {

namespace {
constexpr std::size_t kFlushThreshold = 16 * 1024;
// How long the keyboard may stay quiet after an ESC before it counts as a lone Esc.
constexpr int kEscapeWaitMs = 50;
}  // namespace

Console::Console(Terminal& terminal, Host& host)
    : LineSink(kWidth, terminal.outputIsTerminal() ? "\r\n" : "\n"),
      terminal_(terminal),
      host_(host),
      smart_(terminal.smartOutput()),
      echoKeys_(terminal.outputIsTerminal()),
      decoder_(terminal.interactiveInput()) {}

// flush does not ask for a break, so a pending one raises no ProgramEnd from the destructor, even
// while an earlier one unwinds the stack.
Console::~Console() { flush(); }

void Console::flush() {
  if (out_.empty()) return;
  terminal_.write(out_);
  out_.clear();
}

void Console::emit(std::string_view bytes) {
  out_ += bytes;
  if (out_.size() >= kFlushThreshold) flush();
}

void Console::checkBreak() {
  if (host_.breakRequested()) throw ProgramEnd{};
}

void Console::beforeWrite() { checkBreak(); }

void Console::clearScreen() {
  checkBreak();
  if (smart_) {
    emit("\x1b[H\x1b[2J");
  } else if (column() != 1) {
    emit(lineEnd());
  }
  setColumn(1);
}

void Console::beep() {
  checkBreak();
  if (echoKeys_) emit("\a");
}

void Console::printLogText(std::string_view text) { printText(screenSafe(text)); }

void Console::writeErrorLine(std::string_view text) {
  emit(lineEnd());
  setColumn(1);
  writeChars(text);
  finishLine();
}

void Console::finishLine() {
  if (column() != 1) emit(lineEnd());
  setColumn(1);
  flush();
}

int Console::nextByte(int timeoutMs) {
  while (inBegin_ == inEnd_) {
    checkBreak();
    flush();
    const int n = terminal_.read(in_, static_cast<int>(sizeof in_), timeoutMs);
    if (n == Terminal::kTimedOut) return -1;
    if (n == Terminal::kInterrupted) {
      // An interruption that was no resume goes back to the top of the loop, where checkBreak
      // throws if a break caused it.
      if (terminal_.takeResumed()) return kResumed;
      continue;
    }
    if (n == Terminal::kEndOfInput) throw ProgramEnd{};
    inBegin_ = 0;
    inEnd_ = n;
  }
  // The cast keeps bytes from 0x80 up at 128 to 255, clear of the negative results -1 and
  // kResumed.
  return static_cast<unsigned char>(in_[inBegin_++]);
}

void Console::eraseLastCharacter() {
  if (column() > 1) {
    emit("\b \b");
    setColumn(column() - 1);
  } else if (smart_) {
    // The character stands in the last column of the line above.
    emit("\x1b[A\x1b[80G \x1b[80G");
    setColumn(kWidth);
  } else {
    // A dumb terminal cannot go back up a line; the entry is right all the same.
    setColumn(kWidth);
  }
}

std::string Console::askLine(std::string_view prompt) {
  std::string ask(prompt);
  ask += "? ";
  printText(ask);
  std::string entry;
  Key keys[2];
  for (;;) {
    // The short wait applies just to a pending ESC on an interactive terminal; otherwise the read
    // waits without limit.
    const bool waitForSequence = decoder_.escapePending() && terminal_.interactiveInput();
    const int byte = nextByte(waitForSequence ? kEscapeWaitMs : -1);
    if (byte == kResumed) {
      // The shell wrote on the screen meanwhile: the prompt and the entry so far again, on a
      // line of their own.
      emit(lineEnd());
      setColumn(1);
      printText(ask);
      if (echoKeys_) writeChars(entry);
      continue;
    }
    int count;
    if (byte < 0) {
      keys[0] = decoder_.timeout();
      count = keys[0].kind == Key::kNone ? 0 : 1;
    } else {
      count = decoder_.feed(static_cast<unsigned char>(byte), keys);
      // This must follow feed, because endOfRead looks at the state the last byte left: an ESC
      // that used up the buffer is marked as ending its read.
      if (inBegin_ == inEnd_) decoder_.endOfRead();
    }
    for (int k = 0; k < count; ++k) {
      switch (keys[k].kind) {
        case Key::kChar:
          // A character past the limit is neither stored nor echoed, so each later erase still
          // removes one character from both entry and screen.
          if (entry.size() < kMaxEntry) {
            entry += keys[k].ch;
            if (echoKeys_) writeChars(std::string_view(&keys[k].ch, 1));
          }
          break;
        case Key::kErase:
          if (!entry.empty()) {
            entry.pop_back();
            if (echoKeys_) eraseLastCharacter();
          }
          break;
        case Key::kClear:
          while (!entry.empty()) {
            entry.pop_back();
            if (echoKeys_) eraseLastCharacter();
          }
          break;
        case Key::kEnter:
          // Without echo the edited entry is written here in one piece, so erased keys leave no
          // trace in piped output.
          if (!echoKeys_) writeChars(entry);
          endLine();
          return entry;
        case Key::kNone:
          break;
      }
    }
  }
}

}  // namespace braxel
