// SPDX-License-Identifier: MIT
// The size of a cell line, as the tests make them.
#pragma once

#include <cstdint>

#include "bmp.hpp"

namespace pix {

// Cells that unpacking or packing one row of width `width` touches: the
// width rounded up to whole bytes of pixels; 0 for 16-, 32- and 64-bit rows,
// which have no cell lines.
// Equals the number of cells that UnpackRow and PackRow touch for the same
// geometry, so it is safe as the capacity of a cell line.
inline uint64_t CellSlots(uint32_t width, BitCount bits) {
  const uint64_t bytes = LineBytes(width, bits);
  switch (bits) {
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
    case BitCount::Eight:
      return PixelsPerByte(bits) * bytes;
    case BitCount::TwentyFour:
      // Whole pixels only: for every width that the tools accept this is
      // the width itself.
      return bytes / 3;
    case BitCount::Sixteen:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      return 0;
  }
  return 0;
}

}  // namespace pix
