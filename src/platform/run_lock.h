#pragma once

namespace braxel {

// An exclusive lock shared by every run of the program on the same machine, held between lock()
// and unlock() by one of them at a time. It meets std::lock_guard's needs.
class RunLock {
 public:
  virtual ~RunLock() = default;
  // Waits while another run holds it. A break during the wait ends it with ProgramEnd, and
  // nothing is held then; a break that finds the lock free does not stop its taking.
  virtual void lock() = 0;
  // As lock(), deaf to a break, for the way out of the program: false when the lock was not
  // had within `timeoutMs`.
  virtual bool tryLockFor(int timeoutMs) = 0;
  virtual void unlock() = 0;
};

// No lock at all, for a program that is known to be alone with its files (a test, a fuzzer).
class NoRunLock : public RunLock {
 public:
  void lock() override {}
  bool tryLockFor(int) override { return true; }
  void unlock() override {}
};

// The lock on the current directory: an flock on the directory itself, opened at the first
// lock(). Where the directory cannot be opened or its file system takes no locks, the program
// goes on without the lock rather than not at all.
class DirectoryFlock : public RunLock {
 public:
  DirectoryFlock() = default;
  ~DirectoryFlock() override;
  DirectoryFlock(const DirectoryFlock&) = delete;
  DirectoryFlock& operator=(const DirectoryFlock&) = delete;

  void lock() override;
  bool tryLockFor(int timeoutMs) override;
  void unlock() override;

 private:
  bool open();

  int fd_ = -1;
  bool held_ = false;
};

// Takes an exclusive flock on `fd`, waiting as RunLock::lock() does; true when it is held, false
// when the file system takes no locks.
bool flockExclusive(int fd);

}  // namespace braxel
