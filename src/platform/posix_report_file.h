#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace braxel {

// How the report's new file is made: unnamed in the target's directory and linked in once whole
// where the file system allows it, else (or always, with kNamed) under a hidden name beside the
// target, which a kill while it is written leaves behind.
enum class NewFiles { kUnnamedWherePossible, kNamed };

// The report as PosixFileSystem::openReport writes it. Standard output and a FIFO or a device
// (such as /dev/stdout) are written as they stand. A file (through any symlinks, which stay) is
// replaced at commit by a new file made in its directory, which keeps the old file's mode and,
// as far as the user may, its owner and group; where no file can be made in its directory, or
// the file cannot be replaced there (another user's, under a sticky bit), but may be written,
// it is written over in place and cut to the report's length, with a warning that says why. A
// file that is one of `inputs` is refused.
std::unique_ptr<ReportFile> openPosixReport(const std::string& name,
                                            const std::vector<FileIdentity>& inputs,
                                            NewFiles newFiles = NewFiles::kUnnamedWherePossible);

}  // namespace braxel
