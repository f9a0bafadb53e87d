/*
 * Words a fatal error in two ways, one for the screen and one for scripts, and sends each to its
 * place.
 */
#include "console/fatal_error_stop.h"

#include "base/number_text.h"

namespace braxel {

std::string fatalErrorLine(const FatalError& error) {
  return "Error" + paddedNumberText(error.errorNumber()) +
         " at pgm-ctr:" + paddedNumberText(error.location());
}

std::string fatalErrorMessage(const FatalError& error) {
  std::string message = "braxel: Error " + std::to_string(error.errorNumber()) +
                        " at pgm-ctr: " + std::to_string(error.location());
  if (!error.detail().empty()) message += ": " + screenSafe(error.detail());
  return message;
}

void showFatalError(Console& console, const FatalError& error) {
  console.writeErrorLine(fatalErrorLine(error));
  // On a terminal the error's detail does not appear, since only this message carries it.
  if (!console.onTerminal()) console.writeDiagnostic(fatalErrorMessage(error));
}

}  // namespace braxel
