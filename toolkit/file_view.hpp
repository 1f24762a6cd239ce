// SPDX-License-Identifier: MIT
// Windows of a source file mapped into memory, for the row reader; a file
// that shrinks under a window leaves zeros and marks the view broken.
// docs/row-reader.md tells why and how.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.hpp"

namespace pix {

class FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Views the open `file`, of `size` bytes when it was opened; `file` stays
  // open while it is viewed.
  void Attach(const platform::File& file, uint64_t size);

  // Points `bytes` at the `n` bytes at `offset`, valid until the next call
  // that returns true, or the end of the view. A new window reaches forward
  // from them, or back from them where the bytes are read `backwards` (rows
  // stored top row first, read bottom row first). A window read `whole` has all
  // its pages entered at once (and Prefetch then reaches them); else only the
  // pages touched are, a few at a time. False when they cannot be mapped:
  // bytes past the size at the open, a part too long for a window, a file
  // system that maps nothing, no memory, no handler slot left; the caller
  // reads them then.
  bool Span(uint64_t offset, std::size_t n, const uint8_t*& bytes,
            bool backwards, bool whole);

  // Asks the processor to fetch the bytes at `offset` to `offset + n` of
  // the live window into its caches (those outside it are passed over):
  // the pages of a window lie apart in memory, and a row's loads meet them
  // one at a time otherwise.
  void Prefetch(uint64_t offset, std::size_t n) const;

  // True once a mapped byte was found missing from the file.
  bool broken() const;

 private:
  void Unmap();

  const platform::File* file_ = nullptr;
  uint64_t size_ = 0;
  // The live window: file bytes [start_, start_ + length_) at base_.
  const uint8_t* base_ = nullptr;
  uint64_t start_ = 0;
  std::size_t length_ = 0;
  // The handler's record of the window, -1 when it has none.
  int slot_ = -1;
  // Set once mapping failed: the file is then read, not mapped.
  bool refused_ = false;
};

}  // namespace pix
