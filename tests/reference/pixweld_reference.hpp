// SPDX-License-Identifier: MIT
// pixweld's rows in their plain, per-pixel form, which only the tests run:
// the row builder of the tool is compared with it byte for byte.
//
// Each source row is unpacked into one cell line at its place, a cell per
// pixel place, and the cell line is packed into the destination row. The
// cell line lives as long as the builder: cells that no row writes keep
// what they held, zero at first, and the pack puts them into the pixel
// places past the width in the last byte of a 1- or 4-bit row.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "bmp.hpp"
#include "cells.hpp"

namespace pixref::weld {

// One source as the cell line sees it.
struct PlainSource {
  uint32_t width = 0;
  uint16_t bits = 0;
  // The merged index of each palette entry's color (unused without a
  // palette).
  const uint16_t* mergedIndex = nullptr;
  // The cell of its first pixel: 0 when stacked or for the left source,
  // else the left source's width.
  uint32_t firstCell = 0;
  // The masks of a 16- or 32-bit source (its format's).
  pix::ChannelMasks masks;
};

// The color value (blue in bits 0-7, alpha in 24-31) of the pixel word `w`
// whose channels `masks` gives: each channel's value v of n bits becomes
// the nearest 8-bit value, v * 255 / (2^n - 1) rounded half up, by a plain
// division; a zero mask gives 0, a missing alpha 255.
uint32_t LiteralColor(uint32_t w, const pix::ChannelMasks& masks);

// Unpacks the LineBytes(s.width, s.bits) bytes at `row` of source `s` into
// the cells from `first` on, byte by byte as the toolkit's UnpackRow does
// for paletted and 24-bit rows, a pixel word at a time for 16 and 32 bits.
// A paletted pixel's cell receives mergedIndex[index]; in a 24- or 32-bit
// destination (`dest`) that cell then becomes the blue, green and red of
// merged[mergedIndex[index]], byte 3 zero in 24 bits, 255 in 32. A 24-bit
// pixel fills bytes 0 to 2 of its cell, leaving byte 3 alone in a 24-bit
// destination and setting it to 255 in a 32-bit one. A pixel word of the
// destination's own bit count and masks is its cell as it is; any other
// becomes its LiteralColor.
void UnpackMergedRow(const PlainSource& s, const uint8_t* row, pix::Cell* first,
                     const pix::PixelFormat& dest, const uint32_t* merged);

// The union of two palettes in its plain form, for any number of colors:
// the distinct color values of both in ascending order, then zeros, and
// the merged index of every entry of each, the highest one whose color
// matches it (pix::ColorMatch).
struct PlainUnion {
  std::array<uint32_t, 512> merged{};
  uint32_t count = 0;
  std::array<std::array<uint16_t, 256>, 2> index{};
};

// The plain union of the palettes `first` and `second` (256 entries each
// at most).
PlainUnion UnionOfTwo(std::span<const uint32_t> first,
                      std::span<const uint32_t> second);

// The destination rows of an attach of `width` pixels in `dest`, as the
// cell line defines them. `merged` is the merged palette; it and the
// sources' maps must outlive the builder.
class PlainRowBuilder {
 public:
  PlainRowBuilder(const PlainSource& first, const PlainSource& second,
                  const uint32_t* merged, uint32_t width,
                  const pix::PixelFormat& dest);

  // Unpacks the next row of source `source` (0 or 1), its LineBytes bytes
  // at `row`, into the cell line from the source's first cell on.
  void Put(unsigned source, const uint8_t* row);

  // Packs the cell line into the destination row (16- and 32-bit cells as
  // little-endian words, the others as the toolkit's PackRow does) and
  // zeroes its pad: stride() bytes, valid until the next Finish.
  const uint8_t* Finish();

  uint32_t stride() const { return stride_; }

 private:
  PlainSource sources_[2];
  const uint32_t* merged_;
  uint32_t width_;
  pix::PixelFormat dest_;
  uint32_t stride_;
  std::vector<pix::Cell> cells_;
  std::vector<uint8_t> row_;
};

}  // namespace pixref::weld
