#pragma once

namespace braxel {

// Writes out what is buffered for standard output. When that fails, or an earlier write to it
// did, says so on stderr ("braxel: standard output: No space left on device") and returns 1;
// otherwise returns `status`.
int finishStandardOutput(int status);

}  // namespace braxel
