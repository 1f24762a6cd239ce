// SPDX-License-Identifier: MIT
// Unit tests of pixweld's row builder: every way it builds a row must give
// exactly the bytes of the plain cell-line reference, row after row, since
// pixel places that a row does not reach carry over to the next one; for
// 16- and 32-bit sources, with every pairing of layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "bits.hpp"
#include "checked_geometry.hpp"
#include "palette.hpp"
#include "pixweld.hpp"
#include "pixweld_reference.hpp"
#include "weld_fixture.hpp"
#include "weld_rows.hpp"

namespace {

using pix::Cell;
using pix::TwoPalettes;
using pix::weld::Attach;
using pix::weld::RowBuilder;
using pixref::weld::PlainRowBuilder;
using pixref::weld::PlainSource;
using Bytes = std::vector<uint8_t>;

struct Geometry {
  uint32_t width;
  uint32_t height;
  uint16_t bits;
  // The masks of 16 and 32 bits; the fixed ones of BI_RGB by default.
  pix::PixelFormat format = pix::PlainFormat(pixtest::Bits(bits));
};

// The geometry of a checked source of `g`.
pix::SourceGeometry SourceGeometryOf(const Geometry& g) {
  return pixtest::CheckedGeometry(g.width, g.height, g.format);
}

// The reference of the attach of `g1` and `g2` in direction `attach`.
PlainRowBuilder Reference(const Geometry& g1, const Geometry& g2,
                          const TwoPalettes& pl, Attach attach, uint32_t width,
                          const pix::PixelFormat& format) {
  PlainSource s1{g1.width, g1.bits, pl.plain.index[0].data(), 0,
                 g1.format.masks};
  PlainSource s2{g2.width, g2.bits, pl.plain.index[1].data(), 0,
                 g2.format.masks};
  if (attach == pix::weld::kRight) s2.firstCell = g1.width;
  if (attach == pix::weld::kLeft) s1.firstCell = g2.width;
  return PlainRowBuilder(s1, s2, pl.plain.merged.data(), width, format);
}

// How a case's palettes are drawn: from a pool of `pool` colors, in random
// order, or as the pool's first colors in ascending order (so that two
// sources of one bit count share a map that changes no byte).
struct PaletteKind {
  uint32_t pool;
  bool sorted;
};

void FillPalette(std::mt19937& rng, const std::vector<uint32_t>& pool,
                 bool sorted, uint16_t count, uint32_t* out) {
  for (uint16_t i = 0; i < count; ++i) {
    out[i] = sorted ? pool[i % pool.size()] : pool[rng() % pool.size()];
  }
}

// Runs the builder and the reference over the same random rows, in the
// order WeldLaidRows puts them, and compares every destination row. Rows
// that the builder calls direct are built, as WeldLaidRows builds them, in
// room of their own that holds random bytes and the bytes of earlier rows.
// Returns the destination's format.
pix::PixelFormat CompareWithReference(std::mt19937& rng, const Geometry& g1,
                                      const Geometry& g2, Attach attach,
                                      const PaletteKind& kind) {
  std::vector<uint32_t> pool;
  while (pool.size() < kind.pool) {
    // Mostly plain colors, now and then one with a reserved byte.
    const uint32_t v = rng() % 4 == 0 ? rng() : rng() & 0xFFFFFF;
    if (std::find(pool.begin(), pool.end(), v) == pool.end()) pool.push_back(v);
  }
  if (kind.sorted) std::sort(pool.begin(), pool.end());
  TwoPalettes pl;
  const Geometry* gs[2] = {&g1, &g2};
  for (unsigned k = 0; k < 2; ++k) {
    pl.source[k].entries = pix::ColorCount(pixtest::Bits(gs[k]->bits));
    FillPalette(rng, pool, kind.sorted, pl.source[k].entries,
                pl.source[k].colors.data());
  }
  const pix::SourceGeometry geometry[2] = {SourceGeometryOf(g1),
                                           SourceGeometryOf(g2)};
  const pix::PixelFormat formats[2] = {geometry[0].format(),
                                       geometry[1].format()};
  const pix::PixelFormat format =
      pix::weld::DestinationFormat(formats, pl.Merge());
  const uint16_t bits = pix::BitsOf(format.bits);

  const bool stacked = pix::weld::Stacked(attach);
  const uint32_t width = stacked ? g1.width : g1.width + g2.width;
  PlainRowBuilder plain = Reference(g1, g2, pl, attach, width, format);
  const auto inputs = pix::TwoInputs(geometry[0], geometry[1], pl, attach);
  RowBuilder fast(inputs, !stacked, width, format);
  EXPECT_EQ(plain.stride(), fast.stride());
  // Two rooms in turn, so that a row built in place never finds the row
  // before it where it is built.
  Bytes rooms[2];
  for (Bytes& room : rooms) {
    room.resize(fast.stride() + RowBuilder::kSpill);
    for (auto& b : room) b = static_cast<uint8_t>(rng());
  }

  auto randomRow = [&](const Geometry& g) {
    Bytes row(pix::LineBytes(g.width, pixtest::Bits(g.bits)) + 3);
    for (auto& b : row) b = static_cast<uint8_t>(rng());
    return row;
  };
  // Each entry: the sources of one destination row, in Put order.
  std::vector<std::vector<unsigned>> order;
  if (stacked) {
    const unsigned lower = attach == pix::weld::kUp ? 0 : 1;
    for (unsigned k : {lower, 1 - lower}) {
      for (uint32_t r = 0; r < gs[k]->height; ++r) order.push_back({k});
    }
  } else {
    const unsigned left = attach == pix::weld::kRight ? 0 : 1;
    for (uint32_t r = 0; r < g1.height; ++r) order.push_back({left, 1 - left});
  }
  for (std::size_t r = 0; r < order.size(); ++r) {
    uint8_t* room = rooms[r % 2].data();
    if (fast.direct()) fast.BuildAt(room);
    for (unsigned k : order[r]) {
      const Bytes row = randomRow(*gs[k]);
      plain.Put(k, row.data());
      fast.Put(k, row.data());
    }
    const uint8_t* p = plain.Finish();
    const uint8_t* f = fast.Finish();
    if (fast.direct()) {
      EXPECT_EQ(f, room);
    }
    EXPECT_EQ(Bytes(f, f + fast.stride()), Bytes(p, p + plain.stride()))
        << "row " << r << ": " << g1.width << "x" << g1.height << "@" << g1.bits
        << " with " << g2.width << "x" << g2.height << "@" << g2.bits
        << " attach " << attach << " pool " << kind.pool
        << (kind.sorted ? " sorted" : "") << " -> " << bits << " bits";
  }
  return format;
}

TEST(PixweldRowBuilder, EveryWayGivesTheReferenceBytes) {
  std::mt19937 rng(2024);
  const uint16_t bitCounts[] = {1, 2, 4, 8, 24};
  const PaletteKind kinds[] = {{2, false},  {2, true},   {5, false},
                               {16, true},  {40, false}, {256, true},
                               {300, false}};
  const uint32_t widths[] = {1, 3, 8, 9, 16, 17, 75};
  std::map<uint16_t, int> seen;
  for (uint16_t b1 : bitCounts) {
    for (uint16_t b2 : bitCounts) {
      for (const PaletteKind& kind : kinds) {
        for (uint32_t w : widths) {
          // Stacked: one width, different heights, either order.
          const uint32_t h1 = 1 + rng() % 3, h2 = 1 + rng() % 3;
          for (Attach a : {pix::weld::kUp, pix::weld::kDown}) {
            ++seen[pix::BitsOf(
                CompareWithReference(rng, {w, h1, b1}, {w, h2, b2}, a, kind)
                    .bits)];
          }
          // Side by side: this width on the left, a random one on the right.
          const uint32_t w2 = widths[rng() % std::size(widths)];
          for (Attach a : {pix::weld::kRight, pix::weld::kLeft}) {
            ++seen[pix::BitsOf(
                CompareWithReference(rng, {w, 3, b1}, {w2, 3, b2}, a, kind)
                    .bits)];
          }
        }
      }
    }
  }
  // 24-bit rows 0 pixels wide, stacked and side by side.
  for (uint16_t b : bitCounts) {
    CompareWithReference(rng, {0, 2, 24}, {0, 1, 24}, pix::weld::kDown,
                         {2, false});
    CompareWithReference(rng, {0, 2, 24}, {9, 2, b}, pix::weld::kRight,
                         {5, false});
    CompareWithReference(rng, {9, 2, b}, {0, 2, 24}, pix::weld::kLeft,
                         {5, false});
  }
  // Every destination bit count was built (2-bit sources get none of
  // their own).
  for (uint16_t b : {1, 4, 8, 24}) EXPECT_GT(seen[b], 20) << b << " bits";
  EXPECT_EQ(seen[2], 0);
}

// Pixel words against every other layout: kept where both sources share
// one (the copy), converted otherwise, with bits outside the masks random.
TEST(PixweldRowBuilder, PixelWordsGiveTheReferenceBytes) {
  using pix::PixelFormat;
  const PixelFormat words[] = {
      pix::PlainFormat(pix::BitCount::Sixteen),
      {pix::BitCount::Sixteen,
       true,
       {0x7C00, 0x03E0, 0x001F, 0}},  // BI_RGB's layout
      {pix::BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}},
      {pix::BitCount::Sixteen, true, {0x0F00, 0x00F0, 0x000F, 0xF000}},
      pix::PlainFormat(pix::BitCount::ThirtyTwo),
      {pix::BitCount::ThirtyTwo,
       true,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0}},  // BI_RGB's
      {pix::BitCount::ThirtyTwo,
       true,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
      {pix::BitCount::ThirtyTwo,
       true,
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0x7F000000}},
      // Bytes in another order, channels of 7, 6 and 4 bits, no blue.
      {pix::BitCount::ThirtyTwo,
       true,
       {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}},
      {pix::BitCount::ThirtyTwo, true, {0x0000007F, 0x0003F000, 0, 0x0F000000}},
  };
  std::vector<Geometry> kinds;
  for (const PixelFormat& f : words)
    kinds.push_back({0, 0, pix::BitsOf(f.bits), f});
  for (const uint16_t bits : {1, 8, 24}) kinds.push_back({0, 0, bits});
  const uint32_t widths[] = {1, 3, 8, 9};
  std::mt19937 rng(12);
  std::map<std::pair<uint16_t, bool>, int> seen;  // bit count, bit fields
  for (const Geometry& k1 : kinds) {
    for (const Geometry& k2 : kinds) {
      if (k1.bits != 16 && k1.bits != 32 && k2.bits != 16 && k2.bits != 32) {
        continue;  // the test above
      }
      for (const uint32_t w : widths) {
        auto sized = [](Geometry g, uint32_t width, uint32_t height) {
          g.width = width;
          g.height = height;
          return g;
        };
        for (Attach a : {pix::weld::kUp, pix::weld::kDown}) {
          const PixelFormat f = CompareWithReference(
              rng, sized(k1, w, 2), sized(k2, w, 1 + rng() % 3), a, {5, false});
          ++seen[{pix::BitsOf(f.bits), f.bitFields}];
        }
        const uint32_t w2 = widths[rng() % std::size(widths)];
        for (Attach a : {pix::weld::kRight, pix::weld::kLeft}) {
          CompareWithReference(rng, sized(k1, w, 2), sized(k2, w2, 2), a,
                               {5, false});
        }
      }
    }
  }
  // Rows 0 pixels wide beside others.
  CompareWithReference(rng, {0, 2, 32}, {9, 2, 8}, pix::weld::kRight,
                       {5, false});
  CompareWithReference(rng, {5, 2, 16, words[2]}, {0, 2, 32}, pix::weld::kLeft,
                       {5, false});
  // Kept 16 and 32 bits in either header form, colors in 24 bits and in
  // 32-bit bit fields.
  for (const auto& form : {std::pair<uint16_t, bool>{16, false},
                           {16, true},
                           {32, false},
                           {32, true},
                           {24, false}}) {
    EXPECT_GT(seen[form], 3)
        << form.first << " bits, bit fields " << form.second;
  }
}

// The reference is the definition the builder is held to: its cells are
// pinned here to cells worked out by hand. Cells start as a marker, so the
// cells that the unpack leaves alone and the byte 3 that it keeps show.
TEST(PixweldReference, UnpackWritesMergedIndicesOrColorsFromTheFirstCell) {
  constexpr Cell M = 0xA5A5A5A5u;
  std::array<uint16_t, 256> map{};
  map[0] = 7, map[1] = 9, map[2] = 1, map[5] = 300;
  std::array<uint32_t, 512> merged{};
  merged[1] = 0x00445566, merged[7] = 0xAA112233, merged[9] = 0x00778899;
  const pix::PixelFormat f24 = pix::PlainFormat(pix::BitCount::TwentyFour);
  const pix::PixelFormat f32{
      pix::BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  const pix::ChannelMasks m565{0xF800, 0x07E0, 0x001F, 0};
  struct Case {
    const char* what;
    uint32_t width;
    uint16_t bits;
    pix::ChannelMasks masks;
    pix::PixelFormat dest;
    std::vector<uint8_t> row;
    std::vector<Cell> cells;  // from cell 0; the unpack starts at cell 2
  };
  const Case cases[] = {
      // Width 10: two bytes give cells 2 to 17, trailing bits included.
      {"1 bit",
       10,
       1,
       {},
       pix::PlainFormat(pix::BitCount::Four),
       {0xA5, 0xC0},
       {M, M, 9, 7, 9, 7, 7, 9, 7, 9, 9, 9, 7, 7, 7, 7, 7, 7, M}},
      {"8 bit, index above 255",
       3,
       8,
       {},
       pix::PlainFormat(pix::BitCount::Eight),
       {5, 1, 0},
       {M, M, 300, 9, 7, M}},
      // Converted pixels get their merged color with byte 3 zero, the
      // reserved byte of the merged entry included; 255 in 32 bits.
      {"4 bit into 24",
       3,
       4,
       {},
       f24,
       {0x10, 0x20},
       {M, M, 0x778899, 0x112233, 0x445566, 0x112233, M}},
      {"4 bit into 32",
       2,
       4,
       {},
       f32,
       {0x12},
       {M, M, 0xFF778899, 0xFF445566, M}},
      // 24-bit pixels are copied and keep byte 3 of the cell, or get 255.
      {"24 bit",
       2,
       24,
       {},
       f24,
       {0x10, 0x20, 0x30, 0x40, 0x50, 0x60},
       {M, M, 0xA5302010, 0xA5605040, M}},
      {"24 bit into 32",
       1,
       24,
       {},
       f32,
       {0x10, 0x20, 0x30},
       {M, M, 0xFF302010, M}},
      // 5-6-5: red 3 of 5 bits is 25, green 11 of 6 bits 45, blue 24 of 5
      // bits 197; the word 0x1978 is red 3, green 11, blue 24.
      {"16 bit 5-6-5 into 24",
       2,
       16,
       m565,
       f24,
       {0x78, 0x19, 0xFF, 0xFF},
       {M, M, 0xFF192DC5, 0xFFFFFFFF, M}},
      // The destination's own layout: the words as they are.
      {"32 bit kept",
       1,
       32,
       f32.masks,
       f32,
       {1, 2, 3, 4},
       {M, M, 0x04030201, M}},
      // No alpha mask: alpha 255, the fourth byte dropped.
      {"32 bit BI_RGB into 32",
       1,
       32,
       pix::FixedMasks(pix::BitCount::ThirtyTwo),
       f32,
       {1, 2, 3, 4},
       {M, M, 0xFF030201, M}},
  };
  for (const Case& c : cases) {
    std::vector<Cell> cells(c.cells.size(), M);
    const PlainSource s{c.width, c.bits, map.data(), 0, c.masks};
    pixref::weld::UnpackMergedRow(s, c.row.data(), cells.data() + 2, c.dest,
                                  merged.data());
    EXPECT_EQ(cells, c.cells) << c.what;
  }
}

}  // namespace
