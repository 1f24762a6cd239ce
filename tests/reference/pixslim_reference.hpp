// SPDX-License-Identifier: MIT
// Plain, per-pixel forms of pixslim's row work: each unpacks its row into a
// cell line (one cell per pixel position) and works cell by cell, so the
// tests can compare pixslim's row routines with them byte for byte.
#pragma once

#include <cstdint>
#include <vector>

#include "bmp.hpp"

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

// The color 0xRRGGBB of the 16- or 32-bit pixel word `word` under `masks`:
// each channel's n-bit value v becomes (v * 255 + (2^n - 1) / 2) /
// (2^n - 1), a zero mask 0.
uint32_t WordColor(const ChannelMasks& masks, uint32_t word);

// What the analysis of a 16- or 32-bit source has seen, pixel by pixel.
struct WordTally {
  bool convertible = true;
  bool started = false;
  uint32_t outside = 0;  // the first pixel's bits outside the masks
  std::vector<uint32_t> keys;
};

// Walks the `width` pixels of `row` (of `format`) in order: a pixel whose
// alpha bits are not all set or whose bits outside the masks differ from
// the first pixel's ends the walk, and the tally is no longer convertible
// (as it is at once for 32 bits without bit fields whose first fourth byte
// is neither 0 nor 255);
// the channel bits of each pixel join the keys unless they are there,
// until there are 257; a 16-bit walk ends there too.
void AddWords(WordTally& tally, const PixelFormat& format, const uint8_t* row,
              uint32_t width);

// The LineBytes(width, destBits) bytes of the destination row of the row
// `row` of `format`: each pixel takes the position of its color
// (WordColor) among the `n` entries of `palette`, or 0 where none matches
// or it is not convertible as `tally` has seen the source (its alpha and
// its bits outside the masks); `matched` tells whether every pixel found
// its place.
std::vector<uint8_t> ConvertWordRow(const PixelFormat& format,
                                    const WordTally& tally,
                                    const uint32_t* palette, uint32_t n,
                                    uint16_t destBits, uint32_t width,
                                    const uint8_t* row, bool& matched);

// The 3 * width bytes of the 24-bit row of the 32-bit row `row` of
// `format` (WordColor, blue first); `matched` as for ConvertWordRow.
std::vector<uint8_t> ExpandWordRow(const PixelFormat& format,
                                   const WordTally& tally, uint32_t width,
                                   const uint8_t* row, bool& matched);

}  // namespace pix::slim::reference
