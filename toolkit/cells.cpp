// SPDX-License-Identifier: MIT
// Cell lines: the plain unpack and the pack of 1-, 2-, 4-, 8- and 24-bit
// rows.
#include "cells.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace pix {
namespace {

// Cells of every byte value of a 1-bit row, leftmost pixel (the most
// significant bit) first. Unpacking a byte is then one 32-byte copy instead
// of eight shift-and-mask steps.
constexpr std::array<std::array<Cell, 8>, 256> kOneBitCells = [] {
  std::array<std::array<Cell, 8>, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned t = 0; t < 8; ++t) table[v][t] = (v >> (7 - t)) & 1u;
  }
  return table;
}();

// Cells of every byte value of a 2-bit row, highest pair of bits first.
constexpr std::array<std::array<Cell, 4>, 256> kTwoBitCells = [] {
  std::array<std::array<Cell, 4>, 256> table{};
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned t = 0; t < 4; ++t) table[v][t] = (v >> (6 - 2 * t)) & 3u;
  }
  return table;
}();

// Cells of every byte value of a 4-bit row, high nibble first, for the same
// reason: one 8-byte copy per byte.
constexpr std::array<std::array<Cell, 2>, 256> kFourBitCells = [] {
  std::array<std::array<Cell, 2>, 256> table{};
  for (unsigned v = 0; v < 256; ++v) table[v] = {v >> 4, v & 15u};
  return table;
}();

// The spare top byte of a 24-bit cell, which the unpack keeps, and the
// three bytes that hold the pixel.
constexpr Cell kSpareByte = 0xFF000000u;
constexpr Cell kPixelBytes = 0x00FFFFFFu;

// The 24-bit pixel at `p`, blue lowest.
inline Cell LoadPixel(const uint8_t* p) {
  return Cell{p[0]} | Cell{p[1]} << 8 | Cell{p[2]} << 16;
}

// Results are built in whole blocks in a local array and then copied out:
// the local array cannot alias the caller's row or cells, so the compiler
// vectorizes the fixed-length inner loop without runtime overlap checks.
constexpr std::size_t kBlock = 256;

// Sets element k of `out` to value(k) for every k below `count` (cells of a
// cell line or bytes of a row). Elements are stored a block at a time, so
// value(k) must not read `out`.
template <typename T, typename ValueAt>
void WriteBlocks(T* out, std::size_t count, ValueAt value) {
  std::size_t k = 0;
  for (; k + kBlock <= count; k += kBlock) {
    T block[kBlock];
    for (std::size_t i = 0; i < kBlock; ++i) block[i] = value(k + i);
    std::memcpy(out + k, block, sizeof block);
  }
  for (; k < count; ++k) out[k] = value(k);
}

}  // namespace

// Walks the row's bytes in order; the cell of every pixel position that
// the bytes hold is written, the spare byte of a 24-bit cell and every cell
// after those positions are not.
void UnpackRow(uint32_t width, BitCount bits, const uint8_t* row, Cell* first) {
  const std::size_t bytes = LineBytes(width, bits);
  switch (bits) {
    case BitCount::One:
      for (std::size_t j = 0; j < bytes; ++j) {
        std::memcpy(first + 8 * j, kOneBitCells[row[j]].data(),
                    8 * sizeof(Cell));
      }
      break;
    case BitCount::Two:
      for (std::size_t j = 0; j < bytes; ++j) {
        std::memcpy(first + 4 * j, kTwoBitCells[row[j]].data(),
                    4 * sizeof(Cell));
      }
      break;
    case BitCount::Four:
      for (std::size_t j = 0; j < bytes; ++j) {
        std::memcpy(first + 2 * j, kFourBitCells[row[j]].data(),
                    2 * sizeof(Cell));
      }
      break;
    case BitCount::Eight:
      WriteBlocks(first, bytes, [row](std::size_t j) { return Cell{row[j]}; });
      break;
    case BitCount::TwentyFour: {
      const std::size_t pixels = bytes / 3;
      std::size_t k = 0;
      // Four pixels fill exactly three 32-bit words: three word loads and
      // a few shifts replace twelve byte loads. The pixel is built as a
      // number, so blue lands in bits 0..7 whatever the host order, and
      // the spare byte that the pixel does not own is masked back in.
      for (; k + 4 <= pixels; k += 4) {
        const uint8_t* p = row + 3 * k;
        const uint32_t w0 = Load32(p);
        const uint32_t w1 = Load32(p + 4);
        const uint32_t w2 = Load32(p + 8);
        const Cell pixel[4] = {w0 & kPixelBytes, w0 >> 24 | (w1 & 0xFFFFu) << 8,
                               w1 >> 16 | (w2 & 0xFFu) << 16, w2 >> 8};
        for (std::size_t i = 0; i < 4; ++i) {
          first[k + i] = (first[k + i] & kSpareByte) | pixel[i];
        }
      }
      for (; k < pixels; ++k) {
        first[k] = (first[k] & kSpareByte) | LoadPixel(row + 3 * k);
      }
      break;
    }
    case BitCount::Sixteen:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      // Pixel words have no cell lines.
      break;
  }
}

// Writes exactly the row's LineBytes bytes; reads the cell of every pixel
// position those bytes hold from `first` on, including the trailing cells
// of a 1- or 4-bit row.
void PackRow(uint32_t width, BitCount bits, const Cell* first, uint8_t* row) {
  const std::size_t bytes = LineBytes(width, bits);
  switch (bits) {
    case BitCount::One:
      WriteBlocks(row, bytes, [first](std::size_t j) {
        const Cell* c = first + 8 * j;
        // Bit 0 of each cell shifted to its place and OR-ed: a whole byte
        // without a branch per pixel, and the higher cell bits drop out.
        return static_cast<uint8_t>((c[0] & 1u) << 7 | (c[1] & 1u) << 6 |
                                    (c[2] & 1u) << 5 | (c[3] & 1u) << 4 |
                                    (c[4] & 1u) << 3 | (c[5] & 1u) << 2 |
                                    (c[6] & 1u) << 1 | (c[7] & 1u));
      });
      break;
    case BitCount::Two:
      WriteBlocks(row, bytes, [first](std::size_t j) {
        const Cell* c = first + 4 * j;
        // Bits 0 and 1 of each cell at their place, as for 1 bit.
        return static_cast<uint8_t>((c[0] & 3u) << 6 | (c[1] & 3u) << 4 |
                                    (c[2] & 3u) << 2 | (c[3] & 3u));
      });
      break;
    case BitCount::Four:
      WriteBlocks(row, bytes, [first](std::size_t j) {
        const Cell* c = first + 2 * j;
        // The narrowing drops what the shift moves past the high nibble;
        // the mask keeps the right pixel's higher bits out of it.
        return static_cast<uint8_t>(c[0] << 4 | (c[1] & 15u));
      });
      break;
    case BitCount::Eight:
      // The narrowing keeps byte 0 of the cell.
      WriteBlocks(row, bytes, [first](std::size_t j) {
        return static_cast<uint8_t>(first[j]);
      });
      break;
    case BitCount::TwentyFour: {
      const std::size_t pixels = bytes / 3;
      std::size_t k = 0;
      if constexpr (std::endian::native == std::endian::little) {
        // Eight pixels fill exactly three 64-bit words, and on this host a
        // word's low byte comes first in memory: three word stores replace
        // twenty-four byte stores. Byte 3 of each cell is masked off.
        for (; k + 8 <= pixels; k += 8) {
          uint64_t c[8];
          for (std::size_t i = 0; i < 8; ++i) c[i] = first[k + i] & kPixelBytes;
          const uint64_t words[3] = {
              c[0] | c[1] << 24 | c[2] << 48,
              c[2] >> 16 | c[3] << 8 | c[4] << 32 | c[5] << 56,
              c[5] >> 8 | c[6] << 16 | c[7] << 40};
          std::memcpy(row + 3 * k, words, sizeof words);
        }
      }
      for (; k < pixels; ++k) {
        uint8_t* p = row + 3 * k;
        const Cell c = first[k];
        p[0] = static_cast<uint8_t>(c);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c >> 16);
      }
      break;
    }
    case BitCount::Sixteen:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      // Pixel words have no cell lines.
      break;
  }
}

}  // namespace pix
