// SPDX-License-Identifier: MIT
// Unit tests of pixweld's palette union.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "palette.hpp"

namespace {

using pix::weld::kSourceEntries;
using pix::weld::SourcePalette;
using Colors = std::vector<uint32_t>;
using Map = std::vector<uint16_t>;

// The palettes of two sources and their union.
struct TwoPalettes {
  std::array<SourcePalette, 2> source;
  std::vector<uint32_t> merged;
  uint32_t count = 0;
};

TwoPalettes Palettes(const Colors& s1, const Colors& s2) {
  TwoPalettes pl;
  std::copy(s1.begin(), s1.end(), pl.source[0].colors.begin());
  std::copy(s2.begin(), s2.end(), pl.source[1].colors.begin());
  pl.source[0].entries = static_cast<uint16_t>(s1.size());
  pl.source[1].entries = static_cast<uint16_t>(s2.size());
  return pl;
}

// Merges the two palettes as the tool merges those of a run, room for
// every entry in `merged` beforehand.
pix::BitCount Merge(TwoPalettes& pl) {
  pl.merged.reserve(kSourceEntries * pl.source.size());
  return pix::weld::MergeManyPalettes(pl.source, pl.merged, pl.count);
}

Colors Merged(const TwoPalettes& pl) {
  return Colors(pl.merged.begin(), pl.merged.begin() + pl.count);
}

// Cuts the map to the source's own entries so that it compares with a plain list; n must not
// exceed 256.
Map MapOf(const std::array<uint16_t, 256>& map, std::size_t n) {
  return Map(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(n));
}

// A palette of `n` entries whose entry i is f(i).
template <typename F>
Colors Table(std::size_t n, F f) {
  Colors c(n);
  for (std::size_t i = 0; i < n; ++i) c[i] = f(static_cast<uint32_t>(i));
  return c;
}

TEST(PixweldMergeManyPalettes, SmallPalettes) {
  struct Case {
    const char* what;
    Colors s1, s2;
    Colors merged;
    Map map1, map2;
    uint16_t bits;
  };
  const Case cases[] = {
      {"black/white with white/black",
       {0x000000, 0xFFFFFF},
       {0xFFFFFF, 0x000000},
       {0x000000, 0xFFFFFF},
       {0, 1},
       {1, 0},
       1},
      // Two values that differ only in rgbReserved are two merged entries;
      // the color match maps both to the later one.
      {"reserved byte",
       {0x00112233, 0x01112233},
       {0x00112233, 0x00445566},
       {0x00112233, 0x00445566, 0x01112233},
       {2, 2},
       {2, 1},
       4},
      // The reserved byte weighs most in the order.
      {"order",
       {0x00000001, 0x00010000},
       {0x01000000, 0x00000100},
       {0x00000001, 0x00000100, 0x00010000, 0x01000000},
       {0, 2},
       {3, 1},
       4},
  };
  for (const Case& c : cases) {
    TwoPalettes pl = Palettes(c.s1, c.s2);
    EXPECT_EQ(pix::BitsOf(Merge(pl)), c.bits) << c.what;
    EXPECT_EQ(Merged(pl), c.merged) << c.what;
    EXPECT_EQ(MapOf(pl.source[0].mergedIndex, c.s1.size()), c.map1) << c.what;
    EXPECT_EQ(MapOf(pl.source[1].mergedIndex, c.s2.size()), c.map2) << c.what;
    ASSERT_GE(pl.merged.size(), kSourceEntries) << c.what;
    EXPECT_TRUE(std::all_of(pl.merged.begin() + pl.count, pl.merged.end(),
                            [](uint32_t v) { return v == 0; }))
        << c.what;
  }
}

TEST(PixweldMergeManyPalettes, TwoHundredDistinctColorsEachGiveTwentyFourBits) {
  // 256 entries each, 200 distinct values, none shared.
  const Colors s1 = Table(256, [](uint32_t i) { return 1 + i % 200; });
  const Colors s2 = Table(256, [](uint32_t i) { return 0x010000 + i % 200; });
  TwoPalettes pl = Palettes(s1, s2);
  for (SourcePalette& s : pl.source) s.mergedIndex.fill(0xBEEF);
  EXPECT_EQ(pix::BitsOf(Merge(pl)), 24);
  ASSERT_EQ(pl.count, 400u);
  ASSERT_GE(pl.merged.size(), 400u);
  // Each entry's color lies at merged index i % 200 of source 1's colors
  // and 200 + i % 200 of source 2's.
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(pl.merged[i % 200], s1[i]) << i;
    EXPECT_EQ(pl.merged[200 + i % 200], s2[i]) << i;
  }
  // More colors than a paletted destination holds: no source's map is
  // made, and each is left as it was.
  for (const SourcePalette& s : pl.source) {
    EXPECT_TRUE(std::all_of(s.mergedIndex.begin(), s.mergedIndex.end(),
                            [](uint16_t v) { return v == 0xBEEF; }));
  }
  EXPECT_EQ(pl.merged[199], 200u);
  EXPECT_EQ(pl.merged[200], 0x010000u);
  EXPECT_TRUE(std::all_of(pl.merged.begin() + 400, pl.merged.end(),
                          [](uint32_t v) { return v == 0; }));
}

TEST(PixweldMergeManyPalettes, TwentyFourBitSourcesMakeTwentyFourBits) {
  // A 24-bit source 1: the 4-bit palette alone is merged, and source 1's
  // map is left as it was.
  const Colors s2 = Table(16, [](uint32_t k) { return (k * 7) % 5; });
  TwoPalettes pl = Palettes({}, s2);
  pl.source[0].mergedIndex.fill(0xBEEF);
  EXPECT_EQ(pix::BitsOf(Merge(pl)), 24);
  EXPECT_EQ(Merged(pl), (Colors{0, 1, 2, 3, 4}));
  for (uint32_t k = 0; k < 16; ++k)
    EXPECT_EQ(pl.source[1].mergedIndex[k], (k * 7) % 5);
  EXPECT_TRUE(std::all_of(pl.source[0].mergedIndex.begin(),
                          pl.source[0].mergedIndex.end(),
                          [](uint16_t v) { return v == 0xBEEF; }));

  TwoPalettes none = Palettes({}, {});
  EXPECT_EQ(pix::BitsOf(Merge(none)), 24);
  EXPECT_EQ(none.count, 0u);
}

TEST(PixweldMergeManyPalettes, EightBitWithFourBitCanGiveFewerBits) {
  const Colors ten = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x101010,
                      0x202020, 0x303030, 0x404040, 0x505050, 0x606060};
  const Colors six = {0xA00000, 0x00A000, 0x0000A0,
                      0xA0A0A0, 0xB0B0B0, 0xC0C0C0};
  const Colors s1 = Table(256, [&](uint32_t i) { return ten[(i * 3) % 10]; });
  Colors s2 = six;
  s2.insert(s2.end(), ten.rbegin(), ten.rend());
  TwoPalettes pl = Palettes(s1, s2);
  EXPECT_EQ(pix::BitsOf(Merge(pl)), 4);

  std::set<uint32_t> all(ten.begin(), ten.end());
  all.insert(six.begin(), six.end());
  EXPECT_EQ(Merged(pl), Colors(all.begin(), all.end()));
  // Every entry maps to its own color.
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(pl.merged[pl.source[0].mergedIndex[i]], s1[i]) << i;
  }
  for (uint32_t k = 0; k < 16; ++k) {
    EXPECT_EQ(pl.merged[pl.source[1].mergedIndex[k]], s2[k]) << k;
  }
}

}  // namespace
