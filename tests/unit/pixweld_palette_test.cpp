// Unit tests of pixweld's palette union and its mapped row unpack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "palette.hpp"

namespace {

using pix::Cell;
using pix::weld::ExpandLineData;
using pix::weld::PaletteMarge;
using pix::weld::WeldPalettes;
using Colors = std::vector<uint32_t>;
using Map = std::vector<uint16_t>;

WeldPalettes Palettes(const Colors& s1, const Colors& s2) {
  WeldPalettes pl;
  std::copy(s1.begin(), s1.end(), pl.bmPL_S_1.begin());
  std::copy(s2.begin(), s2.end(), pl.bmPL_S_2.begin());
  pl.CRes_S_1 = static_cast<uint16_t>(s1.size());
  pl.CRes_S_2 = static_cast<uint16_t>(s2.size());
  return pl;
}

Colors Merged(const WeldPalettes& pl) {
  return Colors(pl.bmPL_D.begin(), pl.bmPL_D.begin() + pl.merged);
}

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

TEST(PixweldPaletteMarge, SmallPalettes) {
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
    WeldPalettes pl = Palettes(c.s1, c.s2);
    EXPECT_EQ(PaletteMarge(pl), c.bits) << c.what;
    EXPECT_EQ(Merged(pl), c.merged) << c.what;
    EXPECT_EQ(MapOf(pl.P_Entry_1, c.s1.size()), c.map1) << c.what;
    EXPECT_EQ(MapOf(pl.P_Entry_2, c.s2.size()), c.map2) << c.what;
    EXPECT_TRUE(std::all_of(pl.bmPL_D.begin() + pl.merged, pl.bmPL_D.end(),
                            [](uint32_t v) { return v == 0; }))
        << c.what;
  }
}

TEST(PixweldPaletteMarge, TwoHundredDistinctColorsEachGiveTwentyFourBits) {
  // 256 entries each, 200 distinct values, none shared.
  const Colors s1 = Table(256, [](uint32_t i) { return 1 + i % 200; });
  const Colors s2 = Table(256, [](uint32_t i) { return 0x010000 + i % 200; });
  WeldPalettes pl = Palettes(s1, s2);
  EXPECT_EQ(PaletteMarge(pl), 24);
  ASSERT_EQ(pl.merged, 400);
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(pl.P_Entry_1[i], i % 200) << i;
    EXPECT_EQ(pl.P_Entry_2[i], 200 + i % 200) << i;
  }
  EXPECT_EQ(pl.bmPL_D[199], 200u);
  EXPECT_EQ(pl.bmPL_D[200], 0x010000u);
  EXPECT_EQ(pl.bmPL_D[400], 0u);
}

TEST(PixweldPaletteMarge, TwentyFourBitSourcesMakeTwentyFourBits) {
  // A 24-bit source 1: the 4-bit palette alone is merged, and source 1's
  // map is left as it was.
  const Colors s2 = Table(16, [](uint32_t k) { return (k * 7) % 5; });
  WeldPalettes pl = Palettes({}, s2);
  pl.P_Entry_1.fill(0xBEEF);
  EXPECT_EQ(PaletteMarge(pl), 24);
  EXPECT_EQ(Merged(pl), (Colors{0, 1, 2, 3, 4}));
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(pl.P_Entry_2[k], (k * 7) % 5);
  EXPECT_TRUE(std::all_of(pl.P_Entry_1.begin(), pl.P_Entry_1.end(),
                          [](uint16_t v) { return v == 0xBEEF; }));

  WeldPalettes none = Palettes({}, {});
  EXPECT_EQ(PaletteMarge(none), 24);
  EXPECT_EQ(none.merged, 0);
}

TEST(PixweldPaletteMarge, EightBitWithFourBitCanGiveFewerBits) {
  const Colors ten = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x101010,
                      0x202020, 0x303030, 0x404040, 0x505050, 0x606060};
  const Colors six = {0xA00000, 0x00A000, 0x0000A0,
                      0xA0A0A0, 0xB0B0B0, 0xC0C0C0};
  const Colors s1 = Table(256, [&](uint32_t i) { return ten[(i * 3) % 10]; });
  Colors s2 = six;
  s2.insert(s2.end(), ten.rbegin(), ten.rend());
  WeldPalettes pl = Palettes(s1, s2);
  EXPECT_EQ(PaletteMarge(pl), 4);

  std::set<uint32_t> all(ten.begin(), ten.end());
  all.insert(six.begin(), six.end());
  EXPECT_EQ(Merged(pl), Colors(all.begin(), all.end()));
  // Every entry maps to its own color.
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(pl.bmPL_D[pl.P_Entry_1[i]], s1[i]) << i;
  }
  for (uint32_t k = 0; k < 16; ++k) {
    EXPECT_EQ(pl.bmPL_D[pl.P_Entry_2[k]], s2[k]) << k;
  }
}

pix::BITMAPINFOHEADER Header(uint32_t width, uint16_t bits) {
  pix::BITMAPINFOHEADER ih;
  ih.biWidth = static_cast<int32_t>(width);
  ih.biBitCount = bits;
  return ih;
}

// Cells start as a marker, so the cells that the unpack leaves alone and
// the byte 3 that it keeps show.
TEST(PixweldExpandLineData, WritesMappedIndicesOrColorsFromTheFirstCell) {
  constexpr Cell M = 0xA5A5A5A5u;
  std::array<uint16_t, 256> map{};
  map[0] = 7, map[1] = 9, map[2] = 1, map[5] = 300;
  std::array<uint32_t, 512> merged{};
  merged[1] = 0x00445566, merged[7] = 0xAA112233, merged[9] = 0x00778899;
  struct Case {
    const char* what;
    uint32_t width;
    uint16_t bits, destBits;
    std::vector<uint8_t> row;
    std::vector<Cell> cells;  // from cell 0; the unpack starts at cell 2
  };
  const Case cases[] = {
      // Width 10: two bytes give cells 2 to 17, trailing bits included.
      {"1 bit",
       10,
       1,
       4,
       {0xA5, 0xC0},
       {M, M, 9, 7, 9, 7, 7, 9, 7, 9, 9, 9, 7, 7, 7, 7, 7, 7, M}},
      {"8 bit, index above 255", 3, 8, 8, {5, 1, 0}, {M, M, 300, 9, 7, M}},
      // Converted pixels get their merged color with byte 3 zero, the
      // reserved byte of the merged entry included.
      {"4 bit into 24",
       3,
       4,
       24,
       {0x10, 0x20},
       {M, M, 0x778899, 0x112233, 0x445566, 0x112233, M}},
      // 24-bit pixels are copied and keep byte 3 of the cell.
      {"24 bit",
       2,
       24,
       24,
       {0x10, 0x20, 0x30, 0x40, 0x50, 0x60},
       {M, M, 0xA5302010, 0xA5605040, M}},
      {"16 bit", 4, 16, 24, {1, 2, 3, 4, 5, 6, 7, 8}, {M, M, M, M}},
  };
  for (const Case& c : cases) {
    std::vector<Cell> cells(c.cells.size(), M);
    ExpandLineData(map.data(), Header(c.width, c.bits), c.row.data(),
                   cells.data() + 2, c.destBits, merged.data());
    EXPECT_EQ(cells, c.cells) << c.what;
  }
}

}  // namespace
