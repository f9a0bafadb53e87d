/*
 * Feeds gzip data built in memory to `gunzipped` and compares the text, the error or the warning
 * that comes out. `logText` makes repeatable text, `gzipMember` packs it, and `gunzip` drains the
 * reader until it gives no more. The input arrives in pieces as small as one byte, so each header
 * field, deflate block and trailer also gets split between two reads of the raw file. Warnings go
 * to stderr, so the tests that check them capture it around the call.
 */
#include "platform/gzip_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "support/gzip_data.h"
#include "support/scripted_platform.h"

namespace braxel {
namespace {

using testing::GzipHeader;
using testing::gzipHeader;
using testing::gzipMember;

// More than any input built here (the longest text is under 100,000 bytes), so one piece holds the
// entire file.
constexpr std::size_t kWhole = 1 << 20;

// What the gzip reader gives of `gzip`, coming in pieces of `piece` bytes and read `chunk`
// bytes at a time.
std::string gunzip(const std::string& gzip, std::size_t piece, std::size_t chunk = 4096) {
  const auto file = gunzipped(std::make_unique<testing::MemoryInputFile>(gzip, piece), "LOG.gz");
  std::string all;
  std::vector<char> buffer(chunk);
  // A read of 0 bytes is the end. A FatalError passes through to the caller, and the text gathered
  // so far is lost with it.
  while (const std::size_t n = file->read(buffer.data(), buffer.size()))
    all.append(buffer.data(), n);
  return all;
}

// Lines enough for several deflate blocks and several reads of the decompressed bytes.
std::string logText(int lines, int seed) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    // The day stays within 10 to 29, so it always has two digits. The product is unsigned and
    // wraps at 2^32, which is well defined: i = 1 gives 35761, and i = 2 gives 1013904226 after
    // the wrap, so 4226. The scattered numbers keep the lines from being mere repeats.
    text += "9103" + std::to_string(10 + (i + seed) % 20) + " 14:05:33  G4" +
            static_cast<char>('A' + (i * 7 + seed) % 26) + "BC  Connected " +
            std::to_string(i * 2654435761u % 100000) + ((i + seed) % 3 ? " CI\r\n" : " CO\r\n");
  }
  return text;
}

TEST(GzipInput, EveryHeaderFieldInAnyPieces) {
  const std::string first = logText(1500, 1);
  const std::string second = logText(700, 2);
  const struct {
    const char* name;
    GzipHeader header;
  } headers[] = {
      {"no field", {}},
      {"FTEXT", {.text = true}},
      {"FHCRC", {.headerCrc = true}},
      {"FEXTRA", {.extra = std::string(300, 'x')}},
      {"FNAME", {.name = "LOG.0"}},
      {"FCOMMENT", {.comment = std::string(1000, 'c')}},
      {"all of them",
       {.text = true,
        .extra = "AB\x02\x00xy",
        .name = "LOG.0",
        .comment = "rotated",
        .headerCrc = true}},
  };
  for (const auto& h : headers) {
    // Two members and zero bytes of padding, which end the data without a word.
    const std::string gzip =
        gzipMember(first, h.header) + gzipMember(second, h.header) + std::string(700, '\0');
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, kWhole}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{65536}}) {
        // Leaves five runs for each header: four piece sizes with large reads, and pieces of 7
        // with single-byte reads.
        if (chunk == 1 && piece != 7) continue;  // a byte at a time is slow; once is enough
        SCOPED_TRACE(std::string(h.name) + ", pieces of " + std::to_string(piece) + ", reads of " +
                     std::to_string(chunk));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(gunzip(gzip, piece, chunk), first + second);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      }
    }
  }
}

TEST(GzipInput, DamagedMembersAreErrors) {
  const std::string text = logText(200, 3);
  const std::string good = gzipMember(text);
  // With no other field set, the header CRC comes last in the header, so changing the last byte
  // damages only that. The `good.substr(10)` below drops the plain 10-byte header and keeps the
  // deflate data and trailer.
  const std::string crcHeader = gzipHeader({.headerCrc = true});
  const auto changed = [](std::string bytes, std::size_t at, char to) {
    bytes.at(at) = to;
    return bytes;
  };
  // A member ends with eight bytes: the CRC of the text in four, then its length in four. So
  // `trailer` is the first CRC byte and `trailer + 4` the first length byte; inverting a byte is
  // sure to change it.
  const std::size_t trailer = good.size() - 8;
  // Byte 2 of a header is the method and byte 3 the flags. A cut at 13 leaves the 10 fixed bytes
  // and "LOG", with no zero to end the name. Bytes of 0xff start a deflate block of the reserved
  // type.
  const struct {
    const char* name;
    std::string gzip;
    std::string reason;
  } cases[] = {
      {"a method other than deflate", changed(good, 2, 7), "invalid compressed data"},
      {"a reserved flag", changed(good, 3, 0x20), "invalid compressed data"},
      {"a wrong header CRC",
       changed(crcHeader, crcHeader.size() - 1, ~crcHeader.back()) + good.substr(10),
       "compressed data corrupt"},
      {"no deflate data", gzipHeader() + std::string(20, '\xff'), "invalid compressed data"},
      {"a wrong CRC", changed(good, trailer, ~good[trailer]), "compressed data corrupt"},
      {"a wrong length", changed(good, trailer + 4, ~good[trailer + 4]), "compressed data corrupt"},
      {"a damaged second member", good + changed(good, trailer + 1, ~good[trailer + 1]),
       "compressed data corrupt"},
      {"the magic alone", std::string("\x1f\x8b", 2), "unexpected end of compressed data"},
      {"cut in the name", gzipHeader({.name = "LOG.0"}).substr(0, 13),
       "unexpected end of compressed data"},
      {"cut in the deflate data", good.substr(0, good.size() / 2),
       "unexpected end of compressed data"},
      {"cut in the trailer", good.substr(0, good.size() - 3), "unexpected end of compressed data"},
      {"a second member cut in its header", good + good.substr(0, 5),
       "unexpected end of compressed data"},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, kWhole}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      try {
        gunzip(c.gzip, piece);
        // Reached only when the damage went unnoticed; it records the failure and lets the other
        // cases run.
        ADD_FAILURE() << "no error";
      } catch (const FatalError& error) {
        EXPECT_EQ(error.detail(), "LOG.gz: " + c.reason);
        // The same location is expected wherever the damage lies, in header, data or trailer.
        EXPECT_EQ(error.location(), kLocLogStream + 1);
      }
    }
  }
}

TEST(GzipInput, TrailingGarbageIsToldOnceAndTheMembersStand) {
  const std::string text = logText(300, 4);
  const std::string members = gzipMember(text) + gzipMember(text, {.name = "LOG.1"});
  // A lone 0x1f after a complete member counts as garbage, whereas both magic bytes begin a new
  // member, whose early end is an error, as in the test above.
  const struct {
    const char* name;
    std::string after;
  } cases[] = {
      {"text", "garbage\n"},
      {"zeros, then text", std::string(100, '\0') + "x"},
      {"a lone first byte of the magic", "\x1f"},
      {"the first byte of the magic and another", "\x1f\x41 and more"},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, kWhole}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      ::testing::internal::CaptureStderr();
      // Comparing the entire stderr text also catches a warning repeated for each piece when the
      // garbage comes byte by byte.
      EXPECT_EQ(gunzip(members + c.after, piece), text + text);
      EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                "braxel: LOG.gz: trailing garbage ignored\n");
    }
  }
}

}  // namespace
}  // namespace braxel
