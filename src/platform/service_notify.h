#pragma once

namespace braxel {

// Tells the service manager that started the program (the one named by NOTIFY_SOCKET) that the
// service is ready: its logs are read to their end the first time and it answers requests.
// Without such a manager, or in a build without libsystemd, it does nothing. Never fails: a
// manager that cannot be told is no reason to stop serving.
void notifyReady();

// Tells the same manager that the service is stopping, so that it shows the service as
// deactivating rather than failed while the last ingest ends. Does nothing where notifyReady
// does nothing.
void notifyStopping();

// Whether this build can tell a service manager at all (it was built with libsystemd).
bool canNotifyServiceManager();

}  // namespace braxel
