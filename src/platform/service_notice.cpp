#include "platform/service_notice.h"

namespace braxel {

void notifyReady() {}

}  // namespace braxel
