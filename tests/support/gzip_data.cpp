/*
 * Builds gzip members in two ways. gzipMember joins a header, raw deflate data and a trailer, each
 * from a function that can be called alone, so a test can combine the parts freely; gzipped has
 * zlib write the whole wrapper. A failure in zlib is thrown as std::runtime_error.
 */
#include "support/gzip_data.h"

#include <zlib.h>

#include <stdexcept>

namespace braxel::testing {

namespace {

// Lowest byte first: 0x1234 in 2 bytes gives 0x34, 0x12.
void appendLittleEndian(std::string& out, unsigned long value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
}

unsigned long crcOf(const std::string& bytes) {
  return crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
}

}  // namespace

std::string deflated(const std::string& bytes) {
  z_stream stream{};
  // Negative window bits make zlib write bare deflate data, with no header or trailer.
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflate is called once with Z_FINISH, so the buffer must hold the whole result from the start.
  std::string out(deflateBound(&stream, bytes.size()) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

std::string gzipHeader(const GzipHeader& h) {
  // One bit for each field present: a name and a header CRC give 8 | 2 = 10.
  const int flags = (h.text ? 1 : 0) | (h.headerCrc ? 2 : 0) | (h.extra.empty() ? 0 : 4) |
                    (h.name.empty() ? 0 : 8) | (h.comment.empty() ? 0 : 16);
  std::string out = "\x1f\x8b\x08";
  out += static_cast<char>(flags);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  out += std::string("\x00\x00\x00\x00\x00\x03", 6);  // no time, no extra flags, Unix
  if (!h.extra.empty()) {
    appendLittleEndian(out, h.extra.size(), 2);
    out += h.extra;
  }
  if (!h.name.empty()) out += h.name + '\0';
  if (!h.comment.empty()) out += h.comment + '\0';
  // Must come last, as the CRC covers everything written so far.
  if (h.headerCrc) appendLittleEndian(out, crcOf(out) & 0xffff, 2);
  return out;
}

std::string gzipTrailer(const std::string& bytes) {
  std::string out;
  appendLittleEndian(out, crcOf(bytes), 4);
  appendLittleEndian(out, bytes.size() & 0xffffffff, 4);
  return out;
}

std::string gzipMember(const std::string& bytes, const GzipHeader& header) {
  return gzipHeader(header) + deflated(bytes) + gzipTrailer(bytes);
}

std::string gzipped(std::string_view text) {
  z_stream stream{};
  // Adding 16 to the window bits selects the gzip wrapper.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace braxel::testing
