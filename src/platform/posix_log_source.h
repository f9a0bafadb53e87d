#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/log_watch.h"

namespace braxel {

// The report mode's logs on this machine, as PosixFileSystem gives them: opened with open(2)
// ("-" standard input), their ranges read at offsets or mapped.
FileIdentity identifyPosixLog(const std::string& name);
std::unique_ptr<LogSource> openPosixLog(const std::string& name);
// A regular log kept open, each of its readings a log source of its own descriptor (a copy of
// the one held, read from the start).
std::unique_ptr<HeldFile> holdPosixLog(const std::string& name);

}  // namespace braxel
