// SPDX-License-Identifier: MIT
#include "file_view.hpp"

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
// atomics, so that the handler may read them at any moment. The tools but
// pixweld read two sources at most, the slots to spare serve views made by
// tests; a join of more sources has windows for the first ones and reads
// the others into their buffers.
struct WindowSlot {
  std::atomic<bool> taken{false};
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> broken{false};
};
constexpr int kSlots = 8;
WindowSlot gSlots[kSlots];
std::atomic<bool> gHandlerInstalled{false};
std::size_t gPageBytes = 4096;

// A fault inside a live window is a file that shrank under it: zero pages
// go over the rest of that window, and the faulting access reads 0 when it
// is retried. Any other fault is not ours.
bool OnMappedFault(uintptr_t at) {
  for (WindowSlot& s : gSlots) {
    const uintptr_t begin = s.begin.load(), end = s.end.load();
    if (!s.taken.load() || at < begin || at >= end) continue;
    const uintptr_t page = at / gPageBytes * gPageBytes;
    if (!platform::MapZerosOver(page, end - page)) return false;
    s.broken.store(true);
    return true;
  }
  return false;
}

bool InstallHandler() {
  if (gHandlerInstalled.load()) return true;
  gPageBytes = platform::PageBytes();
  if (gPageBytes == 0 || !platform::CatchMappedFaults(OnMappedFault)) {
    return false;
  }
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

void FileView::Attach(const platform::File& file, uint64_t size) {
  Unmap();
  file_ = &file;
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
  platform::Unmap(base_, length_);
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
  if (refused_ || file_ == nullptr || n == 0 || n > kLongestSpan ||
      offset > size_ || n > size_ - offset) {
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
  const uint8_t* base = platform::MapForReading(*file_, start, length, whole);
  if (base == nullptr) {
    refused_ = true;
    return false;
  }
  // The old window goes only now: bytes had from it stay valid when this
  // call fails.
  Unmap();
  base_ = base;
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
