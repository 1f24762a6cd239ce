// SPDX-License-Identifier: MIT
// Unit tests of how pixweld writes its rows (WeldLaidRows): rows built
// straight into the write buffer from the read buffers, rows built in the
// builder's own row, and stacked sources copied as one stretch of their
// files (or row by row, stored top row first) must give exactly the rows
// of the plain cell-line reference, for each direction, bit count and
// layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "checked_geometry.hpp"
#include "palette.hpp"
#include "pixweld.hpp"
#include "pixweld_reference.hpp"
#include "rows_helpers.hpp"
#include "runner.hpp"
#include "weld_fixture.hpp"

namespace pix {
namespace {

using pixtest::Bytes;
using pixtest::TempDir;
using weld::Attach;

// The destination rows that the reference builds from the bottom-up
// images `images` (of the formats `formats`) joined in direction `a`.
Bytes ReferenceRows(const pixtest::TestImage images[2],
                    const PixelFormat formats[2], Attach a) {
  TwoPalettes pl;
  pixref::weld::PlainSource sources[2];
  std::vector<SourceGeometry> geometry;
  for (unsigned k = 0; k < 2; ++k) {
    const pixtest::TestImage& image = images[k];
    pl.source[k].entries = ColorCount(pixtest::Bits(image.ih.biBitCount));
    std::copy(image.palette.begin(), image.palette.end(),
              pl.source[k].colors.begin());
    sources[k] = {static_cast<uint32_t>(image.ih.biWidth), image.ih.biBitCount,
                  pl.plain.index[k].data(), 0, formats[k].masks};
    geometry.push_back(pixtest::CheckedGeometry(
        static_cast<uint32_t>(image.ih.biWidth),
        static_cast<uint32_t>(image.rows.size()), formats[k]));
  }
  const PixelFormat geometryFormats[2] = {geometry[0].format(),
                                          geometry[1].format()};
  const PixelFormat format =
      weld::DestinationFormat(geometryFormats, pl.Merge());
  const bool stacked = weld::Stacked(a);
  const uint32_t width =
      stacked ? sources[0].width : sources[0].width + sources[1].width;
  if (a == weld::kRight) sources[1].firstCell = sources[0].width;
  if (a == weld::kLeft) sources[0].firstCell = sources[1].width;
  pixref::weld::PlainRowBuilder plain(sources[0], sources[1],
                                      pl.plain.merged.data(), width, format);
  Bytes rows;
  auto finish = [&] {
    const uint8_t* row = plain.Finish();
    rows.insert(rows.end(), row, row + plain.stride());
  };
  if (stacked) {
    const unsigned lower = a == weld::kUp ? 0 : 1;
    for (unsigned k : {lower, 1 - lower}) {
      for (const Bytes& row : images[k].rows) {
        plain.Put(k, row.data());
        finish();
      }
    }
  } else {
    const unsigned left = a == weld::kRight ? 0 : 1;
    for (std::size_t r = 0; r < images[0].rows.size(); ++r) {
      for (unsigned k : {left, 1 - left})
        plain.Put(k, images[k].rows[r].data());
      finish();
    }
  }
  return rows;
}

// Palettes of a case: one sorted palette of distinct colors for both
// sources (the merged palette is the same, each map changes nothing), one
// shuffled palette for both (each map a permutation), one random palette
// each, or entries of two colors only (a 1-bit destination, into which
// wider indices pack and pixel places past a row's end carry over).
enum class Palettes { SharedSorted, SharedShuffled, Own, TwoColors };

std::vector<uint32_t> PaletteFor(Palettes kind, uint16_t bits,
                                 std::mt19937& rng,
                                 const std::vector<uint32_t>& shuffled) {
  std::vector<uint32_t> p;
  const uint32_t n = ColorCount(pixtest::Bits(bits));
  switch (kind) {
    case Palettes::SharedSorted:
      for (uint32_t i = 0; i < n; ++i) p.push_back(0x30 + i * 0x10101);
      break;
    case Palettes::SharedShuffled:
      p.assign(shuffled.begin(), shuffled.begin() + n);
      if (std::is_sorted(p.begin(), p.end())) std::reverse(p.begin(), p.end());
      break;
    case Palettes::Own:
      for (uint32_t i = 0; i < n; ++i) p.push_back(rng() & 0xFFFFFF);
      break;
    case Palettes::TwoColors:
      for (uint32_t i = 0; i < n; ++i) p.push_back(rng() % 2 ? 0x123 : 0x456);
      break;
  }
  return p;
}

TEST(PixweldRows, WrittenRowsAreTheReferenceRows) {
  std::mt19937 rng(41);
  std::vector<uint32_t> shuffled;
  for (uint32_t i = 0; i < 256; ++i) shuffled.push_back(0x40 + i * 0x10101);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  // Widths with and without pad bytes; the 8-bit ones also run the map's
  // 16- and 8-byte steps and its tail. The tall cases give destinations
  // larger than the write buffer, so that rows are built and written
  // across its flushes.
  const struct {
    uint16_t bits1, bits2;
    std::vector<uint32_t> widths;
    uint32_t height = 3;
  } cases[] = {{1, 1, {64, 13}},    {4, 4, {8, 7}},      {8, 8, {16, 37, 100}},
               {24, 24, {4, 5}},    {1, 4, {16, 9}},     {4, 8, {8, 6}},
               {8, 24, {12, 3}},    {24, 1, {32, 7}},    {4, 1, {11, 32}},
               {1, 8, {5, 64}},     {8, 8, {1001}, 150}, {24, 24, {700}, 150},
               {4, 1, {1001}, 1100}};
  const Palettes kinds[] = {Palettes::SharedSorted, Palettes::SharedShuffled,
                            Palettes::Own, Palettes::TwoColors};
  int verbatim = 0, direct = 0, built = 0;
  for (const auto& c : cases) {
    for (const uint32_t width : c.widths) {
      for (const Palettes kind : kinds) {
        TempDir dir;
        const std::string paths[2] = {dir / "1.bmp", dir / "2.bmp"};
        for (const Attach a :
             {weld::kUp, weld::kDown, weld::kRight, weld::kLeft}) {
          const bool stacked = weld::Stacked(a);
          // Stacked: one width, the second source a row shorter; side by
          // side: one height, the second source 3 pixels wider.
          const uint32_t w2 = stacked ? width : width + 3;
          const uint32_t h2 = stacked ? c.height - 1 : c.height;
          const Bytes files[2] = {
              pixtest::RandomRows(rng, width, c.height, c.bits1, 0,
                                  PaletteFor(kind, c.bits1, rng, shuffled)),
              pixtest::RandomRows(rng, w2, h2, c.bits2, 0,
                                  PaletteFor(kind, c.bits2, rng, shuffled))};
          for (unsigned k = 0; k < 2; ++k) {
            pixtest::WriteFile(paths[k], files[k]);
          }
          SCOPED_TRACE(std::to_string(c.bits1) + "+" + std::to_string(c.bits2) +
                       " bits, width " + std::to_string(width) + ", height " +
                       std::to_string(c.height) + ", attach " +
                       std::to_string(a) + ", palettes " +
                       std::to_string(static_cast<int>(kind)));
          const Welded got = Weld(paths, a, dir / "out.bmp");
          ASSERT_EQ(got.err, Err::Ok);
          pixtest::TestImage images[2];
          for (unsigned k = 0; k < 2; ++k) {
            ASSERT_TRUE(pixtest::DecodeImage(files[k], images[k]));
          }
          const PixelFormat formats[2] = {PlainFormat(pixtest::Bits(c.bits1)),
                                          PlainFormat(pixtest::Bits(c.bits2))};
          EXPECT_TRUE(got.rows == ReferenceRows(images, formats, a));
          // Which sources are copied as they are: stacked, no pad bytes,
          // and of one bit count with a map that keeps every byte, here.
          const bool noPad =
              LinePad(LineBytes(width, pixtest::Bits(c.bits1))) == 0;
          const bool keeps = c.bits1 == 24 || kind == Palettes::SharedSorted;
          for (unsigned k = 0; k < 2; ++k) {
            if (c.bits1 == c.bits2 && kind != Palettes::TwoColors) {
              EXPECT_EQ(got.verbatim[k], stacked && noPad && keeps)
                  << "source " << k + 1;
            } else if (!stacked) {
              EXPECT_FALSE(got.verbatim[k]) << "source " << k + 1;
            }
            verbatim += got.verbatim[k];
          }
          ++(got.direct ? direct : built);
        }
      }
    }
  }
  // Every way of the product ran: copies, rows built in the write buffer,
  // rows built in the builder.
  EXPECT_GE(verbatim, 20);
  EXPECT_GE(direct, 100);
  EXPECT_GE(built, 20);
}

// A source of `format` (or of `bits` bits and the fixed masks) whose every
// stored byte is random, bottom-up as `image` and as the file's bytes,
// which store it top row first where `topDown` says so.
struct RandomSource {
  pixtest::TestImage image;
  Bytes file;
};

RandomSource MakeRandomSource(std::mt19937& rng, uint32_t width,
                              uint32_t height, const PixelFormat& format,
                              bool topDown) {
  pixtest::TestImage image =
      pixtest::MakeImage(width, height, BitsOf(format.bits), {},
                         [](uint32_t, uint32_t) { return 0u; });
  for (auto& c : image.palette) c = static_cast<uint32_t>(rng());
  for (Bytes& row : image.rows) {
    for (auto& b : row) b = static_cast<uint8_t>(rng());
  }
  if (format.bits == BitCount::Sixteen || format.bits == BitCount::ThirtyTwo) {
    image = pixtest::WithFormat(image, format);
  }
  const Bytes file = (topDown ? pixtest::TopDown(image) : image).Encode();
  return {image, file};
}

TEST(PixweldRows, PixelWordsAndTopDownRowsAreTheReferenceRows) {
  std::mt19937 rng(1212);
  const PixelFormat alpha{
      pix::BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
  const PixelFormat f565{
      pix::BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}};
  const struct {
    PixelFormat f1, f2;
    bool top1, top2;
    // Stacked, each source's rows are copied as they are stored.
    bool verbatim1, verbatim2;
  } cases[] = {
      // One layout in both header forms: the rows are copied, from a
      // top-down source row by row.
      {PlainFormat(pix::BitCount::ThirtyTwo),
       {pix::BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0}},
       false,
       true,
       true,
       true},
      {alpha, alpha, true, false, true, true},
      {PlainFormat(pix::BitCount::Sixteen), PlainFormat(pix::BitCount::Sixteen),
       false, false, true, true},
      // Colors: a 24-bit or a 32-bit destination, in which 8-bit channels
      // at the places of the destination's are copied too.
      {f565, PlainFormat(pix::BitCount::TwentyFour), true, false, false, true},
      {PlainFormat(pix::BitCount::ThirtyTwo), PlainFormat(pix::BitCount::Eight),
       false, true, false, false},
      {alpha, PlainFormat(pix::BitCount::TwentyFour), false, false, true,
       false},
      {PlainFormat(pix::BitCount::Four), alpha, true, true, false, true},
      {alpha, PlainFormat(pix::BitCount::Sixteen), false, false, true, false},
      // Top-down paletted rows.
      {PlainFormat(pix::BitCount::Eight), PlainFormat(pix::BitCount::Eight),
       true, true, false, false},
  };
  for (const auto& c : cases) {
    // Widths whose 16-bit rows have pad bytes and whose rows do not.
    for (const uint32_t width : {4u, 7u}) {
      TempDir dir;
      const std::string paths[2] = {dir / "1.bmp", dir / "2.bmp"};
      for (const Attach a :
           {weld::kUp, weld::kDown, weld::kRight, weld::kLeft}) {
        const bool stacked = weld::Stacked(a);
        const RandomSource sources[2] = {
            MakeRandomSource(rng, width, 5, c.f1, c.top1),
            MakeRandomSource(rng, stacked ? width : width + 3, stacked ? 3 : 5,
                             c.f2, c.top2)};
        for (unsigned k = 0; k < 2; ++k) {
          pixtest::WriteFile(paths[k], sources[k].file);
        }
        SCOPED_TRACE(std::to_string(BitsOf(c.f1.bits)) + "+" +
                     std::to_string(BitsOf(c.f2.bits)) + " bits, width " +
                     std::to_string(width) + ", attach " + std::to_string(a));
        const Welded got = Weld(paths, a, dir / "out.bmp");
        ASSERT_EQ(got.err, Err::Ok);
        const pixtest::TestImage images[2] = {sources[0].image,
                                              sources[1].image};
        const PixelFormat formats[2] = {c.f1, c.f2};
        EXPECT_TRUE(got.rows == ReferenceRows(images, formats, a));
        // A copied source's rows are the destination's: of its bit count,
        // and without pad bytes.
        auto noPad = [width](const PixelFormat& f) {
          return LinePad(LineBytes(width, f.bits)) == 0;
        };
        EXPECT_EQ(got.verbatim[0], c.verbatim1 && stacked && noPad(c.f1));
        EXPECT_EQ(got.verbatim[1], c.verbatim2 && stacked && noPad(c.f2));
      }
    }
  }
}

}  // namespace
}  // namespace pix
