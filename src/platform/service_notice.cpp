#include "platform/service_notice.h"

// The only file that includes systemd's header: the rest of the program knows a service manager
// only through the calls above.
#if BRAXEL_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>

#include <cstdlib>

#include "platform/shared_library.h"
#endif

namespace braxel {

#if BRAXEL_HAVE_SYSTEMD
namespace {

using Notify = decltype(&sd_notify);

// libsystemd is loaded only in a program that a service manager started and waits to hear from
// (NOTIFY_SOCKET is set): the menu, the reports and a server run by hand map none of it nor the
// libraries it brings, and start as small as without it.
Notify loadedNotify() {
  if (std::getenv("NOTIFY_SOCKET") == nullptr) return nullptr;
  static const Notify notify = []() -> Notify {
    Notify found = nullptr;
    SharedLibrary(BRAXEL_SYSTEMD_LIBRARY).find("sd_notify", found);
    return found;
  }();
  return notify;
}

// sd_notify's first argument is 0 so that NOTIFY_SOCKET stays set: the program tells the manager
// twice (ready, then stopping). Its result is left alone on purpose: a failed send, or a library
// that cannot be loaded, changes nothing the program could do.
void tell(const char* state) {
  if (const Notify notify = loadedNotify()) (void)notify(0, state);
}

}  // namespace

void notifyReady() { tell("READY=1\nSTATUS=Following the logs"); }
void notifyStopping() { tell("STOPPING=1"); }
bool canNotifyServiceManager() { return true; }
#else
void notifyReady() {}
void notifyStopping() {}
bool canNotifyServiceManager() { return false; }
#endif

}  // namespace braxel
