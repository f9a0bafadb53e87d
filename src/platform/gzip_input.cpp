#include "platform/gzip_input.h"

#if defined(BRAXEL_HAVE_ISAL)
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#elif defined(BRAXEL_HAVE_ZLIB)
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/errors.h"
#include "platform/warning.h"

namespace braxel {

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr int kLocRead = kLocLogStream + 1;

// What a gzip reader has in hand: bytes still to take, or room still to fill.
struct Bytes {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  void skip(std::size_t n) {
    data += n;
    size -= n;
  }
};

[[noreturn]] void damaged(const std::string& name, std::string_view reason) {
  throw FatalError(kErrDeviceIo, kLocRead, name + ": " + std::string(reason));
}

constexpr std::string_view kInvalid = "invalid compressed data";
constexpr std::string_view kCorrupt = "compressed data corrupt";

#if defined(BRAXEL_HAVE_ISAL) || defined(BRAXEL_HAVE_ZLIB)

std::uint32_t crcOf(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
#if defined(BRAXEL_HAVE_ISAL)
  return crc32_gzip_refl(crc, bytes, size);
#else
  return static_cast<std::uint32_t>(::crc32(crc, bytes, static_cast<uInt>(size)));
#endif
}

// The header of a gzip member, taken in whatever pieces the input comes: the fixed ten bytes,
// then as its flags say the extra field, the name, the comment and the header's own CRC. The
// name and comment may be of any length; none of them is kept.
class MemberHeader {
 public:
  enum class Taken { kMore, kWhole, kNoMember };
  explicit MemberHeader(const std::string& name) : name_(name) {}

  void reset() {
    part_ = Part::kFixed;
    have_ = 0;
    crc_ = 0;
  }
  // Whether no more than the first byte of the magic was seen: a lone 1f is no member.
  bool atMagic() const { return part_ == Part::kFixed && have_ < 2; }

  // Takes header bytes from `in`. kNoMember when the bytes do not begin with the gzip magic.
  Taken take(Bytes& in) {
    while (in.size > 0 && part_ != Part::kDone) {
      switch (part_) {
        case Part::kFixed:
        case Part::kExtraLength:
        case Part::kCrc: {
          const std::size_t need = part_ == Part::kFixed ? 10 : 2;
          const std::size_t n = std::min(need - have_, in.size);
          std::memcpy(fixed_ + have_, in.data, n);
          if (part_ != Part::kCrc) crc_ = crcOf(crc_, in.data, n);
          in.skip(n);
          have_ += n;
          if (part_ == Part::kFixed && have_ >= 2 && (fixed_[0] != 0x1f || fixed_[1] != 0x8b)) {
            return Taken::kNoMember;
          }
          if (have_ == need) finishPart();
          break;
        }
        case Part::kExtra: {
          const std::size_t n = std::min(extraLeft_, in.size);
          crc_ = crcOf(crc_, in.data, n);
          in.skip(n);
          extraLeft_ -= n;
          if (extraLeft_ == 0) nextPart();
          break;
        }
        case Part::kName:
        case Part::kComment: {
          const void* zero = std::memchr(in.data, 0, in.size);
          const std::size_t n =
              zero ? static_cast<const std::uint8_t*>(zero) - in.data + 1 : in.size;
          crc_ = crcOf(crc_, in.data, n);
          in.skip(n);
          if (zero) nextPart();
          break;
        }
        case Part::kDone:
          break;
      }
    }
    return part_ == Part::kDone ? Taken::kWhole : Taken::kMore;
  }

 private:
  enum class Part { kFixed, kExtraLength, kExtra, kName, kComment, kCrc, kDone };
  static constexpr std::uint8_t kFlagCrc = 2, kFlagExtra = 4, kFlagName = 8, kFlagComment = 16;
  static constexpr std::uint8_t kFlagsReserved = 0xe0;

  void finishPart() {
    if (part_ == Part::kFixed) {
      if (fixed_[2] != 8 || (fixed_[3] & kFlagsReserved) != 0) damaged(name_, kInvalid);
      flags_ = fixed_[3];
    } else if (part_ == Part::kExtraLength) {
      extraLeft_ = fixed_[0] | static_cast<std::size_t>(fixed_[1]) << 8;
    } else if (static_cast<std::uint32_t>(fixed_[0] | fixed_[1] << 8) != (crc_ & 0xffff)) {
      damaged(name_, kCorrupt);
    }
    nextPart();
  }
  // The part after the current one that the flags ask for.
  void nextPart() {
    have_ = 0;
    for (;;) {
      part_ = static_cast<Part>(static_cast<int>(part_) + 1);
      switch (part_) {
        case Part::kExtraLength:
          if (flags_ & kFlagExtra) return;
          break;
        case Part::kExtra:
          if (extraLeft_ > 0) return;
          break;
        case Part::kName:
          if (flags_ & kFlagName) return;
          break;
        case Part::kComment:
          if (flags_ & kFlagComment) return;
          break;
        case Part::kCrc:
          if (flags_ & kFlagCrc) return;
          break;
        case Part::kFixed:
        case Part::kDone:
          return;
      }
    }
  }

  const std::string& name_;
  Part part_ = Part::kFixed;
  std::uint8_t fixed_[10] = {};
  std::size_t have_ = 0;
  std::uint8_t flags_ = 0;
  std::size_t extraLeft_ = 0;
  std::uint32_t crc_ = 0;
};

#endif

#if defined(BRAXEL_HAVE_ISAL)
// A member's deflate data and its trailer, inflated with ISA-L, several times as fast as zlib
// on mailbox logs. Its own header reader is not used: it refuses a valid header CRC, or even
// valid data, when the header comes in two pieces.
class Inflater {
 public:
  explicit Inflater(const std::string& name)
      : name_(name), state_(std::make_unique<inflate_state>()) {}

  void start() {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_GZIP_NO_HDR_VER;
  }
  // Inflates from `in` into `out`; true once the member's trailer is read and checked.
  bool inflate(Bytes& in, Bytes& out) {
    inflate_state& state = *state_;
    state.next_in = in.data;
    state.avail_in = static_cast<std::uint32_t>(std::min<std::size_t>(in.size, UINT32_MAX));
    state.next_out = out.data;
    state.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(out.size, UINT32_MAX));
    const int status = isal_inflate(&state);
    in.skip(static_cast<std::size_t>(state.next_in - in.data));
    out.skip(static_cast<std::size_t>(state.next_out - out.data));
    if (status != ISAL_DECOMP_OK) {
      damaged(name_, status == ISAL_INCORRECT_CHECKSUM ? kCorrupt : kInvalid);
    }
    return state.block_state == ISAL_BLOCK_FINISH;
  }

 private:
  const std::string& name_;
  std::unique_ptr<inflate_state> state_;
};

#elif defined(BRAXEL_HAVE_ZLIB)
// A member's deflate data inflated with zlib, and its trailer checked against the CRC and the
// length of what came out.
class Inflater {
 public:
  explicit Inflater(const std::string& name) : name_(name) {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void start() {
    inflateReset(&stream_);
    crc_ = crcOf(0, nullptr, 0);
    length_ = 0;
    trailerHave_ = 0;
    inTrailer_ = false;
  }
  bool inflate(Bytes& in, Bytes& out) {
    if (!inTrailer_) {
      stream_.next_in = in.data;
      stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size, UINT32_MAX));
      stream_.next_out = out.data;
      stream_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size, UINT32_MAX));
      const int status = ::inflate(&stream_, Z_NO_FLUSH);
      if (status == Z_MEM_ERROR) throw std::bad_alloc();
      const auto produced = static_cast<std::size_t>(stream_.next_out - out.data);
      crc_ = crcOf(crc_, out.data, produced);
      length_ += static_cast<std::uint32_t>(produced);
      in.skip(static_cast<std::size_t>(stream_.next_in - in.data));
      out.skip(produced);
      if (status == Z_STREAM_END) {
        inTrailer_ = true;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        damaged(name_, kInvalid);
      }
      if (!inTrailer_) return false;
    }
    const std::size_t n = std::min<std::size_t>(8 - trailerHave_, in.size);
    std::memcpy(trailer_ + trailerHave_, in.data, n);
    in.skip(n);
    trailerHave_ += n;
    if (trailerHave_ < 8) return false;
    if (littleEndian(trailer_) != crc_ || littleEndian(trailer_ + 4) != length_) {
      damaged(name_, kCorrupt);
    }
    return true;
  }

 private:
  static std::uint32_t littleEndian(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }

  const std::string& name_;
  z_stream stream_{};
  std::uint32_t crc_ = 0;
  std::uint32_t length_ = 0;
  std::uint8_t trailer_[8] = {};
  std::size_t trailerHave_ = 0;
  bool inTrailer_ = false;
};
#endif

#if defined(BRAXEL_HAVE_ISAL) || defined(BRAXEL_HAVE_ZLIB)
// The decompressed bytes of gzip data, member after member. After the last member the data may
// end, or go on with zero bytes of padding to its end; anything else there is told as trailing
// garbage and not read, and what the members held stands.
class GzipFile : public InputFile {
 public:
  GzipFile(std::unique_ptr<InputFile> raw, std::string name)
      : raw_(std::move(raw)),
        name_(std::move(name)),
        buffer_(kBlock),
        header_(name_),
        inflater_(name_) {}

  std::size_t read(char* buffer, std::size_t size) override {
    Bytes out{reinterpret_cast<std::uint8_t*>(buffer), size};
    while (out.size == size && size > 0 && part_ != Part::kEnded) {
      if (in_.size == 0 && !fill()) {
        endOfData();
        break;
      }
      const std::size_t before = in_.size;
      switch (part_) {
        case Part::kHeader:
          switch (header_.take(in_)) {
            case MemberHeader::Taken::kWhole:
              inflater_.start();
              part_ = Part::kBody;
              break;
            case MemberHeader::Taken::kNoMember:
              if (firstMember_) damaged(name_, kInvalid);
              trailingGarbage();
              break;
            case MemberHeader::Taken::kMore:
              break;
          }
          break;
        case Part::kBody:
          if (inflater_.inflate(in_, out)) {
            part_ = Part::kBetween;
            firstMember_ = false;
          } else if (in_.size == before && out.size == size) {
            damaged(name_, kInvalid);  // no step forward: never seen, but never a spin either
          }
          break;
        case Part::kBetween:
          if (in_.data[0] == 0) {
            part_ = Part::kPadding;
          } else {
            header_.reset();
            part_ = Part::kHeader;
          }
          break;
        case Part::kPadding:
          while (in_.size > 0 && in_.data[0] == 0) in_.skip(1);
          if (in_.size > 0) trailingGarbage();
          break;
        case Part::kEnded:
          break;
      }
    }
    return size - out.size;
  }

 private:
  enum class Part { kHeader, kBody, kBetween, kPadding, kEnded };

  bool fill() {
    const std::size_t n = raw_->read(reinterpret_cast<char*>(buffer_.data()), buffer_.size());
    in_ = {buffer_.data(), n};
    return n > 0;
  }
  void endOfData() {
    if (part_ == Part::kBody || (part_ == Part::kHeader && (firstMember_ || !header_.atMagic()))) {
      throw FatalError(kErrPastEnd, kLocRead, name_ + ": unexpected end of compressed data");
    }
    if (part_ == Part::kHeader) {
      trailingGarbage();
    } else {
      part_ = Part::kEnded;
    }
  }
  void trailingGarbage() {
    showWarning(name_ + ": trailing garbage ignored");
    part_ = Part::kEnded;
  }

  std::unique_ptr<InputFile> raw_;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  Bytes in_;
  MemberHeader header_;
  Inflater inflater_;
  Part part_ = Part::kHeader;
  bool firstMember_ = true;
};

#else
// Built without an inflater: gzip data is refused with a word on why.
class GzipFile : public InputFile {
 public:
  GzipFile(std::unique_ptr<InputFile>, std::string name) : name_(std::move(name)) {}
  std::size_t read(char*, std::size_t) override {
    throw FatalError(kErrInternal, kLocRead,
                     name_ + ": gzipped, and this braxel was built without a library to read it");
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
