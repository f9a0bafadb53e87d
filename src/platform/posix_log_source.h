#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace braxel {

// The report mode's logs on this machine, as PosixFileSystem gives them: opened with open(2)
// ("-" standard input), their ranges read at offsets or mapped.
FileIdentity identifyPosixLog(const std::string& name);
std::unique_ptr<LogSource> openPosixLog(const std::string& name);

}  // namespace braxel
