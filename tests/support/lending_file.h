// A file that lends its bytes, for the tests of the readers that take lent bytes in place.
#ifndef BRAXEL_TESTS_SUPPORT_LENDING_FILE_H_
#define BRAXEL_TESTS_SUPPORT_LENDING_FILE_H_

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace braxel::testing {

// What the slack after a lent block holds: bytes a reader must never take for the block's.
enum class Slack {
  kLineEnds,        // LFs, CRs and Ctrl-Zs: a reader that took them would read other lines
  kFollowingBytes,  // the bytes that follow the block in the file (as a mapped range's slack
                    // holds them), then the file's first bytes, CRs, LFs and Ctrl-Zs
};

// Lends its bytes a block at a time, each in a place of its own with kLendSlack bytes of
// `slack` after it. It is read through lend() alone: a read() ends the process.
class LendingFile : public InputFile {
 public:
  explicit LendingFile(std::string content, Slack slack = Slack::kLineEnds)
      : content_(std::move(content)), slack_(slack) {}
  std::size_t read(char*, std::size_t) override { std::abort(); }
  bool lendsBytes() const override { return true; }
  std::string_view lend(std::size_t size) override {
    const std::size_t n = std::min(size, content_.size() - pos_);
    if (slack_ == Slack::kLineEnds) {
      block_ = content_.substr(pos_, n);
      for (std::size_t i = 0; i < kLendSlack; ++i) block_ += "\n\r\x1a"[i % 3];
    } else {
      block_ = content_.substr(pos_, n + kLendSlack);
      for (std::size_t i = 0; block_.size() < n + kLendSlack; ++i) {
        block_ += i < content_.size() && i < 40 ? content_[i] : "\r\n\x1a"[i % 3];
      }
    }
    pos_ += n;
    return std::string_view(block_).substr(0, n);
  }

 private:
  std::string content_;
  Slack slack_;
  std::size_t pos_ = 0;
  std::string block_;
};

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_LENDING_FILE_H_
