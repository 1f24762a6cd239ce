// SPDX-License-Identifier: MIT
// Run-length encoded pixels (4 and 8 bits), decoded a row at a time from
// the bottom row up into the rows an uncompressed source would hold.
//
// The data is read as codes of byte pairs. A cursor (x, y) starts at the
// left of the bottom row:
//   n > 0, b     a run of n pixels: 8 bits n pixels of index b, 4 bits n
//                pixels alternating the high and the low nibble of b;
//   0, 0         end of row: x = 0, y = y + 1;
//   0, 1         end of bitmap: the picture is complete;
//   0, 2, dx, dy delta: x = x + dx, y = y + dy;
//   0, n >= 3    n literal pixels: 8 bits n bytes, 4 bits ceil(n / 2) bytes
//                of nibbles, high first; then a pad byte when the count of
//                bytes is odd.
// A pixel is stored only where x < width and y < height, but the cursor
// always advances, so a code never continues on the next row. Every pixel
// that no code stores is index 0. The picture is complete at an end of
// bitmap, when an end of row or a delta takes y to the height or beyond, or
// once the top row's last pixel is stored; nothing after that is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_file.hpp"
#include "bmp.hpp"
#include "frame.hpp"

namespace pix {

class RleDecoder {
 public:
  // Starts on the data from `offset` to the end of `file` of a picture of
  // `width` x `height` pixels of `bits` (4 or 8), reading it through
  // `buffer` (`capacity` bytes, at least 260).
  void Start(const BitmapFile& file, uint64_t offset, uint32_t width,
             uint32_t height, BitCount bits, uint8_t* buffer,
             std::size_t capacity);

  // Decodes the next row up into `row` (its LineBytes bytes, every one
  // written: pixels no code stores and the bits beyond the width are 0), or
  // passes over it when `row` is null. `ended` is the error to give when
  // the data ends inside a code or before the picture is complete.
  Err NextRow(uint8_t* row, Err ended);

  // A place to decode on from: `rows` rows done, the next code at file
  // offset `offset`, the cursor at (x, y).
  struct Resume {
    uint64_t rows = 0;
    uint64_t offset = 0;
    uint64_t x = 0;
    uint64_t y = 0;
  };

  // Reads the codes on to the end of the picture without storing a pixel:
  // Err::Ok when the data holds the whole picture, else `ended`. On the
  // way it notes in `marks` (room for `room`) the place where rows
  // `every`, 2 * `every`, ... begin, as long as the picture goes on there;
  // `marked` tells how many it noted.
  Err Verify(Err ended, Resume* marks = nullptr, std::size_t room = 0,
             uint64_t every = 0, std::size_t* marked = nullptr);

  // Goes on from `place`, which a Verify of the same data noted, as if the
  // rows before it had just been decoded (call Start first).
  void ResumeAt(const Resume& place);

  // Rows decoded or passed over since Start.
  uint64_t rowsDone() const { return rowsDone_; }

 private:
  // Moves the cursor over the codes of the rows below `untilRow`, storing
  // their pixels into `row` when kStore (else storing nothing), until the
  // cursor reaches that row or the picture is complete.
  template <unsigned kBits, bool kStore>
  Err Decode(uint8_t* row, uint64_t untilRow, Err ended);
  // Decode for the decoder's bit count; `ended` for a count that has no
  // run-length form.
  template <bool kStore>
  Err DecodeAs(uint8_t* row, uint64_t untilRow, Err ended);
  // Moves the bytes from `next` to end_ to the front of the buffer and
  // reads on behind them as many as fit and the file still holds (a failed
  // read adds none; with nothing left to read nothing moves). Returns where
  // those bytes begin now.
  const uint8_t* Refill(const uint8_t* next);

  const BitmapFile* file_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  BitCount bits_ = BitCount::Eight;
  uint32_t lineBytes_ = 0;
  uint8_t* buffer_ = nullptr;
  std::size_t capacity_ = 0;
  uint64_t bufferPos_ = 0;  // file offset of buffer_[0]
  // The bytes read and not yet taken: next_ is the next one, end_ is just
  // past the last one.
  const uint8_t* next_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t x_ = 0;
  uint64_t y_ = 0;
  uint64_t rowsDone_ = 0;
  bool complete_ = false;
};

}  // namespace pix
