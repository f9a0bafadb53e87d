/*
 * Turns an errno value into the program's own error number and a readable reason, and throws both
 * as one FatalError.
 */
#include "platform/errors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace braxel {

namespace {

bool parentDirectoryExists(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return true;
  // For "/x" the slash itself is kept, since the parent is the root and not an empty name.
  std::string dir(path.substr(0, slash == 0 ? 1 : slash));
  struct stat st {};
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string systemReason(int err) {
  // strerrordesc_np, unlike strerror, is safe on the lookup thread too.
  const char* text = ::strerrordesc_np(err);
  return text ? text : "error " + std::to_string(err);
}

int errorNumberFor(int err, std::string_view path) {
  switch (err) {
    case ENOENT:
      if (path.empty()) return kErrBadFileName;
      // ENOENT alone does not tell a missing file from a missing directory, so the parent is
      // looked up: with no directory "sub", "sub/a" gives 76, otherwise 53.
      return parentDirectoryExists(path) ? kErrFileNotFound : kErrPathNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return kErrAccessDenied;
    case EMFILE:
    case ENFILE:
      return kErrTooManyFiles;
    case ENOSPC:
    case EDQUOT:
      return kErrDiskFull;
    case EIO:
    case EPIPE:
      return kErrDeviceIo;
    case ENAMETOOLONG:
      return kErrBadFileName;
    case ENOMEM:
      return kErrNoMemory;
    default:
      return kErrInternal;
  }
}

void throwFileError(int err, std::string_view path, int location) {
  // `err` is a copy, so the stat made while mapping it cannot change the reason.
  throw FatalError(errorNumberFor(err, path), location,
                   std::string(path) + ": " + systemReason(err));
}

}  // namespace braxel
