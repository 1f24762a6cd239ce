// SPDX-License-Identifier: MIT
// Color tables: the order of color values, index maps and bit counts.
//
// A color value is an RGBQUAD read as an unsigned 32-bit little-endian
// number, rgbBlue lowest. Two entries match when their blue, green and red
// bytes are equal; rgbReserved plays no part in a match.
#pragma once

#include <cstdint>

#include "bmp.hpp"

namespace pix {

// Mask of the three bytes that a color match compares.
inline constexpr uint32_t kColorBytes = 0x00FFFFFF;

inline bool ColorMatch(uint32_t a, uint32_t b) {
  return ((a ^ b) & kColorBytes) == 0;
}

// Order of two color values as unsigned 32-bit numbers: -1, 0 or +1.
// Sorted with it, colors come by rgbReserved, then red, green, blue.
// Callable as a qsort comparison on 4-byte color values.
int CompareColorValues(const void* first, const void* second);

// For each source index s below `srcCount`, stores in map[s] the highest
// index d below `n` whose destination entry matches src[s]. Entries that
// match nothing keep their value.
void MapToPalette(const uint32_t* dest, uint32_t n, const uint32_t* src,
                  uint32_t srcCount, uint16_t* map);

// Bit count for n distinct colors: 24 for 0, 1 up to 2, 4 up to 16, 8 up to
// 256, 24 above.
BitCount DepthForColors(uint32_t n);

}  // namespace pix
