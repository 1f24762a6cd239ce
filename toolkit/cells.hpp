// SPDX-License-Identifier: MIT
// Cell lines: a pixel row unpacked into one 32-bit cell per pixel position.
//
// A paletted cell holds its palette index as a whole number; a 24-bit cell
// holds blue, green and red in its bytes 0 to 2 (bits 0..23), and byte 3 is
// no part of the pixel: the unpack leaves it alone and the pack ignores it.
// Both operations walk the packed row byte by byte, so they touch every
// pixel position that the row's bytes can hold, including the
// positions beyond the width in the last byte of a 1-, 2- or 4-bit row.
#pragma once

#include <cstdint>

#include "bmp.hpp"

namespace pix {

using Cell = uint32_t;

// Unpacks the LineBytes(width, bits) bytes at `row` into the cells from
// `first` on. In a 1-bit row the most significant bit is the
// leftmost pixel; in a 2-bit row the two highest bits are, in a 4-bit row
// the high nibble. Cells beyond the pixel positions of the row's bytes
// keep their content. 16-, 32- and 64-bit rows, which have no cell lines,
// touch nothing.
void UnpackRow(uint32_t width, BitCount bits, const uint8_t* row, Cell* first);

// Packs the cells from `first` on into the LineBytes(width, bits) bytes at
// `row`, keeping only the bits that fit a pixel.
// The bytes after them are left alone. 16-, 32- and 64-bit rows touch
// nothing.
void PackRow(uint32_t width, BitCount bits, const Cell* first, uint8_t* row);

}  // namespace pix
