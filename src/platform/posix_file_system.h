/*
 * Declares the POSIX form of FileSystem: plain opens and a removal, a write open that takes a
 * lock, and scratch calls for regular files only. When an open fails, its FatalError carries the
 * location passed in.
 */
#pragma once

#include "platform/file_system.h"

namespace braxel {

class PosixFileSystem : public FileSystem {
 public:
  std::unique_ptr<InputFile> openRead(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openWrite(const std::string& path, WriteMode mode,
                                        int location) override;
  bool remove(const std::string& path, int location) override;
  // Waits for the lock before a truncating mode may cut the file.
  std::unique_ptr<OutputFile> openLockedWrite(const std::string& path, WriteMode mode,
                                              int location) override;
  std::unique_ptr<InputFile> openScratchRead(const std::string& path, int location) override;
  std::unique_ptr<OutputFile> openScratchWrite(const std::string& path, WriteMode mode,
                                               int location) override;
  bool removeScratch(const std::string& path, int location) override;
};

}  // namespace braxel
