#include "console/fatal_error_stop.h"

#include "console/number_text.h"

namespace braxel {

std::string fatalErrorLine(const FatalError& error) {
  return "Error" + paddedNumberText(error.errorNumber()) +
         " at pgm-ctr:" + paddedNumberText(error.location());
}

}  // namespace braxel
