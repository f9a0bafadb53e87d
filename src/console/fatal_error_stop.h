#pragma once

#include <string>

#include "console/console.h"
#include "platform/errors.h"

namespace braxel {

// "Error", the padded number text of the error number, " at pgm-ctr:" and the padded number
// text of the location: "Error 53  at pgm-ctr: 100 ".
std::string fatalErrorLine(const FatalError& error);

// The same for a script: "braxel: Error 53 at pgm-ctr: 100", then ": " and the error's detail
// when it has one, control codes shown as "?".
std::string fatalErrorMessage(const FatalError& error);

// The fatal error line on the screen and, when the screen is no terminal (a cron job, a
// script), the message on stderr as well, where such callers look.
void showFatalError(Console& console, const FatalError& error);

}  // namespace braxel
