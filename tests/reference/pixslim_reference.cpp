// SPDX-License-Identifier: MIT
#include "pixslim_reference.hpp"

#include <algorithm>

#include "bits.hpp"
#include "bmp.hpp"
#include "bytes.hpp"
#include "cell_slots.hpp"
#include "cells.hpp"
#include "colors.hpp"

namespace pix::slim::reference {

namespace {

using pixtest::Bits;

// A cell line for a row of `width` pixels of any of the given bit counts,
// every cell 0.
std::vector<Cell> CellLine(uint32_t width, uint16_t bits1, uint16_t bits2) {
  // One line serves an unpack at one bit count and a pack at another, so the larger need sets its
  // size; positions that nothing writes stay 0 and are packed as 0.
  return std::vector<Cell>(
      std::max(CellSlots(width, Bits(bits1)), CellSlots(width, Bits(bits2))) +
          1,
      0);
}

// `cells` packed into a destination row of `destBits`.
std::vector<uint8_t> Pack(uint32_t width, uint16_t destBits,
                          const std::vector<Cell>& cells) {
  std::vector<uint8_t> out(LineBytes(width, Bits(destBits)));
  PackRow(width, Bits(destBits), cells.data(), out.data());
  return out;
}

// The pixel word of pixel x of a row of `bits` (16 or 32).
uint32_t WordAt(const uint8_t* row, uint32_t x, BitCount bits) {
  return bits == BitCount::Sixteen ? Load16(row + 2 * x) : Load32(row + 4 * x);
}

// The bits of a pixel of `format` outside every mask.
uint32_t OutsideBits(const PixelFormat& format) {
  const ChannelMasks& m = format.masks;
  const uint32_t pixel =
      format.bits == BitCount::ThirtyTwo ? 0xFFFFFFFFu : 0xFFFFu;
  // With 5-5-5 masks (0x7C00, 0x03E0, 0x001F) and no alpha this leaves 0x8000. The 16-bit limit
  // keeps the upper half clear, since a word from Load16 has nothing there to compare.
  return pixel & ~(m.red | m.green | m.blue | m.alpha);
}

// True when `word` keeps what `tally` has seen: alpha all set, the bits
// outside the masks those of the first pixel; 32 bits without bit fields
// also need that fourth byte to be 0 or 255.
bool Convertible(const PixelFormat& format, const WordTally& tally,
                 uint32_t word) {
  const uint32_t alpha = format.masks.alpha;
  const bool plain32 = format.bits == BitCount::ThirtyTwo && !format.bitFields;
  const uint32_t fourth = tally.outside >> 24;
  return (word & alpha) == alpha &&
         (word & OutsideBits(format)) == tally.outside &&
         (!plain32 || fourth == 0 || fourth == 255);
}

}  // namespace

uint32_t WordColor(const ChannelMasks& masks, uint32_t word) {
  auto channel = [word](uint32_t mask) -> uint32_t {
    if (mask == 0) return 0;
    uint32_t shift = 0;
    while ((mask >> shift & 1) == 0) ++shift;
    const uint32_t top = mask >> shift;
    const uint32_t v = (word & mask) >> shift;
    // Adding half of top rounds to the nearest value: a 5-bit 16 gives (4080 + 15) / 31 = 132, and
    // a full 31 gives 255. top is the channel's largest value only when the mask's bits are
    // contiguous.
    return (v * 255 + top / 2) / top;
  };
  return channel(masks.red) << 16 | channel(masks.green) << 8 |
         channel(masks.blue);
}

void AddWords(WordTally& tally, const PixelFormat& format, const uint8_t* row,
              uint32_t width) {
  const ChannelMasks& m = format.masks;
  for (uint32_t x = 0; x < width && tally.convertible; ++x) {
    // 257 keys are one more than an 8-bit palette can hold, so a 16-bit walk can end. A 32-bit
    // walk goes on with its keys frozen, because a later pixel can still fail the alpha and
    // outside checks.
    if (format.bits == BitCount::Sixteen && tally.keys.size() == 257) return;
    const uint32_t word = WordAt(row, x, format.bits);
    if (!tally.started) {
      // Set before the first check, so the first pixel is compared with itself here and can fail
      // only by its alpha or its fourth byte.
      tally.outside = word & OutsideBits(format);
      tally.started = true;
    }
    if (!Convertible(format, tally, word)) {
      tally.convertible = false;
      return;
    }
    // Keys are raw channel bits, not colors, so two keys may share a color: the 10-bit values 0
    // and 1 both scale to 0.
    const uint32_t key = word & (m.red | m.green | m.blue);
    if (tally.keys.size() < 257 &&
        std::find(tally.keys.begin(), tally.keys.end(), key) ==
            tally.keys.end()) {
      tally.keys.push_back(key);
    }
  }
}

std::vector<uint8_t> ConvertWordRow(const PixelFormat& format,
                                    const WordTally& tally,
                                    const uint32_t* palette, uint32_t n,
                                    uint16_t destBits, uint32_t width,
                                    const uint8_t* row, bool& matched) {
  std::vector<Cell> cells = CellLine(width, destBits, destBits);
  matched = true;
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t word = WordAt(row, x, format.bits);
    const uint32_t color = WordColor(format.masks, word);
    // The comparison takes all 32 bits and color has a zero top byte, so an entry with anything in
    // byte 3 is not found.
    const uint32_t* at = std::find(palette, palette + n, color);
    const bool found = Convertible(format, tally, word) && at != palette + n;
    matched = matched && found;
    // A failed pixel is stored as 0 and the walk goes on, so the returned row has its full length
    // even when matched is false.
    cells[x] = found ? static_cast<Cell>(at - palette) : 0;
  }
  return Pack(width, destBits, cells);
}

std::vector<uint8_t> ExpandWordRow(const PixelFormat& format,
                                   const WordTally& tally, uint32_t width,
                                   const uint8_t* row, bool& matched) {
  std::vector<uint8_t> out;
  matched = true;
  for (uint32_t x = 0; x < width; ++x) {
    const uint32_t word = WordAt(row, x, format.bits);
    matched = matched && Convertible(format, tally, word);
    const uint32_t color = WordColor(format.masks, word);
    for (int k = 0; k < 3; ++k)
      out.push_back(static_cast<uint8_t>(color >> 8 * k));
  }
  return out;
}

// Comparing direct neighbours is enough, as a run is a chain of equal pixels; x must be at least 1
// because pixel x - 1 is read.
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
  UnpackRow(width, Bits(bits), row, cells.data());
  std::vector<bool> marked(ColorCount(Bits(bits)), false);
  // Spare positions in the last byte count too: a 4-bit row of one pixel with the byte 0x2F marks
  // 2 and 15. ConvertIndexRow looks those positions up as well, so their indices need entries in
  // its map.
  for (uint64_t p = 0; p < CellSlots(width, Bits(bits)); ++p) {
    marked[cells[p]] = true;
  }
  return marked;
}

void AddColors(std::vector<uint32_t>& census, const uint8_t* row,
               uint32_t width) {
  std::vector<Cell> cells = CellLine(width, 24, 24);
  UnpackRow(width, BitCount::TwentyFour, row, cells.data());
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
  UnpackRow(width, Bits(srcBits), row, cells.data());
  // The bound is the source's positions, not the destination's: from 8 bits to 1 at width 3, cells
  // 3 to 7 are not mapped and go into the last byte as 0.
  for (uint64_t p = 0; p < CellSlots(width, Bits(srcBits)); ++p) {
    cells[p] = indexMap[cells[p]];
  }
  return Pack(width, destBits, cells);
}

std::vector<uint8_t> ConvertColorRow(const uint32_t* palette, uint32_t n,
                                     uint16_t destBits, uint32_t width,
                                     const uint8_t* row, bool& matched) {
  std::vector<Cell> cells = CellLine(width, 24, destBits);
  UnpackRow(width, BitCount::TwentyFour, row, cells.data());
  matched = true;
  for (uint32_t x = 0; x < width; ++x) {
    // Cell x holds the pixel's color until this search is done; only then does the entry's
    // position replace it, so one line serves both uses.
    const uint32_t* match = std::find_if(
        palette, palette + n,
        [&](uint32_t entry) { return ColorMatch(entry, cells[x]); });
    matched = matched && match != palette + n;
    cells[x] = match != palette + n ? static_cast<Cell>(match - palette) : 0;
  }
  return Pack(width, destBits, cells);
}

}  // namespace pix::slim::reference
