// The palette union of two sources and pixweld's own row unpack, which
// writes merged-palette indices, or colors for a 24-bit destination.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bmp.hpp"
#include "cells.hpp"

namespace pix::weld {

// Entries of a source palette and of an index map (the most a source has).
inline constexpr std::size_t kSourceEntries = 256;
// Entries of the merged palette: two full source palettes.
inline constexpr std::size_t kMergedEntries = 512;

// The color tables of one run: both source palettes as read, the merged
// palette and the index map of each source into it.
struct WeldPalettes {
  std::array<uint32_t, kSourceEntries> bmPL_S_1{};
  std::array<uint32_t, kSourceEntries> bmPL_S_2{};
  uint16_t CRes_S_1 = 0;  // entries of bmPL_S_1 in use, 0 for 24 bits
  uint16_t CRes_S_2 = 0;
  // The distinct color values of both palettes in ascending order, then
  // zero entries.
  std::array<uint32_t, kMergedEntries> bmPL_D{};
  uint16_t merged = 0;  // entries of bmPL_D that hold merged colors
  std::array<uint16_t, kSourceEntries> P_Entry_1{};
  std::array<uint16_t, kSourceEntries> P_Entry_2{};
};

// Merges the two source palettes into bmPL_D (sorted with CompareColorValues,
// repeated whole 32-bit values dropped, the rest zeroed), sets `merged`, maps
// every source entry to its color's merged index and returns the destination
// bit count: 24 when either source is a 24-bit image, else DepthForColors of
// the merged count. CRes_S_1 and CRes_S_2 must not exceed kSourceEntries.
uint16_t PaletteMarge(WeldPalettes& pl);

// Unpacks the LineBytes(ih.biWidth, ih.biBitCount) bytes at `row` of one
// source into the cells from `first` on, byte by byte in the cell layout of
// the toolkit's plain unpack. A paletted pixel's cell receives
// P_Entry[index]; for a 24-bit destination (`destBits`) that cell then
// becomes the blue, green and red of bmPL_D[P_Entry[index]] with byte 3
// zero. A 24-bit pixel fills bytes 0 to 2 of its cell and leaves byte 3
// alone. Other bit counts touch nothing. This is the plain per-cell form;
// the row builder gets the same cells through per-byte tables.
void ExpandLineData(const uint16_t* P_Entry, const BITMAPINFOHEADER& ih,
                    const uint8_t* row, Cell* first, uint16_t destBits,
                    const uint32_t* bmPL_D);

}  // namespace pix::weld
