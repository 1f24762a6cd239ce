// SPDX-License-Identifier: MIT
// Run-length encoded pixels (4 and 8 bits), decoded a row at a time from
// the bottom row up into the rows an uncompressed source would hold. The
// codes, the cursor they move and when the picture is complete:
// docs/format-notes.md, "Run-length codes".
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_file.hpp"
#include "bmp.hpp"
#include "errors.hpp"

namespace pix {

class RleDecoder {
 public:
  // The longest code: two bytes, a literal of 255 8-bit pixels and its pad.
  // While this many bytes are buffered every code is whole, so only the
  // rare step near the buffer's end looks at a code's size before taking
  // it.
  static constexpr std::size_t kLongestCode = 2 + 255 + 1;

  // Starts on the data from `offset` to the end of `file` of a picture of
  // `width` x `height` pixels of `bits` (4 or 8), reading it through
  // `buffer` (`capacity` bytes, at least kLongestCode).
  void Start(const BitmapFile& file, uint64_t offset, uint32_t width,
             uint32_t height, BitCount bits, uint8_t* buffer,
             std::size_t capacity);

  // Decodes the next row up into `row` (its LineBytes bytes, every one
  // written: pixels no code stores and the bits beyond the width are 0), or
  // passes over it when `row` is null. `ended` is the error to give when
  // the data ends inside a code or before the picture is complete.
  Err NextRow(uint8_t* row, Err ended);

  // NextRow for bytes `from` to `from + n` of the row only (they may reach
  // into the pad): decodes them into `part`, every one written, pixels no
  // code stores and bytes past the width 0. The codes are walked over the
  // whole row; no byte outside the part is touched.
  Err NextRowPart(uint8_t* part, uint32_t from, uint32_t n, Err ended);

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
  // cursor reaches that row or the picture is complete. With kPart `row`
  // holds only the pixels from partFrom_ to partEnd_, and only those are
  // stored.
  template <unsigned kBits, bool kStore, bool kPart = false>
  Err Decode(uint8_t* row, uint64_t untilRow, Err ended);
  // True when the code at `p` lies whole in the buffer; reads on first
  // (Refill, `p` and `end` moving with the bytes) where fewer than the
  // longest code's bytes are left. False when the data ends inside it.
  template <unsigned kBits>
  bool CodeHeld(const uint8_t*& p, const uint8_t*& end);
  // Decode for the decoder's bit count; `ended` for a count that has no
  // run-length form.
  template <bool kStore, bool kPart = false>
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
  // The pixels of the part NextRowPart decodes: from partFrom_ (the first
  // pixel of a byte) to partEnd_ (at most the width).
  uint64_t partFrom_ = 0;
  uint64_t partEnd_ = 0;
};

}  // namespace pix
