// SPDX-License-Identifier: MIT
// A byte buffer whose allocation is an explicit step that may fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "errors.hpp"

namespace pix {

// The bytes start on a page boundary: the kernel copies between the page
// cache and a buffer fastest when both are aligned alike.
class Buffer {
 public:
  static constexpr std::size_t kAlignment = 4096;

  // Makes the buffer hold at least `n` bytes; the bytes it held are lost.
  // Err::NoMemory when they cannot be had (the buffer is then empty). The
  // bytes are not cleared: pages that are never written stay out of the
  // resident memory.
  Err Reserve(std::size_t n) {
    if (n <= size_ && bytes_) return Err::Ok;
    bytes_.reset();
    data_ = nullptr;
    size_ = 0;
    if (n > SIZE_MAX - kAlignment) return Err::NoMemory;
    try {
      // Never of size 0, so that data() is never null; one page more, to
      // start on the first page boundary inside.
      bytes_ = std::make_unique_for_overwrite<uint8_t[]>(n + kAlignment);
    } catch (const std::bad_alloc&) {
      return Err::NoMemory;
    }
    const auto at = reinterpret_cast<uintptr_t>(bytes_.get());
    data_ = bytes_.get() + (kAlignment - at % kAlignment) % kAlignment;
    size_ = n;
    return Err::Ok;
  }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace pix
