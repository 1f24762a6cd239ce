#include "pixslim_reference.hpp"

#include <algorithm>

#include "bmp.hpp"
#include "cells.hpp"
#include "colors.hpp"

namespace pix::slim::reference {

namespace {

// A cell line for a row of `width` pixels of any of the given bit counts,
// every cell 0.
std::vector<Cell> CellLine(uint32_t width, uint16_t bits1, uint16_t bits2) {
  return std::vector<Cell>(
      std::max(CellSlots(width, bits1), CellSlots(width, bits2)) + 1, 0);
}

// `cells` packed into a destination row of `destBits`.
std::vector<uint8_t> Pack(uint32_t width, uint16_t destBits,
                          const std::vector<Cell>& cells) {
  std::vector<uint8_t> out(LineBytes(width, destBits));
  PackRow(width, destBits, cells.data(), out.data());
  return out;
}

}  // namespace

uint32_t RunEnd(const uint8_t* row, uint32_t x, uint32_t width) {
  for (; x < width; ++x) {
    for (int k = 0; k < 3; ++k) {
      if (row[3 * x + k] != row[3 * (x - 1) + k]) return x;
    }
  }
  return width;
}

std::vector<bool> MarkIndices(uint16_t bits, uint32_t width,
                              const uint8_t* row) {
  std::vector<Cell> cells = CellLine(width, bits, bits);
  UnpackRow(width, bits, row, cells.data());
  std::vector<bool> marked(ColorCount(bits), false);
  for (uint64_t p = 0; p < CellSlots(width, bits); ++p) {
    marked[cells[p]] = true;
  }
  return marked;
}

void AddColors(std::vector<uint32_t>& census, const uint8_t* row,
               uint32_t width) {
  std::vector<Cell> cells = CellLine(width, 24, 24);
  UnpackRow(width, 24, row, cells.data());
  for (uint32_t x = 0; x < width && census.size() < 257; ++x) {
    const uint32_t color = cells[x] & kColorBytes;
    if (std::find(census.begin(), census.end(), color) == census.end()) {
      census.push_back(color);
    }
  }
}

std::vector<uint8_t> ConvertIndexRow(const uint16_t* indexMap, uint16_t srcBits,
                                     uint16_t destBits, uint32_t width,
                                     const uint8_t* row) {
  std::vector<Cell> cells = CellLine(width, srcBits, destBits);
  UnpackRow(width, srcBits, row, cells.data());
  for (uint64_t p = 0; p < CellSlots(width, srcBits); ++p) {
    cells[p] = indexMap[cells[p]];
  }
  return Pack(width, destBits, cells);
}

std::vector<uint8_t> ConvertColorRow(const uint32_t* palette, uint32_t n,
                                     uint16_t destBits, uint32_t width,
                                     const uint8_t* row, bool& matched) {
  std::vector<Cell> cells = CellLine(width, 24, destBits);
  UnpackRow(width, 24, row, cells.data());
  matched = true;
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t* match = std::find_if(
        palette, palette + n,
        [&](uint32_t entry) { return ColorMatch(entry, cells[x]); });
    matched = matched && match != palette + n;
    cells[x] = match != palette + n ? static_cast<Cell>(match - palette) : 0;
  }
  return Pack(width, destBits, cells);
}

}  // namespace pix::slim::reference
