#include "platform/gzip_input.h"

#if defined(BRAXEL_HAVE_ISAL)
#include <isa-l/igzip_lib.h>
#endif

#include <cstdint>
#include <vector>

#include "platform/stream_files.h"

namespace braxel {

namespace {

constexpr std::size_t kBlock = 64 * 1024;

#if defined(BRAXEL_HAVE_ISAL)
// The decompressed bytes of gzip data: member after member, until the data ends. (This
// inflater is several times as fast as the common one on mailbox logs.)
class GzipFile : public InputFile {
 public:
  GzipFile(std::unique_ptr<InputFile> raw, std::string name)
      : raw_(std::move(raw)),
        name_(std::move(name)),
        in_(kBlock),
        state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP;
  }

  std::size_t read(char* buffer, std::size_t size) override {
    inflate_state& state = *state_;
    state.next_out = reinterpret_cast<std::uint8_t*>(buffer);
    state.avail_out = static_cast<std::uint32_t>(size);
    while (state.avail_out == size && !ended_) {
      if (state.avail_in == 0 && !fill()) {
        if (inMember_) throw StreamError(name_, "unexpected end of compressed data");
        ended_ = true;
        break;
      }
      if (!inMember_) {
        // Between members: another member, or zero bytes of padding to the end.
        if (state.next_in[0] == 0) {
          skipZeros();
          continue;
        }
        inMember_ = true;
      }
      const int status = isal_inflate(&state);
      if (status != ISAL_DECOMP_OK) {
        throw StreamError(name_, status == ISAL_INCORRECT_CHECKSUM ? "compressed data corrupt"
                                                                   : "invalid compressed data");
      }
      if (state.block_state == ISAL_BLOCK_FINISH) {
        inMember_ = false;
        std::uint8_t* const next = state.next_in;
        const std::uint32_t left = state.avail_in;
        std::uint8_t* const out = state.next_out;
        const std::uint32_t room = state.avail_out;
        isal_inflate_reset(&state);
        state.crc_flag = ISAL_GZIP;
        state.next_in = next;
        state.avail_in = left;
        state.next_out = out;
        state.avail_out = room;
      }
    }
    return size - state.avail_out;
  }

 private:
  bool fill() {
    const std::size_t n = raw_->read(in_.data(), in_.size());
    state_->next_in = reinterpret_cast<std::uint8_t*>(in_.data());
    state_->avail_in = static_cast<std::uint32_t>(n);
    return n > 0;
  }
  void skipZeros() {
    inflate_state& state = *state_;
    for (;;) {
      while (state.avail_in > 0 && state.next_in[0] == 0) {
        ++state.next_in;
        --state.avail_in;
      }
      if (state.avail_in > 0) throw StreamError(name_, "trailing garbage after compressed data");
      if (!fill()) {
        ended_ = true;
        return;
      }
    }
  }

  std::unique_ptr<InputFile> raw_;
  std::string name_;
  std::vector<char> in_;
  std::unique_ptr<inflate_state> state_;
  bool inMember_ = false;
  bool ended_ = false;
};

#else
// Built without an inflater: gzip data is refused with a word on why.
class GzipFile : public InputFile {
 public:
  GzipFile(std::unique_ptr<InputFile>, std::string name) : name_(std::move(name)) {}
  std::size_t read(char*, std::size_t) override {
    throw StreamError(name_, "gzipped, and this braxel was built without ISA-L to read it");
  }

 private:
  std::string name_;
};
#endif

}  // namespace

std::unique_ptr<InputFile> gunzipped(std::unique_ptr<InputFile> raw, const std::string& name) {
  return std::make_unique<GzipFile>(std::move(raw), name);
}

}  // namespace braxel
