#pragma once

#include <string>

#include "platform/errors.h"

namespace braxel {

// "Error", the padded number text of the error number, " at pgm-ctr:" and the padded number
// text of the location: "Error 53  at pgm-ctr: 100 ".
std::string fatalErrorLine(const FatalError& error);

}  // namespace braxel
