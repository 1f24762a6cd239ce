// SPDX-License-Identifier: MIT
// Color tables: the order of color values, index maps and bit counts.
#include "colors.hpp"

#include <cstring>

namespace pix {

// Reads the values through memcpy, so a qsort element need not be aligned.
int CompareColorValues(const void* first, const void* second) {
  uint32_t a = 0;
  uint32_t b = 0;
  std::memcpy(&a, first, sizeof a);
  std::memcpy(&b, second, sizeof b);
  return (a > b) - (a < b);
}

// The destination is scanned from its top down and the scan stops at the
// first match, which is the highest matching index. Indices are stored as
// 16-bit values; destination palettes hold at most 512 entries.
void MapToPalette(const uint32_t* dest, uint32_t n, const uint32_t* src,
                  uint32_t srcCount, uint16_t* map) {
  for (uint32_t s = 0; s < srcCount; ++s) {
    for (uint32_t d = n; d-- > 0;) {
      if (ColorMatch(dest[d], src[s])) {
        map[s] = static_cast<uint16_t>(d);
        break;
      }
    }
  }
}

BitCount DepthForColors(uint32_t n) {
  if (n == 0) return BitCount::TwentyFour;
  if (n <= 2) return BitCount::One;
  if (n <= 16) return BitCount::Four;
  if (n <= 256) return BitCount::Eight;
  return BitCount::TwentyFour;
}

}  // namespace pix
