// SPDX-License-Identifier: MIT
#include "fourth_bytes.hpp"

#include <cstddef>

namespace pix {

// Compares fourth bytes with that of the first pixel read and stops after the first row that
// differs; a first value other than 0 or 255 settles the answer without comparing.
Err ReadFourthBytes(RowReader& rows, bool& held) {
  held = false;
  const SourceGeometry& g = rows.geometry();
  if (g.width() == 0 || g.height() == 0) return Err::Ok;
  rows.SeekRow(0, g.height());
  uint32_t first = 0;
  for (uint32_t r = 0; r < g.height(); ++r) {
    const uint8_t* row = nullptr;
    if (const Err err = rows.NextRow(row); err != Err::Ok) return err;
    if (r == 0) {
      first = row[3];
      if (!EmptyFourthByte(first)) {
        held = true;
        return Err::Ok;
      }
    }
    // The differences are gathered without a branch per pixel.
    uint32_t differ = 0;
    for (uint32_t x = 0; x < g.width(); ++x) {
      // With first at 255, a byte of 254 XORs to 1, and the OR keeps that bit to the row's end.
      differ |= row[4 * std::size_t{x} + 3] ^ first;
    }
    if (differ != 0) {
      held = true;
      return Err::Ok;
    }
  }
  return Err::Ok;
}

}  // namespace pix
