// pixweld's rows in their plain, per-pixel form, which only the tests run:
// the row builder of the tool is compared with it byte for byte.
//
// Each source row is unpacked into one cell line at its place, a cell per
// pixel place, and the cell line is packed into the destination row. The
// cell line lives as long as the builder: cells that no row writes keep
// what they held, zero at first, and the pack puts them into the pixel
// places past the width in the last byte of a 1- or 4-bit row.
#pragma once

#include <cstdint>
#include <vector>

#include "cells.hpp"

namespace pixref::weld {

// Unpacks the LineBytes(width, bits) bytes at `row` of one source into the
// cells from `first` on, byte by byte as the toolkit's UnpackRow does. A
// paletted pixel's cell receives mergedIndex[index]; for a 24-bit
// destination (`destBits`) that cell then becomes the blue, green and red
// of merged[mergedIndex[index]] with byte 3 zero. A 24-bit pixel fills
// bytes 0 to 2 of its cell and leaves byte 3 alone. Other bit counts touch
// nothing.
void UnpackMergedRow(const uint16_t* mergedIndex, uint32_t width, uint16_t bits,
                     const uint8_t* row, pix::Cell* first, uint16_t destBits,
                     const uint32_t* merged);

// One source as the cell line sees it.
struct PlainSource {
  uint32_t width = 0;
  uint16_t bits = 0;
  // The merged index of each palette entry's color (unused for 24 bits).
  const uint16_t* mergedIndex = nullptr;
  // The cell of its first pixel: 0 when stacked or for the left source,
  // else the left source's width.
  uint32_t firstCell = 0;
};

// The destination rows of an attach of `width` x `bits`, as the cell line
// defines them. `merged` is the merged palette; it and the sources' maps
// must outlive the builder.
class PlainRowBuilder {
 public:
  PlainRowBuilder(const PlainSource& first, const PlainSource& second,
                  const uint32_t* merged, uint32_t width, uint16_t bits);

  // Unpacks the next row of source `source` (0 or 1), its LineBytes bytes
  // at `row`, into the cell line from the source's first cell on.
  void Put(unsigned source, const uint8_t* row);

  // Packs the cell line into the destination row and zeroes its pad:
  // stride() bytes, valid until the next Finish.
  const uint8_t* Finish();

  uint32_t stride() const { return stride_; }

 private:
  PlainSource sources_[2];
  const uint32_t* merged_;
  uint32_t width_;
  uint16_t bits_;
  uint32_t stride_;
  std::vector<pix::Cell> cells_;
  std::vector<uint8_t> row_;
};

}  // namespace pixref::weld
