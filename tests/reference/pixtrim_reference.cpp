// SPDX-License-Identifier: MIT
#include "pixtrim_reference.hpp"

#include "bits.hpp"
#include "bmp.hpp"
#include "cell_slots.hpp"
#include "cells.hpp"

namespace pixref {

std::vector<uint8_t> CutRowByCells(const uint8_t* srcRow, uint32_t width,
                                   uint16_t bitCount, uint32_t firstColumn,
                                   uint32_t cutWidth) {
  const pix::BitCount bits = pixtest::Bits(bitCount);
  // Packing the cut touches up to a byte's worth of cells past its width,
  // which may lie past the source's last unpacked cell: those stay zero.
  std::vector<pix::Cell> cells(pix::CellSlots(width, bits) + 8, 0);
  pix::UnpackRow(width, bits, srcRow, cells.data());
  std::vector<uint8_t> cut(pix::LineBytes(cutWidth, bits));
  pix::PackRow(cutWidth, bits, cells.data() + firstColumn, cut.data());
  return cut;
}

}  // namespace pixref
