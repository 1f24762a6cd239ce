// SPDX-License-Identifier: MIT
// Unit tests of the cell lines: unpack, pack and the cells they touch.
#include "cells.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bits.hpp"
#include "bmp.hpp"
#include "cell_slots.hpp"

namespace {

using pix::Cell;
using pix::CellSlots;
using pix::LineBytes;
using pix::PackRow;
using pix::UnpackRow;
using Bytes = std::vector<uint8_t>;
using Cells = std::vector<Cell>;

constexpr uint16_t kBitCounts[] = {1, 2, 4, 8, 24};

Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

Cells RandomCells(std::mt19937& rng, std::size_t n) {
  Cells c(n);
  for (auto& v : c) v = static_cast<Cell>(rng());
  return c;
}

// Straightforward references: one pixel at a time, the pixel's bits found
// by its bit offset in the row, the most significant bit first.
void ReferenceExpand(uint32_t width, uint16_t bits, const uint8_t* row,
                     Cell* first) {
  const uint64_t slots = CellSlots(width, pixtest::Bits(bits));
  for (uint64_t k = 0; k < slots; ++k) {
    if (bits == 24) {
      Cell value = first[k] & 0xFF000000u;
      for (unsigned i = 0; i < 24; ++i) {
        const unsigned bit = (row[3 * k + i / 8] >> (i % 8)) & 1u;
        value |= Cell{bit} << i;
      }
      first[k] = value;
      continue;
    }
    Cell value = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const uint64_t offset = k * bits + i;  // 0 = MSB of byte 0
      const unsigned bit = (row[offset / 8] >> (7 - offset % 8)) & 1u;
      value = value << 1 | bit;
    }
    first[k] = value;
  }
}

void ReferencePack(uint32_t width, uint16_t bits, uint8_t* row,
                   const Cell* first) {
  const uint64_t slots = CellSlots(width, pixtest::Bits(bits));
  const uint32_t bytes = LineBytes(width, pixtest::Bits(bits));
  for (uint32_t j = 0; j < bytes; ++j) row[j] = 0;
  for (uint64_t k = 0; k < slots; ++k) {
    if (bits == 24) {
      for (unsigned i = 0; i < 24; ++i) {
        const unsigned bit = (first[k] >> i) & 1u;
        row[3 * k + i / 8] |= static_cast<uint8_t>(bit << (i % 8));
      }
      continue;
    }
    for (unsigned i = 0; i < bits; ++i) {
      const unsigned bit = (first[k] >> (bits - 1 - i)) & 1u;
      const uint64_t offset = k * bits + i;
      row[offset / 8] |= static_cast<uint8_t>(bit << (7 - offset % 8));
    }
  }
}

TEST(CellSlotsTest, RoundsWidthUpToWholeBytes) {
  struct Case {
    uint32_t width;
    uint16_t bits;
    uint64_t slots;
  };
  const Case cases[] = {
      {1, 1, 8},
      {7, 1, 8},
      {8, 1, 8},
      {9, 1, 16},
      {1, 4, 2},
      {4, 4, 4},
      {5, 4, 6},
      {1, 8, 1},
      {7, 8, 7},
      {1, 24, 1},
      {2, 24, 2},
      {0, 24, 0},
      {8000, 24, 8000},
      {1u << 24, 1, 1u << 24},
      {(1u << 24) - 1, 1, 1u << 24},
      {(1u << 24) - 1, 4, 1u << 24},
      {1u << 24, 24, 1u << 24},
      // Pixel words have no cell lines (counts such as 0 or 2 are no
      // BitCount at all).
      {3, 16, 0},
      {3, 32, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellSlots(c.width, pixtest::Bits(c.bits)), c.slots)
        << "width " << c.width << " bits " << c.bits;
  }
}

// Unpacks `row` into cells that hold a marker, so the cells that the unpack
// leaves alone show.
TEST(CellsExpandTest, WritesExactlyTheSlotsOfTheRow) {
  constexpr Cell M = 0xA5A5A5A5u;
  struct Case {
    uint32_t width;
    uint16_t bits;
    Bytes row;
    Cells expected;
  };
  const Case cases[] = {
      {8, 1, {0xB1}, {1, 0, 1, 1, 0, 0, 0, 1, M}},
      // Cells 9..15 receive bits 6..0 of the second byte.
      {9, 1, {0x80, 0x5A}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, M}},
      // Cell 5 receives the low nibble of the third byte.
      {5, 4, {0x12, 0x34, 0x5C}, {1, 2, 3, 4, 5, 0xC, M}},
      {3, 8, {0x00, 0x7F, 0xFF}, {0x00, 0x7F, 0xFF, M}},
      // Byte 3 of a 24-bit cell keeps its previous value.
      {2,
       24,
       {0x10, 0x20, 0x30, 0x40, 0x50, 0x60},
       {0xA5302010, 0xA5605040, M}},
  };
  for (const Case& c : cases) {
    Cells cells(c.expected.size(), M);
    UnpackRow(c.width, pixtest::Bits(c.bits), c.row.data(), cells.data());
    EXPECT_EQ(cells, c.expected) << "width " << c.width << " bits " << c.bits;
  }
}

// Packs into a row of marker bytes, so the bytes after LineBytes show.
TEST(CellsPackTest, KeepsOnlyTheBitsThatFitAPixel) {
  constexpr uint8_t M = 0xA5;
  struct Case {
    uint32_t width;
    uint16_t bits;
    Cells cells;
    Bytes expected;
  };
  const Case cases[] = {
      {8, 1, {1, 0, 1, 1, 0, 0, 0, 1}, {0xB1, M}},
      // A cell 2 gives a 0 bit: only bit 0 of a cell counts.
      {8, 1, {2, 3, 0xFFFFFFFF, 0xFFFFFFFE, 0, 0, 0, 1}, {0x61, M}},
      {2, 4, {0x12, 0x3}, {0x23, M}},
      {3, 4, {0xF0, 0x1F, 0x7, 0x8}, {0x0F, 0x78, M}},
      {1, 8, {0x1FF}, {0xFF, M}},
      {2,
       24,
       {0xFF302010, 0x00605040},
       {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, M}},
  };
  for (const Case& c : cases) {
    Bytes row(c.expected.size(), M);
    PackRow(c.width, pixtest::Bits(c.bits), c.cells.data(), row.data());
    EXPECT_EQ(row, c.expected) << "width " << c.width << " bits " << c.bits;
  }
}

TEST(CellsPackTest, StartsAtTheCellGivenAndReadsTheTrailingCells) {
  // Only cells 5..12 are 1-or-0 patterned; the cells around them would
  // change the byte if they were read.
  Cells cells(20, 0);
  const Cell pattern[8] = {1, 0, 1, 1, 1, 0, 0, 1};
  for (int t = 0; t < 8; ++t) cells[5 + t] = pattern[t];
  cells[4] = cells[13] = 1;
  Bytes row = {0x00, 0xA5};
  PackRow(3, pix::BitCount::One, cells.data() + 5, row.data());
  EXPECT_EQ(row, (Bytes{0xB9, 0xA5}));
}

TEST(CellsTest, PixelWordsTouchNothing) {
  std::mt19937 rng(7);
  for (uint16_t bits : {16, 32}) {
    const Bytes row = RandomBytes(rng, 64);
    const Cells cells = RandomCells(rng, 64);
    Cells expanded = cells;
    UnpackRow(8, pixtest::Bits(bits), row.data(), expanded.data());
    EXPECT_EQ(expanded, cells) << "bits " << bits;
    Bytes packed = row;
    PackRow(8, pixtest::Bits(bits), cells.data(), packed.data());
    EXPECT_EQ(packed, row) << "bits " << bits;
  }
}

// Unpack then pack with the same geometry gives back every byte of the
// row, trailing bits of the last byte included.
TEST(CellsTest, RoundTripReproducesTheRow) {
  std::mt19937 rng(1);
  for (uint16_t bits : kBitCounts) {
    for (uint32_t width = 1; width <= 33; ++width) {
      const uint32_t bytes = LineBytes(width, pixtest::Bits(bits));
      const Bytes row = RandomBytes(rng, bytes);
      Cells cells = RandomCells(rng, CellSlots(width, pixtest::Bits(bits)));
      UnpackRow(width, pixtest::Bits(bits), row.data(), cells.data());
      Bytes packed(bytes + 4, 0xA5);
      PackRow(width, pixtest::Bits(bits), cells.data(), packed.data());
      Bytes expected = row;
      expected.resize(bytes + 4, 0xA5);
      EXPECT_EQ(packed, expected) << "width " << width << " bits " << bits;
    }
  }
}

// The table-driven operations agree with the per-bit references on random
// rows and cells, from several starting cells, down to the cells and bytes
// that neither may touch.
TEST(CellsTest, MatchesPerBitReference) {
  std::mt19937 rng(2024);
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 40; ++w) widths.push_back(w);
  widths.push_back(8000);
  widths.push_back(8001);
  for (uint16_t bits : kBitCounts) {
    for (uint32_t width : widths) {
      for (std::size_t start : {0, 1, 5}) {
        const std::size_t bytes = LineBytes(width, pixtest::Bits(bits));
        const std::size_t cellCount =
            start + CellSlots(width, pixtest::Bits(bits)) + 3;
        const Bytes row = RandomBytes(rng, bytes);

        const Cells before = RandomCells(rng, cellCount);
        Cells fast = before;
        Cells slow = before;
        UnpackRow(width, pixtest::Bits(bits), row.data(), fast.data() + start);
        ReferenceExpand(width, bits, row.data(), slow.data() + start);
        ASSERT_EQ(fast, slow) << "unpack width " << width << " bits " << bits
                              << " start " << start;

        const Cells cells = RandomCells(rng, cellCount);
        const Bytes target = RandomBytes(rng, bytes + 4);
        Bytes fastRow = target;
        Bytes slowRow = target;
        PackRow(width, pixtest::Bits(bits), cells.data() + start,
                fastRow.data());
        ReferencePack(width, bits, slowRow.data(), cells.data() + start);
        ASSERT_EQ(fastRow, slowRow)
            << "pack width " << width << " bits " << bits << " start " << start;
      }
    }
  }
}

}  // namespace
