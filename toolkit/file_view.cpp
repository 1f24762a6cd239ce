// SPDX-License-Identifier: MIT
#include "file_view.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace pix {

namespace {

// A window spans this many bytes of the file (more only for a part that
// straddles its end): a few hundred mappings for a large file, and the
// pages of one window at a time in the resident memory.
constexpr std::size_t kWindowBytes = 256 * 1024;
// The longest span a window is made for: half a window, so that one holds
// it wherever it starts.
constexpr std::size_t kLongestSpan = kWindowBytes / 2;

// What the SIGBUS handler knows of each live window; plain lock-free
// atomics, so that the handler may read them at any moment. Two sources at
// most are read at once, the slots to spare serve views made by tests.
struct WindowSlot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> broken{false};
};
constexpr int kSlots = 8;
WindowSlot gSlots[kSlots];
std::atomic<bool> gHandlerInstalled{false};
struct sigaction gPreviousBusAction;
long gPageBytes = 4096;

// A fault inside a live window is a file that shrank under it: zero pages
// go over the rest of that window, and the faulting access reads 0 when it
// is retried. Any other fault is not ours: the earlier action is restored
// and meets the retried access.
void OnBusError(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (WindowSlot& s : gSlots) {
    const uintptr_t begin = s.begin.load(), end = s.end.load();
    if (!s.taken.load() || at < begin || at >= end) continue;
    const uintptr_t page = at / static_cast<uintptr_t>(gPageBytes) *
                           static_cast<uintptr_t>(gPageBytes);
    // mmap is a plain system call here, safe in a handler.
    if (mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
      break;
    }
    s.broken.store(true);
    return;
  }
  sigaction(SIGBUS, &gPreviousBusAction, nullptr);
}

bool InstallHandler() {
  if (gHandlerInstalled.load()) return true;
  gPageBytes = sysconf(_SC_PAGESIZE);
  if (gPageBytes <= 0) return false;
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &gPreviousBusAction) != 0) return false;
  gHandlerInstalled.store(true);
  return true;
}

int TakeSlot() {
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (gSlots[i].taken.compare_exchange_strong(expected, true)) {
      gSlots[i].broken.store(false);
      return i;
    }
  }
  return -1;
}

}  // namespace

FileView::~FileView() {
  Unmap();
  if (slot_ >= 0) gSlots[slot_].taken.store(false);
}

void FileView::Attach(int fd, uint64_t size) {
  Unmap();
  fd_ = fd;
  size_ = size;
  refused_ = false;
}

void FileView::Unmap() {
  if (base_ == nullptr) return;
  if (slot_ >= 0) {
    // The handler forgets the window before it goes.
    gSlots[slot_].begin.store(0);
    gSlots[slot_].end.store(0);
  }
  munmap(base_, length_);
  base_ = nullptr;
  length_ = 0;
}

bool FileView::Span(uint64_t offset, std::size_t n, const uint8_t*& bytes,
                    bool backwards, bool whole) {
  if (base_ != nullptr && offset >= start_ && n <= length_ &&
      offset - start_ <= length_ - n) {
    bytes = base_ + (offset - start_);
    return true;
  }
  if (refused_ || fd_ < 0 || n == 0 || n > kLongestSpan || offset > size_ ||
      n > size_ - offset) {
    return false;
  }
  if (slot_ < 0 && (!InstallHandler() || (slot_ = TakeSlot()) < 0)) {
    refused_ = true;
    return false;
  }
  const auto page = static_cast<uint64_t>(gPageBytes);
  uint64_t start = offset / page * page;
  uint64_t end = std::min(size_, std::max(offset + n, start + kWindowBytes));
  if (backwards) {
    end = offset + n;
    start = (end > kWindowBytes ? std::min(offset, end - kWindowBytes) : 0) /
            page * page;
  }
  const auto length = static_cast<std::size_t>(end - start);
  // Entering every page at once pays where every page is read; parts of
  // rows touch a few pages of many, which the faults map as they come.
  void* base =
      mmap(nullptr, length, PROT_READ, MAP_SHARED | (whole ? MAP_POPULATE : 0),
           fd_, static_cast<off_t>(start));
  if (base == MAP_FAILED) {
    refused_ = true;
    return false;
  }
  // The old window goes only now: bytes had from it stay valid when this
  // call fails.
  Unmap();
  base_ = static_cast<uint8_t*>(base);
  start_ = start;
  length_ = length;
  gSlots[slot_].begin.store(reinterpret_cast<uintptr_t>(base_));
  gSlots[slot_].end.store(reinterpret_cast<uintptr_t>(base_) + length_);
  bytes = base_ + (offset - start_);
  return true;
}

void FileView::Prefetch(uint64_t offset, std::size_t n) const {
  if (base_ == nullptr || offset < start_ || offset >= start_ + length_) return;
  const std::size_t from = static_cast<std::size_t>(offset - start_);
  const std::size_t to = from + std::min(n, length_ - from);
  for (std::size_t at = from; at < to; at += 64) __builtin_prefetch(base_ + at);
}

bool FileView::broken() const {
  return slot_ >= 0 && gSlots[slot_].broken.load();
}

}  // namespace pix
