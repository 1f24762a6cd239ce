// SPDX-License-Identifier: MIT
// Unit tests of the source layouts beyond 1, 4, 8 and 24 bits bottom-up:
// the colors of masked pixel words, the checks of bit fields and heights,
// and rows stored top row first read as the bottom-up rows they stand for.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "bits.hpp"
#include "bmp.hpp"
#include "bmpfile.hpp"
#include "masked_colors.hpp"
#include "messages.hpp"
#include "rows_helpers.hpp"
#include "runner.hpp"
#include "source.hpp"

namespace {

using pix::ChannelMasks;
using pix::Err;
using pix::MaskedColors;
using pix::PixelFormat;
using pixtest::Bytes;
using pixtest::TempDir;
using pixtest::TestImage;

TEST(MaskedColors, ChannelsScaleToTheNearestEightBitValue) {
  // 5-6-5 and 5-5-5: the literal values, not those of bit replication
  // (24, 198 and 44).
  const MaskedColors rgb565({0xF800, 0x07E0, 0x001F, 0});
  EXPECT_EQ(rgb565.ColorOf(3), 0xFF000019u);         // blue 3 -> 25
  EXPECT_EQ(rgb565.ColorOf(24), 0xFF0000C5u);        // blue 24 -> 197
  EXPECT_EQ(rgb565.ColorOf(11u << 5), 0xFF002D00u);  // green 11 -> 45
  EXPECT_EQ(rgb565.ColorOf(0xFFFF), 0xFFFFFFFFu);
  // 4-4-4-4 with alpha, and 8-bit channels kept as they are.
  const MaskedColors argb4444({0x0F00, 0x00F0, 0x000F, 0xF000});
  EXPECT_EQ(argb4444.ColorOf(0x1234), 0x11223344u);
  const MaskedColors bgra({0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF});
  EXPECT_EQ(bgra.ColorOf(0x11223344), 0x44332211u);
  // A zero mask gives 0; bits outside the masks give nothing.
  const MaskedColors noGreen({0x7C00, 0, 0x001F, 0});
  EXPECT_EQ(noGreen.ColorOf(0xFFFF), 0xFFFF00FFu);
  // Every value of every channel width against the definition.
  for (unsigned n = 1; n <= 8; ++n) {
    const uint32_t top = (1u << n) - 1;
    const MaskedColors one({top << 3, 0, 0, 0});
    for (uint32_t v = 0; v <= top; ++v) {
      EXPECT_EQ(one.ColorOf(v << 3) >> 16 & 0xFF, (v * 255 + top / 2) / top)
          << n << " bits, value " << v;
    }
  }
}

// A 3 x 2 image of `bits` with the headers of `compression`, `infoBytes`
// and the mask words at 54.
Bytes MaskedFile(uint16_t bits, uint32_t compression, uint32_t infoBytes,
                 const std::vector<uint32_t>& words, int32_t width = 3) {
  TestImage img = pixtest::MakeImage(
      3, 2, bits, {},
      [](uint32_t x, uint32_t y) { return 0x01020304u * (x + 3 * y + 1); });
  img.ih.biWidth = width;  // the rows stay those of 3 pixels
  img.ih.biSize = infoBytes;
  img.ih.biCompression = compression;
  img.headerTail.assign(infoBytes - 40, 0);
  for (std::size_t i = 0; i < words.size(); ++i) {
    Bytes word(4);
    pix::Store32(word.data(), words[i]);
    if (img.headerTail.size() < 4 * i + 4) img.headerTail.resize(4 * i + 4, 0);
    std::copy(word.begin(), word.end(), img.headerTail.begin() + 4 * i);
  }
  img.fh.bfOffBits = static_cast<uint32_t>(54 + img.headerTail.size());
  img.fh.bfSize = img.fh.bfOffBits + img.ih.biSizeImage;
  return img.Encode();
}

// `file` with another bit count in its header.
Bytes WithBitCount(Bytes file, uint16_t bits) {
  pix::Store16(&file[28], bits);
  return file;
}

// The outcome of the source checks on `file`: "" when accepted, else the
// status and reason.
std::string Checked(const Bytes& file) {
  TempDir dir;
  const std::string path = dir / "s.bmp";
  pixtest::WriteFile(path, file);
  pix::Source src;
  const pix::Outcome o =
      pix::OpenSources({{src, path}}, pix::SourceUse::Convert);
  if (o.err == Err::Ok) return "";
  return std::to_string(pix::StatusOf(o.err)) + " " +
         std::string(o.reason.text());
}

TEST(Layouts, BitFieldsAreCheckedAfterTheBitCount) {
  const struct {
    const char* what;
    Bytes file;
    const char* outcome;
  } cases[] = {
      {"16-bit plain", MaskedFile(16, 0, 40, {}), ""},
      {"32-bit plain, any mask words", MaskedFile(32, 0, 124, {1, 3, 7, 9}),
       ""},
      {"5-6-5", MaskedFile(16, 3, 40, {0xF800, 0x07E0, 0x001F}), ""},
      {"4-4-4-4 in a V4 header",
       MaskedFile(16, 3, 108, {0x0F00, 0x00F0, 0x000F, 0xF000}), ""},
      {"alpha word ignored by a 40-byte header",
       MaskedFile(32, 3, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF00FF00}), ""},
      {"alpha bit fields read the alpha word",
       MaskedFile(32, 6, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF00FF00}),
       "15 bit fields"},
      {"zero masks", MaskedFile(32, 3, 40, {0, 0, 0}), ""},
      {"a channel wider than 8 bits",
       MaskedFile(32, 3, 40, {0x3FF00000, 0xFF00, 0xFF}), ""},
      {"10-10-10-2 in a V4 header",
       MaskedFile(32, 3, 108, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}), ""},
      {"wide channels that share a bit",
       MaskedFile(32, 3, 40, {0x7FF00000, 0x001FF800, 0x7FF}), "15 bit fields"},
      {"a mask with a gap", MaskedFile(16, 3, 40, {0xF801, 0x07E0, 0x001E}),
       "15 bit fields"},
      {"masks that share a bit", MaskedFile(16, 3, 40, {0xF800, 0x0FE0, 0x1F}),
       "15 bit fields"},
      {"a mask outside a 16-bit pixel",
       MaskedFile(16, 3, 40, {0xF8000, 0x07E0, 0x001F}), "15 bit fields"},
      {"bit fields of 24 bits are a compression",
       MaskedFile(24, 3, 40, {0xFF0000, 0xFF00, 0xFF}), "12 "},
      {"bit fields of 64 bits are a compression",
       MaskedFile(64, 3, 40, {0xFF0000, 0xFF00, 0xFF}), "12 "},
      {"64 bits without bit fields", MaskedFile(64, 0, 40, {}), ""},
      {"the bit count before the bit fields",
       WithBitCount(MaskedFile(16, 0, 40, {}), 3), "15 3 bits per pixel"},
      {"bit fields before the width", MaskedFile(16, 3, 40, {3, 3, 3}, -1),
       "15 bit fields"},
      {"a 16-bit width of 0", MaskedFile(16, 0, 40, {}, 0), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Checked(c.file), c.outcome) << c.what;
}

TEST(Layouts, NegativeHeightsDownToTheMostNegative) {
  const struct {
    int32_t height;
    const char* outcome;
  } cases[] = {
      {-1, ""}, {-3, ""}, {-4, "16 "}, {INT32_MIN, "15 height -2147483648"}};
  for (const auto& c : cases) {
    TestImage img = pixtest::MakeF(5, 3, 8);
    img.ih.biHeight = c.height;
    EXPECT_EQ(Checked(img.Encode()), c.outcome) << c.height;
  }
}

// A top-down file reads, row by row from the bottom, as the bottom-up file
// of the same picture: from every start, with fewer rows announced than
// read, whole rows and parts, and rows longer than the read buffer.
// Only the acceptance stage makes a geometry: it has no constructor that
// another caller could reach.
static_assert(!std::is_default_constructible_v<pix::SourceGeometry>);
static_assert(!std::is_constructible_v<pix::SourceGeometry, uint32_t, uint32_t,
                                       const PixelFormat&, bool,
                                       pix::RowEncoding, uint64_t>);

// A checked geometry's values, the derived ones worked out from width, bit
// count and format, for each layout and both row orders.
TEST(Layouts, GeometryOfEachLayout) {
  TempDir dir;
  const PixelFormat fields565{
      pix::BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}};
  const struct {
    uint32_t width;
    uint16_t bits;
    PixelFormat format;
    bool topDown;
    pix::PixelLayout layout;
    uint16_t colors;
    uint32_t lineBytes, stride;
    uint64_t rowsOffset;
  } cases[] = {
      {13, 1, pix::PlainFormat(pix::BitCount::One), false,
       pix::PixelLayout::Indexed, 2, 2, 4, 62},
      {7, 4, pix::PlainFormat(pix::BitCount::Four), true,
       pix::PixelLayout::Indexed, 16, 4, 4, 118},
      {5, 8, pix::PlainFormat(pix::BitCount::Eight), false,
       pix::PixelLayout::Indexed, 256, 5, 8, 1078},
      {3, 16, fields565, false, pix::PixelLayout::MaskedWords, 0, 6, 8, 66},
      {5, 24, pix::PlainFormat(pix::BitCount::TwentyFour), true,
       pix::PixelLayout::BlueGreenRed, 0, 15, 16, 54},
      {0, 24, pix::PlainFormat(pix::BitCount::TwentyFour), false,
       pix::PixelLayout::BlueGreenRed, 0, 0, 0, 54},
      {3, 32, pix::PlainFormat(pix::BitCount::ThirtyTwo), false,
       pix::PixelLayout::MaskedWords, 0, 12, 12, 54},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " pixels of " +
                 std::to_string(c.bits) + " bits");
    TestImage img = pixtest::MakeImage(c.width, 3, c.bits, {},
                                       [](uint32_t, uint32_t) { return 0u; });
    if (c.format.bitFields) img = pixtest::WithFormat(img, c.format);
    if (c.topDown) img = pixtest::TopDown(img);
    pixtest::WriteFile(dir / "g.bmp", img.Encode());
    pix::Source src;
    ASSERT_TRUE(pixtest::OpenRows(src, dir / "g.bmp"));
    const pix::SourceGeometry& g = src.geometry();
    EXPECT_EQ(g.width(), c.width);
    EXPECT_EQ(g.height(), 3u);
    EXPECT_EQ(g.bits(), pixtest::Bits(c.bits));
    EXPECT_EQ(g.format(), c.format);
    EXPECT_EQ(g.topDown(), c.topDown);
    EXPECT_EQ(g.encoding(), pix::RowEncoding::None);
    EXPECT_EQ(g.layout(), c.layout);
    EXPECT_EQ(g.colors(), c.colors);
    EXPECT_EQ(g.lineBytes(), c.lineBytes);
    EXPECT_EQ(g.stride(), c.stride);
    EXPECT_EQ(g.rowsOffset(), c.rowsOffset);
  }
}

TEST(Layouts, TopDownRowsReadAsTheBottomUpOnes) {
  std::mt19937 rng(21);
  const struct {
    uint32_t width, height;
    uint16_t bits;
  } shapes[] = {
      {5, 7, 24}, {13, 40, 1}, {3, 9, 16}, {7, 3000, 32}, {70000, 3, 32}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height) +
                 "@" + std::to_string(s.bits));
    TempDir dir;
    const Bytes bottomUp = pixtest::RandomRows(rng, s.width, s.height, s.bits);
    TestImage img;
    ASSERT_TRUE(pixtest::DecodeImage(bottomUp, img));
    pixtest::WriteFile(dir / "up.bmp", bottomUp);
    pixtest::WriteFile(dir / "down.bmp", pixtest::TopDown(img).Encode());
    pix::Source up, down;
    ASSERT_TRUE(pixtest::OpenRows(up, dir / "up.bmp"));
    ASSERT_TRUE(pixtest::OpenRows(down, dir / "down.bmp"));
    EXPECT_TRUE(down.geometry().topDown());
    EXPECT_EQ(down.geometry().height(), s.height);
    const uint32_t stride = up.geometry().stride();
    for (const uint32_t first : {0u, s.height / 2, s.height - 1}) {
      for (const uint64_t announced : {uint64_t{UINT64_MAX}, uint64_t{1}}) {
        up.rows().SeekRow(first, announced);
        down.rows().SeekRow(first, announced);
        for (uint32_t r = first; r < s.height; ++r) {
          const uint8_t* a = nullptr;
          const uint8_t* b = nullptr;
          if (r % 3 == 2 && stride > 2) {
            ASSERT_EQ(up.rows().NextRowPart(1, stride - 2, a), Err::Ok);
            ASSERT_EQ(down.rows().NextRowPart(1, stride - 2, b), Err::Ok);
            ASSERT_EQ(Bytes(a, a + stride - 2), Bytes(b, b + stride - 2))
                << "part of row " << r;
            continue;
          }
          ASSERT_EQ(up.rows().NextRow(a), Err::Ok);
          ASSERT_EQ(down.rows().NextRow(b), Err::Ok);
          ASSERT_EQ(Bytes(a, a + stride), Bytes(b, b + stride)) << "row " << r;
        }
      }
    }
  }
}

}  // namespace
