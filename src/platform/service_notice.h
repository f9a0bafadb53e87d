#pragma once

namespace braxel {

// Tells the service manager that the program is ready to serve, where it was started as a
// service that waits to be told; does nothing otherwise, and in a build without the manager's
// library.
void notifyReady();

}  // namespace braxel
