#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/log_watch.h"

namespace braxel {

// The Linux log watch: inotify on the directory of each log and on the log itself, and an
// eventfd that wake() writes. Throws FatalError when neither can be made.
class InotifyLogWatch : public LogWatch {
 public:
  InotifyLogWatch();
  ~InotifyLogWatch() override;
  InotifyLogWatch(const InotifyLogWatch&) = delete;
  InotifyLogWatch& operator=(const InotifyLogWatch&) = delete;

  FileLook look(const std::string& path) override;
  std::unique_ptr<HeldFile> hold(const std::string& path) override;
  void watch(const std::vector<std::string>& paths) override;
  void waitForChange(std::chrono::milliseconds most) override;
  void wake() override;

 private:
  // Reads every event waiting; true when there was one.
  bool drain();

  int inotifyFd_ = -1;
  int wakeFd_ = -1;
};

}  // namespace braxel
