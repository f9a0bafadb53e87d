#pragma once

namespace braxel {

// Tells the service manager that the program is ready to serve, where it was started as a
// service that waits to be told (systemd's Type=notify: NOTIFY_SOCKET names the manager);
// does nothing otherwise, and in a build without the manager's library. Never fails: a manager
// that cannot be told is no reason to stop serving.
void notifyReady();

// Tells the same manager that the program is stopping, so that it shows the service as
// deactivating while the last ingest ends. Does nothing where notifyReady does nothing.
void notifyStopping();

// Whether this build can tell a service manager at all (it was built with libsystemd).
bool canNotifyServiceManager();

}  // namespace braxel
