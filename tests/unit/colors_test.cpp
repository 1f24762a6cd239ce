// SPDX-License-Identifier: MIT
// Unit tests of the color tables: order, index maps and bit counts.
#include "colors.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using pix::CompareColorValues;
using pix::DepthForColors;
using pix::MapToPalette;

// Checks the color table helpers on plain 32-bit values. CompareColorValues must serve as a qsort
// callback and as the basis of a std::sort predicate, MapToPalette must fill an index map from one
// palette to another, and DepthForColors must turn a color count into a bit count. The comparison
// uses all 32 bits, whereas the mapping ignores the top, reserved byte.
TEST(ColorsLongcmpTest, OrdersAsUnsigned32BitValues) {
  struct Case {
    uint32_t first;
    uint32_t second;
    int expected;
  };
  const Case cases[] = {
      {0x00123456, 0x00123456, 0},
      {0xFFFFFFFF, 0xFFFFFFFF, 0},
      // Blue, green, red 255 with reserved 0 lie below reserved 1.
      {0x00FFFFFF, 0x01000000, -1},
      {0x00010002, 0x00010001, +1},
      {0x00020000, 0x0001FFFF, +1},
      // Values with the top bit set are large, not negative.
      {0x80000000, 0x7FFFFFFF, +1},
      {0x00008000, 0x00007FFF, +1},
      {0x00000000, 0xFFFFFFFF, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareColorValues(&c.first, &c.second), c.expected)
        << std::hex << c.first << " vs " << c.second;
    // Swapping the arguments must flip the sign, or a sort could see two values each as less than
    // the other.
    EXPECT_EQ(CompareColorValues(&c.second, &c.first), -c.expected)
        << std::hex << c.second << " vs " << c.first;
  }
}

TEST(ColorsLongcmpTest, SortsBlueGreenRed) {
  const std::vector<uint32_t> expected = {0x000001, 0x000100, 0x010000};
  std::vector<uint32_t> byQsort = {0x010000, 0x000100, 0x000001};
  std::qsort(byQsort.data(), byQsort.size(), sizeof(uint32_t),
             CompareColorValues);
  EXPECT_EQ(byQsort, expected);
  std::vector<uint32_t> bySort = {0x010000, 0x000100, 0x000001};
  std::sort(bySort.begin(), bySort.end(), [](uint32_t a, uint32_t b) {
    return CompareColorValues(&a, &b) < 0;
  });
  EXPECT_EQ(bySort, expected);
}

TEST(ColorsMakePalEntTest, HighestMatchWinsAndUnmatchedKeepTheirValue) {
  constexpr uint16_t kKept = 0xBEEF;
  std::vector<uint32_t> dest(400, 0x00FFFFFF);
  dest[0] = 0x00000000;
  dest[3] = 0x00112233;
  dest[7] = 0x7F112233;  // same color as entry 3, another reserved byte
  dest[300] = 0x00445566;
  const std::vector<uint32_t> src = {
      0x00112233,  // -> 7
      0xFF112233,  // reserved byte ignored -> 7
      0x00445566,  // beyond 256 -> 300
      0x01000000,  // matches entry 0 only
      0x00ABCDEF,  // matches nothing
  };
  // The map has one slot more than the source has colors, so a write past the end would replace
  // the last marker.
  std::vector<uint16_t> map(src.size() + 1, kKept);
  MapToPalette(dest.data(), static_cast<uint32_t>(dest.size()), src.data(),
               static_cast<uint32_t>(src.size()), map.data());
  EXPECT_EQ(map, (std::vector<uint16_t>{7, 7, 300, 0, kKept, kKept}));
}

TEST(ColorsMakePalEntTest, SearchesOnlyTheFirstNEntries) {
  const std::vector<uint32_t> dest = {0x00000001, 0x00000002, 0x00000001};
  const std::vector<uint32_t> src = {0x00000001, 0x00000002};
  struct Case {
    uint32_t n;
    std::vector<uint16_t> expected;
  };
  // Entries 0 and 2 hold the same color. With n = 2 only entry 0 is in reach; with n = 3 the later
  // duplicate takes over and the map reads 2. With n = 0 both slots keep their 9.
  const Case cases[] = {
      {0, {9, 9}},
      {1, {0, 9}},
      {2, {0, 1}},
      {3, {2, 1}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> map(src.size(), 9);
    MapToPalette(dest.data(), c.n, src.data(), 2, map.data());
    EXPECT_EQ(map, c.expected) << "n " << c.n;
  }
}

TEST(ColorsMakePalEntTest, EmptySourceReadsAndWritesNothing) {
  const uint32_t dest[] = {0x00000000};
  uint16_t map[2] = {9, 9};
  // A null source palette: any read of it would fault.
  MapToPalette(dest, 1, nullptr, 0, map);
  EXPECT_EQ(map[0], 9);
  EXPECT_EQ(map[1], 9);
}

TEST(ColorsDepthTest, ChoosesTheSmallestBitCountAtEveryBound) {
  struct Case {
    uint32_t n;
    uint16_t bits;
  };
  // Each palette size is tested at its limit and one above: 2 fits 1 bit and 3 needs 4; 256 fits 8
  // bits and 257 needs 24. A count of 0 also gives 24.
  const Case cases[] = {{0, 24},   {1, 1},          {2, 1},   {3, 4},
                        {16, 4},   {17, 8},         {256, 8}, {257, 24},
                        {512, 24}, {0xFFFFFFFF, 24}};
  for (const Case& c : cases) {
    EXPECT_EQ(pix::BitsOf(DepthForColors(c.n)), c.bits) << "n " << c.n;
  }
}

}  // namespace
