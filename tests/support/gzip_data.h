// gzip data made in the tests: members with any header, built from zlib's deflate.
#ifndef BRAXEL_TESTS_SUPPORT_GZIP_DATA_H_
#define BRAXEL_TESTS_SUPPORT_GZIP_DATA_H_

#include <string>
#include <string_view>

namespace braxel::testing {

// What a member's header holds besides the fixed ten bytes: each field that is set is written,
// with its flag.
struct GzipHeader {
  bool text = false;       // FTEXT
  std::string extra{};     // FEXTRA when not empty
  std::string name{};      // FNAME when not empty
  std::string comment{};   // FCOMMENT when not empty
  bool headerCrc = false;  // FHCRC
};

// `bytes` as raw deflate data.
std::string deflated(const std::string& bytes);

// The header alone, its CRC (when asked) made over what precedes it.
std::string gzipHeader(const GzipHeader& header = {});

// The CRC-32 and the length of `bytes`, as a member's trailer holds them.
std::string gzipTrailer(const std::string& bytes);

// One whole member of `bytes`.
std::string gzipMember(const std::string& bytes, const GzipHeader& header = {});

// `text` as one gzip member, as a gzipped log holds it, made by zlib's own gzip wrapper.
std::string gzipped(std::string_view text);

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_GZIP_DATA_H_
