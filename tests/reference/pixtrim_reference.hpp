// SPDX-License-Identifier: MIT
// The plain form of pixtrim's row cut, which only the tests call: the fast
// cuts that pixtrim runs are compared with it byte for byte.
#pragma once

#include <cstdint>
#include <vector>

namespace pixref {

// The cut of one packed row as cells define it: the source row of `width`
// pixels at `bits` (1, 4, 8 or 24; its LineBytes(width, bits) bytes at
// `srcRow`) unpacked into a zeroed cell line from cell 0, then the
// `cutWidth` cells from `firstColumn` on packed into a row of their own.
// Returns that row's LineBytes(cutWidth, bits) bytes; in a 1- or 4-bit row
// its trailing bits are the unpacked cells that follow the cut. The cut
// must lie inside the source width.
std::vector<uint8_t> CutRowByCells(const uint8_t* srcRow, uint32_t width,
                                   uint16_t bits, uint32_t firstColumn,
                                   uint32_t cutWidth);

}  // namespace pixref
