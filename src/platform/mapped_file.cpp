#include "platform/mapped_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace braxel {

namespace {

// The mappings whose pages the SIGBUS handler may mend. A slot is taken by one mapping at a
// time; the handler reads the slots, and so only lock-free atomics.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<std::uintptr_t> begin{0};  // 0 while the slot holds no mapping
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cutShort{false};
};
constexpr int kSlots = 16;
Slot slots[kSlots];
std::uintptr_t pageSize = 4096;  // set before the handler is installed

// A read of a mapped page past the end of a file that was cut short: the page becomes one of
// zeros, which the read then finds, and the mapping notes it. Any other SIGBUS does what it
// does by default. (The handler makes one system call, mmap, and touches only atomics.)
void onBusError(int, siginfo_t* info, void*) {
  const int savedErrno = errno;
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= slot.end.load(std::memory_order_acquire)) continue;
    void* const page = reinterpret_cast<void*>(at & ~(pageSize - 1));
    if (::mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      slot.cutShort.store(true, std::memory_order_relaxed);
      errno = savedErrno;
      return;
    }
    break;
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  ::raise(SIGBUS);  // delivered as the handler returns
  errno = savedErrno;
}

bool handlerInstalled() {
  static const bool installed = [] {
    pageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
  }();
  return installed;
}

std::int64_t pageRoundedUp(std::int64_t size) {
  const auto page = static_cast<std::int64_t>(pageSize);
  return (size + page - 1) / page * page;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::map(int fd, std::int64_t size) {
  if (size <= 0 || !handlerInstalled()) return nullptr;
  int slot = 0;
  for (; slot < kSlots; ++slot) {
    bool expected = false;
    if (slots[slot].taken.compare_exchange_strong(expected, true)) break;
  }
  if (slot == kSlots) return nullptr;
  const auto mappedSize = static_cast<std::size_t>(pageRoundedUp(size));
  void* const data = ::mmap(nullptr, mappedSize, PROT_READ, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    slots[slot].taken.store(false);
    return nullptr;
  }
  ::madvise(data, mappedSize, MADV_SEQUENTIAL);  // a hint: the scan reads each range in order
  Slot& s = slots[slot];
  s.cutShort.store(false);
  s.end.store(reinterpret_cast<std::uintptr_t>(data) + mappedSize, std::memory_order_release);
  s.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
  return std::unique_ptr<MappedFile>(
      new MappedFile(static_cast<char*>(data), size, mappedSize, slot));
}

MappedFile::MappedFile(char* data, std::int64_t size, std::size_t mappedSize, int slot)
    : data_(data), size_(size), mappedSize_(mappedSize), slot_(slot) {}

MappedFile::~MappedFile() {
  Slot& s = slots[slot_];
  s.begin.store(0, std::memory_order_release);
  s.end.store(0, std::memory_order_release);
  ::munmap(data_, mappedSize_);
  s.taken.store(false);
}

bool MappedFile::cutShort() const { return slots[slot_].cutShort.load(); }

void MappedFile::release(std::int64_t from, std::int64_t to) const {
  const auto page = static_cast<std::int64_t>(pageSize);
  const std::int64_t begin = from / page * page;
  const std::int64_t end = to / page * page;
  if (end > begin) {
    ::madvise(data_ + begin, static_cast<std::size_t>(end - begin), MADV_DONTNEED);
  }
}

MappedRange::MappedRange(const MappedFile& file, std::int64_t offset, std::int64_t size,
                         std::int64_t keptBehind)
    : file_(file), pos_(offset), end_(offset + size), keptBehind_(keptBehind), released_(offset) {}

MappedRange::~MappedRange() { file_.release(released_, pos_); }

void MappedRange::releaseBehind(std::int64_t start) {
  if (start - released_ >= keptBehind_) {
    file_.release(released_, start);
    released_ = start;
  }
}

std::size_t MappedRange::read(char* buffer, std::size_t size) {
  const auto n = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(size), end_ - pos_));
  releaseBehind(pos_);
  std::memcpy(buffer, file_.data() + pos_, n);
  pos_ += static_cast<std::int64_t>(n);
  return n;
}

std::string_view MappedRange::lend(std::size_t size) {
  const std::int64_t start = pos_;
  const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(size), end_ - start);
  if (n <= 0) return {};
  pos_ += n;
  releaseBehind(start);
  const char* const bytes = file_.data() + start;
  if (start + n + static_cast<std::int64_t>(kLendSlack) <= pageRoundedUp(file_.size())) {
    return {bytes, static_cast<std::size_t>(n)};
  }
  // The slack would reach past the mapped pages: the block is copied where it has room.
  if (tailSize_ < size) {
    tail_.reset(new char[size + kLendSlack]());
    tailSize_ = size;
  }
  std::memcpy(tail_.get(), bytes, static_cast<std::size_t>(n));
  return {tail_.get(), static_cast<std::size_t>(n)};
}

}  // namespace braxel
