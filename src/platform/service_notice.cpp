#include "platform/service_notice.h"

// The only file that includes systemd's header: the rest of the program knows a service manager
// only through the calls above.
#if BRAXEL_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace braxel {

#if BRAXEL_HAVE_SYSTEMD
// sd_notify's first argument is 0 so that NOTIFY_SOCKET stays set: the program tells the manager
// twice (ready, then stopping). Its result is left alone on purpose: without a manager it is 0,
// and a failed send changes nothing the program could do.
void notifyReady() { (void)sd_notify(0, "READY=1\nSTATUS=Following the logs"); }
void notifyStopping() { (void)sd_notify(0, "STOPPING=1"); }
bool canNotifyServiceManager() { return true; }
#else
void notifyReady() {}
void notifyStopping() {}
bool canNotifyServiceManager() { return false; }
#endif

}  // namespace braxel
