// SPDX-License-Identifier: MIT
// Unit tests of pixtrim's row cut against the plain cut through cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bits.hpp"
#include "bmp.hpp"
#include "cut.hpp"
#include "pixtrim_reference.hpp"

namespace pix {
namespace {

using Bytes = std::vector<uint8_t>;
using pixref::CutRowByCells;

// Every cut of every width up to 40 and of a few wide rows (whose cuts
// take whole words at a time), on rows of random bytes whose trailing bits
// are set too, so bits taken from beyond the cut, from the source's
// trailing bits and from past the source row all show.
TEST(PixtrimCut, EqualsUnpackThenPackFromTheFirstColumn) {
  std::mt19937 rng(20240607);
  for (const uint16_t bits : {1, 2, 4, 8, 24}) {
    std::vector<uint32_t> widths{97, 150, 203};
    for (uint32_t w = 1; w <= 40; ++w) widths.push_back(w);
    for (const uint32_t width : widths) {
      const uint32_t srcLine = LineBytes(width, pixtest::Bits(bits));
      Bytes src(srcLine);
      for (auto& b : src) b = static_cast<uint8_t>(rng() | 0x01);
      for (uint32_t first = 0; first < width; ++first) {
        for (uint32_t last = first; last < width; ++last) {
          const Bytes want =
              CutRowByCells(src.data(), width, bits, first, last - first + 1);
          // Sentinels after the cut's bytes must survive.
          Bytes got(want.size() + 4, 0xA5);
          CutRow(src.data(), srcLine, pixtest::Bits(bits), first, got.data(),
                 static_cast<uint32_t>(want.size()));
          ASSERT_EQ(Bytes(got.begin(), got.begin() + want.size()), want)
              << bits << " bits, width " << width << ", x " << first << ".."
              << last;
          ASSERT_EQ(Bytes(got.end() - 4, got.end()), Bytes(4, 0xA5));
        }
      }
    }
  }
}

// The worked cases, byte by byte: where the bits after the cut come from.
TEST(PixtrimCut, TrailingBits) {
  const struct {
    uint16_t bits;
    uint32_t width, firstColumn, lastColumn;
    Bytes src, want;
  } cases[] = {
      // Columns 3..8 in bits 7..2, columns 9 and 10 in bits 1 and 0.
      {1, 16, 3, 8, {0xB2, 0xC5}, {0x96}},
      // Columns 5..10, then the trailing bits 11 and 12 of the source row.
      {1, 11, 5, 10, {0x0A, 0xD8}, {0x5B}},
      // Column 8 lies past the source row: a zero bit.
      {1, 8, 1, 7, {0xFF}, {0xFE}},
      // Columns 2..6, then the source row's trailing nibble.
      {4, 7, 2, 6, {0x12, 0x34, 0x56, 0x7A}, {0x34, 0x56, 0x7A}},
      // Columns 1..5, then past the source row: a zero nibble.
      {4, 6, 1, 5, {0x12, 0x34, 0x56}, {0x23, 0x45, 0x60}},
  };
  for (const auto& c : cases) {
    Bytes got(c.want.size());
    CutRow(c.src.data(), static_cast<uint32_t>(c.src.size()),
           pixtest::Bits(c.bits), c.firstColumn, got.data(),
           static_cast<uint32_t>(got.size()));
    EXPECT_EQ(got, c.want) << c.bits << " bits, width " << c.width;
    EXPECT_EQ(CutRowByCells(c.src.data(), c.width, c.bits, c.firstColumn,
                            c.lastColumn - c.firstColumn + 1),
              c.want)
        << c.bits << " bits, width " << c.width;
  }
}

}  // namespace
}  // namespace pix
