// SPDX-License-Identifier: MIT
// Palette entries as the tests write and check them: an entry from and to
// its four file bytes, and its color value.
#pragma once

#include <cstdint>

#include "bmp.hpp"

namespace pixtest {

// A palette entry from and to its four file bytes (blue, green, red,
// reserved).
inline pix::RGBQUAD DecodeQuad(const uint8_t* p) {
  return pix::RGBQUAD{p[0], p[1], p[2], p[3]};
}
inline void EncodeQuad(const pix::RGBQUAD& q, uint8_t* p) {
  p[0] = q.rgbBlue;
  p[1] = q.rgbGreen;
  p[2] = q.rgbRed;
  p[3] = q.rgbReserved;
}

// A palette entry as one color value: the four file bytes read as an
// unsigned little-endian number, rgbBlue lowest, rgbReserved highest.
inline uint32_t ColorValue(const pix::RGBQUAD& q) {
  return uint32_t{q.rgbBlue} | uint32_t{q.rgbGreen} << 8 |
         uint32_t{q.rgbRed} << 16 | uint32_t{q.rgbReserved} << 24;
}

}  // namespace pixtest
