// SPDX-License-Identifier: MIT
// Unit tests of pixweld's memory with many sources: each source's read
// buffer shrinks as sources are added, so that a run of a thousand stays
// within a few MB and 64 KB a source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "palette.hpp"
#include "pixweld.hpp"
#include "pixweld_reference.hpp"
#include "runner.hpp"
#include "source.hpp"

namespace {

using pix::RowReader;
using pix::weld::ReadChunkFor;
using pix::weld::SourcePalette;
using Colors = std::vector<uint32_t>;

SourcePalette PaletteOf(const Colors& colors) {
  SourcePalette p;
  std::copy(colors.begin(), colors.end(), p.colors.begin());
  p.entries = static_cast<uint16_t>(colors.size());
  return p;
}

// The union of many palettes is that of two at a time: the same sorted
// colors, bit count and merged indices, also where palettes repeat (a
// repeat is passed over) or colors differ only in the reserved byte.
TEST(PixweldMany, PaletteUnionOfManyIsThatOfTwo) {
  const Colors gray{0x000000, 0x808080}, four{0xFF, 0xFF00, 0x80808080, 0},
      wide{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90};
  const struct {
    const char* what;
    std::vector<Colors> palettes;
    uint32_t count;
    unsigned bits;
  } cases[] = {
      {"one palette three times", {four, four, four}, 4, 4},
      {"two, then the first again", {gray, four, gray}, 5, 4},
      {"a 24-bit source among them", {gray, {}, four}, 5, 24},
      {"nine colors", {wide, gray, wide, wide}, 11, 4},
  };
  for (const auto& c : cases) {
    std::vector<SourcePalette> many;
    for (const Colors& p : c.palettes) many.push_back(PaletteOf(p));
    std::vector<uint32_t> merged;
    uint32_t count = 0;
    const unsigned bits =
        pix::BitsOf(pix::weld::MergeManyPalettes(many, merged, count));
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(bits, c.bits) << c.what;
    ASSERT_GE(merged.size(), pix::weld::kSourceEntries) << c.what;
    EXPECT_TRUE(std::is_sorted(merged.begin(), merged.begin() + count))
        << c.what;
    // Every pair of sources merged on its own maps each entry to the same
    // color as the union of all does.
    for (std::size_t i = 0; i < many.size(); ++i) {
      for (uint16_t e = 0; e < many[i].entries; ++e) {
        EXPECT_EQ(merged[many[i].mergedIndex[e]] & 0xFFFFFF,
                  many[i].colors[e] & 0xFFFFFF)
            << c.what << ", source " << i << ", entry " << e;
      }
      if (i == 0) continue;
      const pixref::weld::PlainUnion two =
          pixref::weld::UnionOfTwo(c.palettes[0], c.palettes[i]);
      std::vector<SourcePalette> pair{PaletteOf(c.palettes[0]),
                                      PaletteOf(c.palettes[i])};
      std::vector<uint32_t> pairMerged;
      uint32_t pairCount = 0;
      pix::weld::MergeManyPalettes(pair, pairMerged, pairCount);
      EXPECT_EQ(pairCount, two.count) << c.what;
      EXPECT_TRUE(std::equal(two.merged.begin(), two.merged.begin() + 256,
                             pairMerged.begin()))
          << c.what;
      EXPECT_EQ(pair[0].mergedIndex, two.index[0]) << c.what;
      EXPECT_EQ(pair[1].mergedIndex, two.index[1]) << c.what;
    }
  }
}

TEST(PixweldMany, ReadChunkShrinksWithTheSources) {
  EXPECT_EQ(ReadChunkFor(2), RowReader::kReadChunk);
  EXPECT_EQ(ReadChunkFor(3), 512u * 1024 / 3);
  EXPECT_EQ(ReadChunkFor(4), 128u * 1024);
  EXPECT_EQ(ReadChunkFor(8), 64u * 1024);
  EXPECT_EQ(ReadChunkFor(64), 8u * 1024);
  EXPECT_EQ(ReadChunkFor(1000), 8u * 1024);
  for (std::size_t n = 2; n <= 1000; ++n) {
    // All chunks together: 512 KB, or 8 KB a source where that is more.
    EXPECT_LE(n * ReadChunkFor(n),
              std::max<std::size_t>(RowReader::kReadChunk * 2, n * 8192))
        << n;
    EXPECT_LE(ReadChunkFor(n + 1), ReadChunkFor(n)) << n;
  }
}

// The acceptance stage gives every reader of a run the chunk asked for, or
// one row where rows are longer.
TEST(PixweldMany, ReadersOfManySourcesHaveSmallBuffers) {
  pixtest::TempDir dir;
  const std::string small = dir / "small.bmp", wide = dir / "wide.bmp";
  pixtest::WriteFile(small, pixtest::MakeF(16, 16, 8).Encode());
  // 24 bits, 8000 pixels: rows of 24000 bytes, longer than 8 KB.
  pixtest::WriteFile(wide, pixtest::MakeF(8000, 2, 24).Encode());
  const struct {
    std::size_t sources;
    std::size_t expected;  // bytes of each small source's buffer
  } cases[] = {{2, RowReader::kReadChunk}, {16, 32 * 1024}, {200, 8 * 1024}};
  for (const auto& c : cases) {
    const auto sources = std::make_unique<pix::Source[]>(c.sources);
    std::vector<pix::SourceSlot> slots;
    for (std::size_t i = 0; i < c.sources; ++i) {
      slots.emplace_back(sources[i], i == 0 ? wide : small);
    }
    ASSERT_EQ(pix::OpenSources(slots, pix::SourceUse::Convert,
                               ReadChunkFor(c.sources))
                  .err,
              pix::Err::Ok);
    EXPECT_EQ(sources[0].rows().bufferBytes(),
              std::max<std::size_t>(24000, c.expected))
        << c.sources;
    for (std::size_t i = 1; i < c.sources; ++i) {
      ASSERT_EQ(sources[i].rows().bufferBytes(), c.expected) << c.sources;
    }
  }
}

// The destination's format of many sources: their own where all share it
// (wide words included), else colors, with alpha bit fields where any has
// an alpha mask, plain 32 bits where any holds fourth bytes, else 24 bits.
TEST(PixweldMany, DestinationFormatOfManySources) {
  using pix::BitCount;
  using pix::PixelFormat;
  const PixelFormat rgb24 = pix::PlainFormat(BitCount::TwentyFour);
  const PixelFormat rgb32 = pix::PlainFormat(BitCount::ThirtyTwo);
  const PixelFormat indexed = pix::PlainFormat(BitCount::Eight);
  const PixelFormat argb{BitCount::ThirtyTwo,
                         true,
                         {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
  const PixelFormat wide{
      BitCount::ThirtyTwo, true, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}};
  const PixelFormat sixtyFour = pix::PlainFormat(BitCount::SixtyFour);
  const struct {
    const char* what;
    std::vector<PixelFormat> formats;
    std::vector<char> fourthBytes;  // empty: none held
    PixelFormat expected;
    std::size_t unjoinedWide;  // UnjoinedWideSource's
  } cases[] = {
      // No 16- or 32-bit source: the merged bit count's (4 here).
      {"paletted and 24 bits",
       {indexed, rgb24, indexed},
       {},
       pix::PlainFormat(BitCount::Four),
       3},
      {"one 32-bit layout, bytes held",
       {rgb32, rgb32, rgb32},
       {1, 0, 1},
       rgb32,
       3},
      {"held beside 24 bits", {rgb24, rgb32, indexed}, {0, 1, 0}, rgb32, 3},
      {"32 bits holding nothing", {rgb24, rgb32, rgb24}, {0, 0, 0}, rgb24, 3},
      {"held beside alpha", {rgb32, rgb24, argb}, {1, 0, 0}, argb, 3},
      {"alpha, nothing held", {indexed, argb, rgb24}, {}, argb, 3},
      {"wide, all alike", {wide, wide, wide}, {}, wide, 3},
      {"wide among others", {rgb24, wide, sixtyFour}, {}, rgb24, 1},
      {"64 bits first", {sixtyFour, rgb24, wide}, {}, rgb24, 0},
      {"two of one wide layout", {sixtyFour, sixtyFour}, {}, sixtyFour, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto held = std::make_unique<bool[]>(c.formats.size());
    for (std::size_t i = 0; i < c.fourthBytes.size(); ++i) {
      held[i] = c.fourthBytes[i] != 0;
    }
    const std::span<const bool> fourth(
        held.get(), c.fourthBytes.empty() ? 0 : c.formats.size());
    const std::size_t unjoined = pix::weld::UnjoinedWideSource(c.formats);
    EXPECT_EQ(unjoined, c.unjoinedWide);
    // The format is asked for only where the wide words rule lets them
    // through.
    if (unjoined == c.formats.size()) {
      EXPECT_EQ(pix::weld::DestinationFormat(c.formats, BitCount::Four, fourth),
                c.expected);
    }
  }
}

}  // namespace
