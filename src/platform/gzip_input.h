#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace braxel {

// The decompressed bytes of the gzip data that `raw` gives, member after member; `name` is the
// log's, for messages. Zero bytes after the last member are padding; anything else there is
// shown as a warning (trailing garbage) and not read. A damaged or cut member is a FatalError.
std::unique_ptr<InputFile> gunzipped(std::unique_ptr<InputFile> raw, const std::string& name);

}  // namespace braxel
