/*
 * Makes a uniquely named directory, reads and writes files under it by relative name, and deletes
 * the tree when the object goes. Failures to create, write or read become std::system_error with
 * the path in the message, while clean-up and exists() ignore errors.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace braxel::testing {

namespace {

std::system_error fileError(int error, const std::string& what, const std::string& path) {
  return std::system_error(error, std::generic_category(), what + " " + path);
}

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
  pattern += "/braxel-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable buffer ending in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw fileError(errno, "cannot create", pattern);
  path_ = buffer.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const {
  // An absolute name would replace path_ here, so names must be relative.
  return (std::filesystem::path(path_) / name).string();
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  std::filesystem::path target = file(name);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) throw fileError(errno, "cannot open", target.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the stream's buffer, so the check after it also sees a late write failure.
  out.close();
  if (!out) throw fileError(EIO, "cannot write", target.string());
}

std::string TempDir::read(std::string_view name) const {
  std::string target = file(name);
  std::ifstream in(target, std::ios::binary);
  if (!in) throw fileError(ENOENT, "cannot open", target);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw fileError(EIO, "cannot read", target);
  return bytes;
}

bool TempDir::exists(std::string_view name) const {
  std::error_code ignored;
  return std::filesystem::exists(file(name), ignored);
}

}  // namespace braxel::testing
