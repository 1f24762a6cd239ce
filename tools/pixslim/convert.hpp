// pixslim's conversion of a source row into a destination row against the
// reduced palette.
//
// A paletted source's row goes through a table per source byte value, a
// 24-bit source's row through a lookup per color. Either writes the
// destination row's pixel bytes (LineBytes); the pad is the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "byte_map.hpp"
#include "frame.hpp"
#include "pixels.hpp"

namespace pix::slim {

// Rows of a paletted source to rows of a paletted destination of at most
// as many bits per pixel, through an index map.
class IndexRowConverter {
 public:
  // Has the memory that Build needs for equal bit counts; Err::NoMemory
  // when it cannot be had. Nothing else here allocates.
  Err Reserve();

  // Sets the converter up for sources of `srcBits` and destinations of
  // `destBits` (1, 4 or 8, at most `srcBits`) with the map `indexMap` (256
  // entries, source index to destination index; the bits above `destBits`
  // are dropped). Equal bit counts require Reserve().
  void Build(const uint16_t* indexMap, uint16_t srcBits, uint16_t destBits);

  // Writes the `destBytes` bytes of a destination row from the `srcBytes`
  // pixel bytes of a source row: every pixel position of the source bytes,
  // also those beyond the width in the last byte, becomes its index's map
  // entry, packed leftmost pixel highest; positions after the source bytes
  // become 0 (with equal bit counts the byte counts are equal). `dst` may
  // be `src` itself.
  void Convert(const uint8_t* src, uint32_t srcBytes, uint8_t* dst,
               uint32_t destBytes) const;

 private:
  // Destination bits of every source byte value: its pixels' mapped
  // indices, cut to the destination bit count, leftmost pixel highest.
  std::array<uint8_t, 256> byteBits_{};
  // Where the bit counts are equal, byteBits_ is a whole byte map, applied
  // through the pair table.
  std::unique_ptr<PairTable> pairs_;
  // Source bytes per destination byte (1, 2, 4 or 8) and the destination
  // bits that each gives.
  uint32_t ratio_ = 1;
  uint32_t bitsPerSourceByte_ = 8;
};

// Rows of a 24-bit source to rows of a paletted destination, through the
// positions of their colors in a palette.
class ColorRowConverter {
 public:
  // Sets the converter up for the `n` entries (at most 256) of `palette`:
  // a color takes the position of the first entry that matches it.
  void Build(const uint32_t* palette, uint32_t n);

  // Writes the LineBytes(width, destBits) bytes of a destination row of
  // `destBits` (1, 4 or 8) from the stored 24-bit row `row` of `width`
  // pixels: each pixel becomes the position of its color, or where the
  // palette lacks the color the color itself, cut to `destBits`, packed
  // leftmost pixel highest; the bits after the last pixel are 0. `dst` may
  // be `row` itself. Reads no byte after the row's pixels.
  void Convert(const uint8_t* row, uint32_t width, uint16_t destBits,
               uint8_t* dst) const;

 private:
  ColorPositions positions_;
};

}  // namespace pix::slim
