/*
 * Flushes stdout at the end and turns a failure into a diagnostic and status 1.
 */
#include "platform/standard_output.h"

#include <cerrno>
#include <cstdio>

#include "platform/errors.h"

namespace braxel {

int finishStandardOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  // An earlier failed write can leave only the stream's error flag, with errno still 0, so EIO
  // stands in.
  const int err = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "braxel: standard output: %s\n", systemReason(err).c_str());
  return 1;
}

}  // namespace braxel
