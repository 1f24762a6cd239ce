// Plain, per-pixel forms of pixslim's row work: each unpacks its row into a
// cell line (one cell per pixel position) and works cell by cell, so the
// tests can compare pixslim's row routines with them byte for byte.
#pragma once

#include <cstdint>
#include <vector>

namespace pix::slim::reference {

// The first pixel from x on (x from 1 to `width`) of the 24-bit row `row`
// whose blue, green or red byte differs from the pixel before it; `width`
// when there is none.
uint32_t RunEnd(const uint8_t* row, uint32_t x, uint32_t width);

// The marks of the palette indices that the LineBytes(width, bits) bytes at
// `row` hold, every pixel position of those bytes counted: entry i is true
// when index i occurs (ColorCount(bits) entries).
std::vector<bool> MarkIndices(uint16_t bits, uint32_t width,
                              const uint8_t* row);

// Adds the colors of the `width` pixels of the 24-bit row `row` that
// `census` lacks, in pixel order, until it holds 257.
void AddColors(std::vector<uint32_t>& census, const uint8_t* row,
               uint32_t width);

// The LineBytes(width, destBits) bytes of the destination row of the
// source row `row` (`srcBits` per pixel): every pixel position of the
// source row's bytes takes its index's entry of `indexMap`, positions
// beyond them 0, packed at `destBits`.
std::vector<uint8_t> ConvertIndexRow(const uint16_t* indexMap, uint16_t srcBits,
                                     uint16_t destBits, uint32_t width,
                                     const uint8_t* row);

// The LineBytes(width, destBits) bytes of the destination row of the 24-bit
// row `row`: each pixel takes the position of the first of the `n` entries
// of `palette` whose color matches its own, or else 0, packed at
// `destBits`; positions beyond the width 0. `matched` tells whether every
// pixel found its color.
std::vector<uint8_t> ConvertColorRow(const uint32_t* palette, uint32_t n,
                                     uint16_t destBits, uint32_t width,
                                     const uint8_t* row, bool& matched);

}  // namespace pix::slim::reference
