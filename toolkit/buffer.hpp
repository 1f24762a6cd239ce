// SPDX-License-Identifier: MIT
// A byte buffer whose allocation is an explicit step that may fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "frame.hpp"

namespace pix {

class Buffer {
 public:
  // Makes the buffer hold at least `n` bytes; the bytes it held are lost.
  // Err::NoMemory when they cannot be had (the buffer is then empty). The
  // bytes are not cleared: pages that are never written stay out of the
  // resident memory.
  Err Reserve(std::size_t n) {
    if (n <= size_ && bytes_) return Err::Ok;
    bytes_.reset();
    size_ = 0;
    try {
      // Never of size 0, so that data() is never null.
      bytes_ = std::make_unique_for_overwrite<uint8_t[]>(n == 0 ? 1 : n);
    } catch (const std::bad_alloc&) {
      return Err::NoMemory;
    }
    size_ = n;
    return Err::Ok;
  }

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

}  // namespace pix
