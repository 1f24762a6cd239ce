// SPDX-License-Identifier: MIT
// End-to-end tests of the pixweld binary on bitmaps the tests write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bits.hpp"
#include "bmp.hpp"
#include "bmpfile.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::RunTool;
using pixtest::TempDir;
using pixtest::TestImage;
using Strings = std::vector<std::string>;

const char kUsage[] =
    "Usage:\npixweld  -option [Souce1 BMP FILE] [Souce2 BMP FILE] [OUT PUT BMP "
    "FILE]\n-option :\n\t\t-u\tSouce2 attach to Souce1 Up\n\t\t-d\tSouce2 "
    "attach to Souce1 Low\n\t\t-r\tSouce2 attach to Souce1 "
    "Right\n\t\t-l\tSouce2 attach to Souce1 Left\n";

// An image with a fresh header, `palette` (zero entries up to ColorCount)
// and the stored rows as given, bottom row first, pad bytes included.
TestImage Raw(uint32_t w, uint32_t h, uint16_t bits,
              std::vector<uint32_t> palette, std::vector<Bytes> rows) {
  TestImage img;
  pix::MakeFreshHeader(w, h, pixtest::Bits(bits), img.fh, img.ih);
  palette.resize(pix::ColorCount(pixtest::Bits(bits)), 0);
  img.palette = std::move(palette);
  img.rows = std::move(rows);
  return img;
}

// The color 0xRRGGBB of picture pixel (x, y).
uint32_t ColorAt(const TestImage& img, uint32_t x, uint32_t y) {
  const uint32_t v = pixtest::PixelAt(img, x, y);
  return img.ih.biBitCount == 24 ? v : img.palette.at(v) & 0xFFFFFF;
}

TestImage ReadImage(const std::string& path) {
  TestImage img;
  EXPECT_TRUE(pixtest::DecodeImage(pixtest::ReadFile(path), img)) << path;
  return img;
}

// Where a destination pixel comes from: source 0 or 1 and its pixel there.
struct Place {
  unsigned source;
  uint32_t x, y;
};

// The source pixel that direction `d` ('u', 'd', 'r', 'l') puts at picture
// column x, row y (0 = top) of the destination of sources w1 x h1 and
// w2 x h2.
Place PlaceOf(char d, uint32_t w1, uint32_t h1, uint32_t w2, uint32_t h2,
              uint32_t x, uint32_t y) {
  switch (d) {
    case 'u':  // source 2 on top
      return y < h2 ? Place{1, x, y} : Place{0, x, y - h2};
    case 'd':
      return y < h1 ? Place{0, x, y} : Place{1, x, y - h1};
    case 'r':
      return x < w1 ? Place{0, x, y} : Place{1, x - w1, y};
    default:  // 'l': source 2 on the left
      return x < w2 ? Place{1, x, y} : Place{0, x - w2, y};
  }
}

// Exact destination bytes, worked out by hand from the cell mechanics:
// unpack each source row through its index map into one cell line, pack
// it, zero the pad. Source pad bytes hold 0xEE so a copied pad shows.
TEST(Pixweld, ExactBytesOfMixedBitCounts) {
  const uint32_t kGray = 0x111111;
  std::vector<uint32_t> grays, reversed;
  for (uint32_t k = 0; k < 16; ++k) {
    grays.push_back(k * kGray);
    reversed.push_back((15 - k) * kGray);
  }
  struct Case {
    const char* what;
    const char* option;
    TestImage s1, s2, expected;
  };
  const Case cases[] = {
      // Merged black, blue, white: 4 bits. Source 1's last row leaves its
      // trailing bit (a white, index 2) in cell 5, which source 2's 8-bit
      // row does not write: it lands in the low nibble of byte 2.
      {"1 bit with 8 bits, up", "-u",
       Raw(5, 2, 1, {0x000000, 0xFFFFFF},
           {{0xB5, 0xEE, 0xEE, 0xEE}, {0x4E, 0xEE, 0xEE, 0xEE}}),
       Raw(5, 1, 8, {0x0000FF, 0xFFFFFF},
           {{0x01, 0x00, 0x05, 0x01, 0x00, 0xEE, 0xEE, 0xEE}}),
       Raw(5, 3, 4, {0x000000, 0x0000FF, 0xFFFFFF},
           {{0x20, 0x22, 0x02, 0},
            {0x02, 0x00, 0x22, 0},
            {0x21, 0x02, 0x12, 0}})},
      // The 4-bit grays in reverse order map k to 15 - k; the 8-bit
      // source's colors are among them, so 16 colors: 4 bits. Source 2
      // comes first; its last trailing nibble (7 -> 8) stays in cell 3.
      {"8 bits with 4 bits, down", "-d",
       Raw(3, 1, 8, {2 * kGray, 15 * kGray, kGray}, {{0x01, 0x02, 0x00, 0xEE}}),
       Raw(3, 2, 4, reversed,
           {{0x12, 0x3F, 0xEE, 0xEE}, {0xA5, 0x07, 0xEE, 0xEE}}),
       Raw(3, 3, 4, grays,
           {{0xED, 0xC0, 0, 0}, {0x5A, 0xF8, 0, 0}, {0xF1, 0x28, 0, 0}})},
      // 24 bits: paletted pixels become their colors (the reserved byte
      // dropped), source 2 on the left.
      {"8 bits with 24 bits, left", "-l",
       Raw(2, 2, 8, {0x7FA1B2C3, 0x010203},
           {{0x01, 0x00, 0xEE, 0xEE}, {0x00, 0x01, 0xEE, 0xEE}}),
       Raw(1, 2, 24, {}, {{0x11, 0x22, 0x33, 0xEE}, {0x44, 0x55, 0x66, 0xEE}}),
       Raw(3, 2, 24, {},
           {{0x11, 0x22, 0x33, 0x03, 0x02, 0x01, 0xC3, 0xB2, 0xA1, 0, 0, 0},
            {0x44, 0x55, 0x66, 0xC3, 0xB2, 0xA1, 0x03, 0x02, 0x01, 0, 0, 0}})},
      // Source 2 (white first: inverted) overwrites the seven trailing
      // cells of source 1 from cell 9; its own trailing cells 18 to 23 fill
      // the last byte past the width.
      {"two 1-bit 9 wide, right", "-r",
       Raw(9, 1, 1, {0x000000, 0xFFFFFF}, {{0xA5, 0xFF, 0xEE, 0xEE}}),
       Raw(9, 1, 1, {0xFFFFFF, 0x000000}, {{0x3C, 0x55, 0xEE, 0xEE}}),
       Raw(18, 1, 1, {0x000000, 0xFFFFFF}, {{0xA5, 0xE1, 0xD5, 0x00}})},
  };
  for (const Case& c : cases) {
    TempDir dir;
    pixtest::WriteFile(dir / "a.bmp", c.s1.Encode());
    pixtest::WriteFile(dir / "b.bmp", c.s2.Encode());
    const auto r = RunTool("pixweld", {c.option, "a", "b", "o"}, dir.path());
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.ErrAfterBanner(), "") << c.what;
    ASSERT_TRUE(pixtest::Exists(dir / "o.bmp")) << c.what;
    EXPECT_EQ(pixtest::ReadFile(dir / "o.bmp"), c.expected.Encode()) << c.what;
  }
  // The fresh header of the last case, spelled out.
  const Bytes& header = cases[3].expected.Encode();
  EXPECT_EQ(pix::Load32(&header[2]), 66u);       // bfSize
  EXPECT_EQ(pix::Load32(&header[10]), 62u);      // bfOffBits
  EXPECT_EQ(pix::Load32(&header[14 + 20]), 4u);  // biSizeImage
}

// A 108-byte info header keeps the palette 68 bytes further on: the
// palette is read from 14 + biSize and the rows from bfOffBits.
TEST(Pixweld, PaletteFollowsALongerInfoHeader) {
  const TestImage white = Raw(3, 1, 1, {0xFFFFFF, 0x0000FF}, {{0x40, 0, 0, 0}});
  Bytes v4 = white.Encode();
  v4.insert(v4.begin() + 54, 68, 0x00);
  pix::Store32(&v4[10], pix::Load32(&v4[10]) + 68);  // bfOffBits
  pix::Store32(&v4[14], 108);                        // biSize
  TempDir dir;
  pixtest::WriteFile(dir / "a.bmp", v4);
  pixtest::WriteFile(dir / "b.bmp", white.Encode());
  const auto r = RunTool("pixweld", {"-r", "a", "b", "o"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Merged: blue then white, so the map is 0 -> 1, 1 -> 0; the last bit is
  // a trailing bit of b.bmp (0 -> white).
  EXPECT_EQ(pixtest::ReadFile(dir / "o.bmp"),
            Raw(6, 1, 1, {0x0000FF, 0xFFFFFF}, {{0xB7, 0, 0, 0}}).Encode());
}

// 24-bit images 0 pixels wide hold no row bytes, however many rows they
// claim: side by side they give a destination of headers only.
TEST(Pixweld, RowsWithoutPixels) {
  TestImage tall = Raw(0, 0, 24, {}, {});
  tall.ih.biHeight = 0x7FFFFFFF;
  TempDir dir;
  pixtest::WriteFile(dir / "a.bmp", tall.Encode());
  const auto r = RunTool("pixweld", {"-r", "a", "a", "o"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pixtest::ReadFile(dir / "o.bmp"), tall.Encode());
}

// Every destination pixel has the color of the source pixel that the
// direction puts there.
TEST(Pixweld, EachDirectionPlacesTheSources) {
  struct Case {
    const char* option;
    uint16_t bits1, bits2, bits;
    uint32_t w1, h1, w2, h2;
  };
  const Case cases[] = {
      {"-u", 8, 1, 4, 8, 3, 8, 5},      {"-d", 8, 1, 4, 8, 3, 8, 5},
      {"-r", 4, 24, 24, 10, 20, 5, 20}, {"-l", 4, 24, 24, 10, 20, 5, 20},
      {"-r", 1, 8, 4, 7, 4, 3, 4},      {"-U", 24, 4, 24, 7, 2, 7, 3},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const TestImage s1 = pixtest::MakeF(c.w1, c.h1, c.bits1);
    const TestImage s2 = pixtest::MakeF(c.w2, c.h2, c.bits2);
    pixtest::WriteFile(dir / "a.bmp", s1.Encode());
    pixtest::WriteFile(dir / "b.bmp", s2.Encode());
    const auto r = RunTool("pixweld", {c.option, "a", "b", "o"}, dir.path());
    ASSERT_EQ(r.status, 0) << c.option << "\n" << r.err;
    const TestImage out = ReadImage(dir / "o.bmp");
    const bool stacked =
        c.option[1] == 'u' || c.option[1] == 'U' || c.option[1] == 'd';
    const uint32_t W = stacked ? c.w1 : c.w1 + c.w2;
    const uint32_t H = stacked ? c.h1 + c.h2 : c.h1;
    ASSERT_EQ(out.ih.biWidth, static_cast<int32_t>(W)) << c.option;
    ASSERT_EQ(out.ih.biHeight, static_cast<int32_t>(H)) << c.option;
    EXPECT_EQ(out.ih.biBitCount, c.bits) << c.option;
    const char d = static_cast<char>(std::tolower(c.option[1]));
    const TestImage* sources[2] = {&s1, &s2};
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        const Place p = PlaceOf(d, c.w1, c.h1, c.w2, c.h2, x, y);
        ASSERT_EQ(ColorAt(out, x, y), ColorAt(*sources[p.source], p.x, p.y))
            << c.option << " at " << x << "," << y;
      }
    }
  }
}

// Palette entries that differ only in their reserved byte are two entries
// of the merged palette, which is sorted by the whole 4-byte value (the
// reserved byte weighs most), so they count towards the bit count. The
// two entries of one color (one in each source) are neighbours in that
// order: a merge that compared colors alone, even only neighbouring ones,
// would keep half of them and need fewer bits. A pixel takes the last
// merged entry of its color.
TEST(Pixweld, EntriesThatDifferInTheReservedByteAreTwo) {
  constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;
  // Eight colors, each with the reserved byte 2k in source 1 and 2k + 1
  // in source 2; the zero entries after them are color 0 in both.
  std::vector<uint32_t> eight1, eight2;
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t color = 0x102030 + k * 0x150B07;
    eight1.push_back(2 * k << 24 | color);
    eight2.push_back((2 * k + 1) << 24 | color);
  }
  std::vector<uint32_t> merged8 = {0};
  for (uint32_t k = 0; k < 8; ++k) {
    merged8.push_back(eight1[k]);
    merged8.push_back(eight2[k]);
  }
  struct Case {
    const char* what;
    uint16_t bits;  // of both sources
    std::vector<uint32_t> palette1, palette2;
    std::vector<uint32_t> merged;  // the merged entries, in order
    uint16_t mergedBits;
  };
  const Case kCases[] = {
      {"two 1-bit palettes of red and green",
       1,
       {kRed, 2u << 24 | kGreen},
       {1u << 24 | kRed, 3u << 24 | kGreen},
       {kRed, 1u << 24 | kRed, 2u << 24 | kGreen, 3u << 24 | kGreen},
       4},
      {"two 8-bit palettes of eight colors", 8, eight1, eight2, merged8, 8},
  };
  constexpr uint32_t kWidth = 8, kHeight1 = 3, kHeight2 = 2;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const uint32_t used = c.bits == 1 ? 2 : 9;  // indices 8: a zero entry
    const auto pixel1 = [&](uint32_t x, uint32_t y) {
      return (x * 3 + y * 5 + x * y) % used;
    };
    const auto pixel2 = [&](uint32_t x, uint32_t y) {
      return (x * 7 + y * 2 + 1) % used;
    };
    const TestImage s1 =
        pixtest::MakeImage(kWidth, kHeight1, c.bits, c.palette1, pixel1);
    const TestImage s2 =
        pixtest::MakeImage(kWidth, kHeight2, c.bits, c.palette2, pixel2);
    TempDir dir;
    pixtest::WriteFile(dir / "a.bmp", s1.Encode());
    pixtest::WriteFile(dir / "b.bmp", s2.Encode());
    const auto r = RunTool("pixweld", {"-d", "a", "b", "o"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const TestImage out = ReadImage(dir / "o.bmp");
    EXPECT_EQ(out.ih.biBitCount, c.mergedBits);
    std::vector<uint32_t> palette = c.merged;
    palette.resize(pix::ColorCount(pixtest::Bits(c.mergedBits)), 0);
    EXPECT_EQ(out.palette, palette);
    // The last merged entry of the color of source entry `i` of `p`.
    const auto lastOfColor = [&](const std::vector<uint32_t>& p, uint32_t i) {
      const uint32_t color = i < p.size() ? p[i] & 0xFFFFFF : 0;
      uint32_t at = 0;
      for (uint32_t m = 0; m < c.merged.size(); ++m) {
        if ((c.merged[m] & 0xFFFFFF) == color) at = m;
      }
      return at;
    };
    // Source 2 below source 1; 8 columns leave no bits past the width.
    const TestImage want = pixtest::MakeImage(
        kWidth, kHeight1 + kHeight2, c.mergedBits, palette,
        [&](uint32_t x, uint32_t y) {
          return y < kHeight1
                     ? lastOfColor(c.palette1, pixel1(x, y))
                     : lastOfColor(c.palette2, pixel2(x, y - kHeight1));
        });
    EXPECT_EQ(pixtest::ReadFile(dir / "o.bmp"), want.Encode());
  }
}

// The pixel formats of the cases below.
const pix::PixelFormat k555{
    pix::BitCount::Sixteen, true, {0x7C00, 0x03E0, 0x001F, 0}};
const pix::PixelFormat k565{
    pix::BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}};
const pix::PixelFormat k4444{
    pix::BitCount::Sixteen, true, {0x0F00, 0x00F0, 0x000F, 0xF000}};
const pix::PixelFormat k888{
    pix::BitCount::ThirtyTwo, true, {0x00FF0000, 0x0000FF00, 0x000000FF, 0}};
const pix::PixelFormat k8888{pix::BitCount::ThirtyTwo,
                             true,
                             {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};

// `image` (16 or 32 bits) with the headers of `format`.
TestImage As(const pix::PixelFormat& format, TestImage image) {
  return pixtest::WithFormat(std::move(image), format);
}

// Exact destination bytes where a source has 16 or 32 bits. Channels scale
// to the nearest 8-bit value: 5 bits 3 -> 25 (0x19), 24 -> 197 (0xC5),
// 31 -> 255; 6 bits 11 -> 45 (0x2D); 4 bits v -> 17 v. Source pad bytes
// hold 0xEE, which no destination may show.
TEST(Pixweld, ExactBytesOfPixelWords) {
  // 8-8-8 bit fields in a version 4 header whose alpha mask is 0.
  TestImage v4NoAlpha =
      As(k8888, Raw(1, 1, 32, {}, {{0x04, 0x05, 0x06, 0xCD}}));
  pix::Store32(&v4NoAlpha.headerTail[12], 0);
  struct Case {
    const char* what;
    const char* option;
    TestImage s1, s2, expected;
  };
  const Case cases[] = {
      // The 5-6-5 words 0x1978 (red 3, green 11, blue 24) and 0x07E0.
      {"5-6-5 beside 24 bits: 24 bits", "-r",
       As(k565, Raw(2, 1, 16, {}, {{0x78, 0x19, 0xE0, 0x07}})),
       Raw(1, 1, 24, {}, {{0x11, 0x22, 0x33, 0xEE}}),
       Raw(3, 1, 24, {},
           {{0xC5, 0x2D, 0x19, 0x00, 0xFF, 0x00, 0x11, 0x22, 0x33, 0, 0, 0}})},
      // 0x8F1F: the top bit set, red 3, green 24, blue 31. The palette
      // entry's reserved byte 0x7F is dropped.
      {"16-bit BI_RGB below 8 bits: the top bit dropped", "-d",
       Raw(1, 1, 16, {}, {{0x1F, 0x8F, 0xEE, 0xEE}}),
       Raw(1, 1, 8, {0x7F102030}, {{0x00, 0xEE, 0xEE, 0xEE}}),
       Raw(1, 2, 24, {}, {{0x30, 0x20, 0x10, 0}, {0xFF, 0xC5, 0x19, 0}})},
      // 0x8C3F: alpha 8, red 12, green 3, blue 15; the palette color gets
      // alpha 255.
      {"4-4-4-4 under 1 bit: 32-bit bit fields with alpha", "-u",
       As(k4444, Raw(1, 1, 16, {}, {{0x3F, 0x8C, 0xEE, 0xEE}})),
       Raw(1, 1, 1, {0, 0xAAFFFFFF}, {{0x80, 0xEE, 0xEE, 0xEE}}),
       As(k8888, Raw(1, 2, 32, {},
                     {{0xFF, 0x33, 0xCC, 0x88}, {0xFF, 0xFF, 0xFF, 0xFF}}))},
      // One layout: the words as they are, fourth bytes included, in
      // source 1's header form.
      {"32-bit BI_RGB with 8-8-8 bit fields: BI_RGB", "-r",
       Raw(1, 1, 32, {}, {{0x01, 0x02, 0x03, 0xAB}}), v4NoAlpha,
       Raw(2, 1, 32, {}, {{0x01, 0x02, 0x03, 0xAB, 0x04, 0x05, 0x06, 0xCD}})},
      {"8-8-8 bit fields with 32-bit BI_RGB: three masks", "-l", v4NoAlpha,
       Raw(1, 1, 32, {}, {{0x01, 0x02, 0x03, 0xAB}}),
       As(k888, Raw(2, 1, 32, {},
                    {{0x01, 0x02, 0x03, 0xAB, 0x04, 0x05, 0x06, 0xCD}}))},
      // Fourth bytes that hold something are kept: 32-bit BI_RGB, the
      // other source's pixels 255 there; the alpha of 32-bit bit fields
      // beside an alpha mask. All 0 they hold nothing.
      {"32-bit BI_RGB under 24 bits: its fourth bytes kept", "-u",
       Raw(2, 1, 32, {}, {{0x01, 0x02, 0x03, 0xAB, 0x04, 0x05, 0x06, 0xCD}}),
       Raw(2, 1, 24, {}, {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xEE, 0xEE}}),
       Raw(2, 2, 32, {},
           {{0x01, 0x02, 0x03, 0xAB, 0x04, 0x05, 0x06, 0xCD},
            {0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0xFF}})},
      {"32-bit BI_RGB of fourth bytes 0 under 24 bits: 24 bits", "-u",
       Raw(2, 1, 32, {}, {{0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x06, 0x00}}),
       Raw(2, 1, 24, {}, {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xEE, 0xEE}}),
       Raw(2, 2, 24, {},
           {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0},
            {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0}})},
      {"32-bit BI_RGB beside 4-4-4-4: its fourth bytes the alpha", "-r",
       Raw(1, 1, 32, {}, {{0x01, 0x02, 0x03, 0xAB}}),
       As(k4444, Raw(1, 1, 16, {}, {{0x3F, 0x8C, 0xEE, 0xEE}})),
       As(k8888, Raw(2, 1, 32, {},
                     {{0x01, 0x02, 0x03, 0xAB, 0xFF, 0x33, 0xCC, 0x88}}))},
      {"32-bit BI_RGB of fourth bytes 0 beside 4-4-4-4: alpha 255", "-r",
       Raw(1, 1, 32, {}, {{0x01, 0x02, 0x03, 0x00}}),
       As(k4444, Raw(1, 1, 16, {}, {{0x3F, 0x8C, 0xEE, 0xEE}})),
       As(k8888, Raw(2, 1, 32, {},
                     {{0x01, 0x02, 0x03, 0xFF, 0xFF, 0x33, 0xCC, 0x88}}))},
  };
  for (const Case& c : cases) {
    TempDir dir;
    pixtest::WriteFile(dir / "a.bmp", c.s1.Encode());
    pixtest::WriteFile(dir / "b.bmp", c.s2.Encode());
    const auto r = RunTool("pixweld", {c.option, "a", "b", "o"}, dir.path());
    EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
    EXPECT_EQ(r.ErrAfterBanner(), "") << c.what;
    EXPECT_EQ(pixtest::ReadFile(dir / "o.bmp"), c.expected.Encode()) << c.what;
  }
  // The header forms of the last three kinds, spelled out: bfOffBits,
  // biSize, biCompression, and the version 4 header's color space.
  const Bytes v4 = cases[2].expected.Encode();
  EXPECT_EQ(pix::Load32(&v4[10]), 122u);
  EXPECT_EQ(pix::Load32(&v4[14]), 108u);
  EXPECT_EQ(pix::Load32(&v4[30]), 3u);
  EXPECT_EQ(pix::Load32(&v4[66]), 0xFF000000u);
  EXPECT_EQ(pix::Load32(&v4[70]), 0x73524742u);
  const Bytes masks = cases[4].expected.Encode();
  EXPECT_EQ(pix::Load32(&masks[10]), 66u);
  EXPECT_EQ(pix::Load32(&masks[14]), 40u);
  EXPECT_EQ(pix::Load32(&masks[30]), 3u);
  const Bytes plain = cases[3].expected.Encode();
  EXPECT_EQ(pix::Load32(&plain[10]), 54u);
  EXPECT_EQ(pix::Load32(&plain[30]), 0u);
}

// This test's own reading of a channel: the mask's value scaled to 0..255
// and rounded to the nearest whole number; a zero mask is `missing`.
uint32_t Channel(uint32_t word, uint32_t mask, uint32_t missing) {
  if (mask == 0) return missing;
  uint32_t low = mask & (~mask + 1);  // the mask's lowest bit
  const double top = static_cast<double>(mask / low);
  return static_cast<uint32_t>(
      std::lround(static_cast<double>((word & mask) / low) * 255.0 / top));
}

// The color 0xAARRGGBB of picture pixel (x, y) of a source in `format`:
// a pixel word's channels, a palette entry without its reserved byte, a
// 24-bit color; alpha 255 without an alpha mask.
uint32_t SourceColor(const TestImage& img, const pix::PixelFormat& format,
                     uint32_t x, uint32_t y) {
  const uint32_t v = pixtest::PixelAt(img, x, y);
  switch (format.bits) {
    case pix::BitCount::Sixteen:
    case pix::BitCount::ThirtyTwo: {
      const pix::ChannelMasks& m = format.masks;
      return Channel(v, m.blue, 0) | Channel(v, m.green, 0) << 8 |
             Channel(v, m.red, 0) << 16 | Channel(v, m.alpha, 255) << 24;
    }
    case pix::BitCount::TwentyFour:
      return v | 0xFF000000u;
    case pix::BitCount::One:
    case pix::BitCount::Two:
    case pix::BitCount::Four:
    case pix::BitCount::Eight:
      break;
    case pix::BitCount::SixtyFour:
      // No color of this test's reading: such pixels are joined as bytes.
      return 0;
  }
  return (img.palette.at(v) & 0xFFFFFFu) | 0xFF000000u;
}

// Every pairing of layouts: the destination's form, then every pixel's
// value (a kept layout's words and kept fourth bytes as they are, else
// colors as this test reads them). Pixel words hold every bit value, bits
// outside the masks too.
TEST(Pixweld, PixelWordsJoinInOneLayoutOrAsColors) {
  // This test's reading gives the nearest values.
  EXPECT_EQ(Channel(3, 0x1F, 0), 25u);
  EXPECT_EQ(Channel(24, 0x1F, 0), 197u);
  EXPECT_EQ(Channel(11 << 5, 0x7E0, 0), 45u);
  EXPECT_EQ(Channel(0xAB00, 0xFF00, 0), 0xABu);

  struct Side {
    pix::PixelFormat format;
    uint32_t width, height;
    bool topDown = false;
  };
  struct Case {
    const char* what;
    const char* option;
    Side s1, s2;
    pix::PixelFormat dest;
    bool kept;  // the sources' layout, words copied
  };
  const pix::PixelFormat f1 = pix::PlainFormat(pix::BitCount::One),
                         f4 = pix::PlainFormat(pix::BitCount::Four),
                         f8 = pix::PlainFormat(pix::BitCount::Eight),
                         f24 = pix::PlainFormat(pix::BitCount::TwentyFour),
                         rgb16 = pix::PlainFormat(pix::BitCount::Sixteen),
                         rgb32 = pix::PlainFormat(pix::BitCount::ThirtyTwo);
  const pix::PixelFormat bgr{
      pix::BitCount::ThirtyTwo, true, {0x000000FF, 0x0000FF00, 0x00FF0000, 0}};
  const pix::PixelFormat narrow{
      pix::BitCount::ThirtyTwo, true, {0x7F, 0x3F000, 0, 0x0F000000}};
  const Case cases[] = {
      {"16-bit BI_RGB and 5-5-5",
       "-r",
       {rgb16, 5, 3},
       {k555, 4, 3},
       rgb16,
       true},
      {"8-8-8 and 32-bit BI_RGB",
       "-u",
       {k888, 3, 2},
       {rgb32, 3, 4},
       k888,
       true},
      {"top-down 5-6-5 and 5-6-5",
       "-d",
       {k565, 3, 2, true},
       {k565, 3, 3},
       k565,
       true},
      {"5-6-5 and 5-5-5", "-d", {k565, 3, 2}, {rgb16, 3, 3}, f24, false},
      {"4-4-4-4 and 5-6-5", "-l", {k4444, 5, 3}, {k565, 2, 3}, k8888, false},
      {"8 bits and alpha", "-r", {f8, 3, 4}, {k8888, 5, 4}, k8888, false},
      {"1 bit and top-down alpha",
       "-u",
       {f1, 9, 2},
       {k8888, 9, 3, true},
       k8888,
       false},
      {"top-down 24 bits and 5-6-5",
       "-r",
       {f24, 2, 3, true},
       {k565, 3, 3},
       f24,
       false},
      {"top-down 8 bits and 4-4-4-4",
       "-l",
       {f8, 3, 2, true},
       {k4444, 3, 2},
       k8888,
       false},
      // Words of 32-bit BI_RGB whose fourth bytes vary hold something
      // there: a 32-bit destination keeps their bytes.
      {"32-bit BI_RGB and 24 bits",
       "-l",
       {rgb32, 3, 2},
       {f24, 4, 2},
       rgb32,
       false},
      {"1 bit and 32-bit BI_RGB",
       "-r",
       {f1, 9, 2},
       {rgb32, 4, 2},
       rgb32,
       false},
      {"32-bit BI_RGB and alpha",
       "-u",
       {rgb32, 3, 2},
       {k8888, 3, 2},
       k8888,
       false},
      {"bit fields without alpha and 4 bits",
       "-r",
       {bgr, 3, 3},
       {f4, 3, 3},
       f24,
       false},
      {"7, 6, 0 and 4 bits and 24 bits",
       "-d",
       {narrow, 4, 2},
       {f24, 4, 3},
       k8888,
       false},
  };
  for (const Case& c : cases) {
    const Side* sides[2] = {&c.s1, &c.s2};
    TestImage images[2];
    TempDir dir;
    for (unsigned k = 0; k < 2; ++k) {
      const Side& side = *sides[k];
      const uint16_t bits = pix::BitsOf(side.format.bits);
      // Palettes of distinct colors with reserved bytes, words and colors
      // of scattered values.
      std::vector<uint32_t> palette;
      for (uint32_t i = 0; i < pix::ColorCount(pixtest::Bits(bits)); ++i) {
        palette.push_back(0x5A000000u | (i * 0x3B2917u & 0xFFFFFF));
      }
      TestImage img = pixtest::MakeImage(
          side.width, side.height, bits, palette,
          [bits, k](uint32_t x, uint32_t y) {
            const uint32_t v = (x * 0x9E3779B1u + y * 0x85EBCA77u) ^ k << 7;
            return bits >= 16 ? v : v % pix::ColorCount(pixtest::Bits(bits));
          });
      if (bits == 16 || bits == 32) img = As(side.format, img);
      images[k] = img;
      pixtest::WriteFile(dir / (k ? "b.bmp" : "a.bmp"),
                         (side.topDown ? pixtest::TopDown(img) : img).Encode());
    }
    const auto r = RunTool("pixweld", {c.option, "a", "b", "o"}, dir.path());
    ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
    const TestImage out = ReadImage(dir / "o.bmp");
    // The header form of the destination's format.
    TestImage form = pixtest::WithFormat(
        pixtest::MakeImage(1, 1, pix::BitsOf(c.dest.bits), {},
                           [](uint32_t, uint32_t) { return 0u; }),
        c.dest);
    EXPECT_EQ(out.ih.biSize, form.ih.biSize) << c.what;
    EXPECT_EQ(out.ih.biBitCount, pix::BitsOf(c.dest.bits)) << c.what;
    EXPECT_EQ(out.ih.biCompression, form.ih.biCompression) << c.what;
    EXPECT_EQ(out.headerTail, form.headerTail) << c.what;
    EXPECT_EQ(out.fh.bfOffBits, form.fh.bfOffBits) << c.what;
    const bool stacked = c.option[1] == 'u' || c.option[1] == 'd';
    const uint32_t W = stacked ? c.s1.width : c.s1.width + c.s2.width;
    const uint32_t H = stacked ? c.s1.height + c.s2.height : c.s1.height;
    ASSERT_EQ(out.ih.biWidth, static_cast<int32_t>(W)) << c.what;
    ASSERT_EQ(out.ih.biHeight, static_cast<int32_t>(H)) << c.what;
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        const Place p = PlaceOf(c.option[1], c.s1.width, c.s1.height,
                                c.s2.width, c.s2.height, x, y);
        const TestImage& src = images[p.source];
        const uint32_t got = pixtest::PixelAt(out, x, y);
        // The fourth bytes of 32-bit BI_RGB are kept in a 32-bit
        // destination, as the alpha where it has an alpha mask.
        const bool fourthBytes = sides[p.source]->format == rgb32 &&
                                 c.dest.bits == pix::BitCount::ThirtyTwo;
        const uint32_t want =
            c.kept || fourthBytes
                ? pixtest::PixelAt(src, p.x, p.y)
                : SourceColor(src, sides[p.source]->format, p.x, p.y) &
                      (c.dest.bits == pix::BitCount::TwentyFour ? 0xFFFFFFu
                                                                : 0xFFFFFFFFu);
        ASSERT_EQ(got, want) << c.what << " at " << x << "," << y;
      }
    }
  }
}

// "destination too large" counts the destination's header form: a stack
// of two 32-bit images with alpha, 1 pixel wide, whose rows take
// 2^32 - 119 bytes, would fit behind a 54-byte header but not behind the
// 122 bytes of its version 4 header. The source's rows are a hole in a
// sparse file: nothing is read before the refusal.
TEST(Pixweld, DestinationTooLargeCountsTheHeaderForm) {
  const uint32_t rows = 536870897;  // 8 bytes of destination rows each
  TestImage img = As(k8888, Raw(1, 1, 32, {}, {{1, 2, 3, 4}}));
  img.ih.biHeight = static_cast<int32_t>(rows);
  img.ih.biSizeImage = 4 * rows;
  TempDir dir;
  pixtest::WriteFile(dir / "a.bmp", img.Encode());
  ASSERT_EQ(truncate((dir / "a.bmp").c_str(), 122 + off_t{4} * rows), 0);
  const auto r = RunTool("pixweld", {"-u", "a", "a", "o"}, dir.path());
  EXPECT_EQ(r.status, 15);
  EXPECT_EQ(r.ErrAfterBanner(),
            std::string("This o.bmp is Unsupported BMP !! (destination too "
                        "large)\n") +
                kUsage);
  EXPECT_EQ(dir.List(), (Strings{"a.bmp"}));
}

TEST(Pixweld, TheSeamMustAgreeAndTheLargerSourceIsNamedFirst) {
  struct Case {
    const char* option;
    uint32_t w1, h1, w2, h2;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"-u", 10, 2, 12, 2, 9, " b.bmp Width Too Large to a.bmp !!\n"},
      {"-d", 12, 2, 10, 3, 8, " a.bmp Width Too Large to b.bmp !!\n"},
      {"-r", 3, 7, 3, 9, 7, " b.bmp Hight Too Large to a.bmp !!\n"},
      {"-l", 3, 9, 4, 7, 6, " a.bmp Hight Too Large to b.bmp !!\n"},
      // Only the seam is compared.
      {"-r", 3, 2, 300, 2, 0, ""},
      {"-u", 4, 1, 4, 500, 0, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    pixtest::WriteFile(dir / "a.bmp", pixtest::MakeF(c.w1, c.h1, 8).Encode());
    pixtest::WriteFile(dir / "b.bmp", pixtest::MakeF(c.w2, c.h2, 1).Encode());
    const auto r = RunTool("pixweld", {c.option, "a", "b", "o"}, dir.path());
    EXPECT_EQ(r.status, c.status) << c.option << c.w1 << c.h1;
    if (c.status == 0) {
      EXPECT_EQ(r.ErrAfterBanner(), "");
      EXPECT_TRUE(pixtest::Exists(dir / "o.bmp"));
    } else {
      EXPECT_EQ(r.ErrAfterBanner(), std::string(c.message) + kUsage);
      EXPECT_EQ(dir.List(), (Strings{"a.bmp", "b.bmp"}));
    }
  }
}

// Which direction and which names a command line chose, seen in the
// output: a.bmp is 3 x 2, b.bmp 3 x 2 with other colors.
TEST(Pixweld, ArgumentQuirks) {
  struct Case {
    Strings args;
    int status;
    const char* message;  // after the banner, before the usage text
    const char* output;   // the file written, if any
    char direction;
  };
  const Case cases[] = {
      {{"xr", "a", "b", "o"}, 0, "", "o.bmp", 'r'},
      {{"r", "a", "b", "o"}, 5, "Invalid option !!\n", nullptr, 0},
      {{"a.bmp", "b.bmp", "o.bmp", "-r"}, 5, "Invalid option !!\n", nullptr, 0},
      {{"-u", "a", "b", "-d", "o"}, 0, "", "o.bmp", 'd'},
      {{"-R", "a", "b", "o"}, 0, "", "o.bmp", 'r'},
      {{"/r", "a", "b", "o"}, 0, "", "o.bmp", 'r'},
      {{"-right", "a", "b", "o"}, 0, "", "o.bmp", 'r'},
      // Every name but the last is a source.
      {{"-l", "a", "b", "x", "o"}, 2, "Cant' Find x.bmp !!:\n", nullptr, 0},
      {{"-u", "a", "a", "o"}, 0, "", "o.bmp", 'U'},
      {{"-"}, 5, "Invalid option !!\n", nullptr, 0},
      // An empty argument: the option when first, else no name at all.
      {{"", "a", "b", "o"}, 5, "Invalid option !!\n", nullptr, 0},
      {{"-r", "", "a", "", "b", "", "o", ""}, 0, "", "o.bmp", 'r'},
      {{"-u", "a", "b", ""}, 11, "Output File is No Present !!\n", nullptr, 0},
      {{"-u"}, 11, "Souce File is No Present !!\n", nullptr, 0},
      {{"-u", "a"}, 11, "Souce File is No Present !!\n", nullptr, 0},
      {{"-u", "a", "b"}, 11, "Output File is No Present !!\n", nullptr, 0},
  };
  const TestImage a = pixtest::MakeF(3, 2, 24);
  const TestImage b = pixtest::MakeImage(
      3, 2, 24, {},
      [](uint32_t x, uint32_t y) { return 0x102030u * (x + 3 * y + 1); });
  for (const Case& c : cases) {
    TempDir dir;
    pixtest::WriteFile(dir / "a.bmp", a.Encode());
    pixtest::WriteFile(dir / "b.bmp", b.Encode());
    const auto r = RunTool("pixweld", c.args, dir.path());
    const std::string label = c.args[0] + " ... " + c.args.back();
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.ErrAfterBanner(),
              c.status ? std::string(c.message) + kUsage : std::string())
        << label;
    Strings files{"a.bmp", "b.bmp"};
    if (c.output) files.push_back(c.output);
    EXPECT_EQ(dir.List(), files) << label;
    if (!c.output) continue;
    const TestImage out = ReadImage(dir / c.output);
    // Source 2 is b.bmp except where the same name stands twice.
    const TestImage& s2 = c.direction == 'U' ? a : b;
    const bool stacked = c.direction == 'd' || c.direction == 'U';
    ASSERT_EQ(out.ih.biWidth, stacked ? 3 : 6) << label;
    ASSERT_EQ(out.ih.biHeight, stacked ? 4 : 2) << label;
    // The picture's top left pixel shows which source is up or left.
    const bool s2First = c.direction == 'l' || c.direction == 'U';
    EXPECT_EQ(ColorAt(out, 0, 0), ColorAt(s2First ? s2 : a, 0, 0)) << label;
    EXPECT_EQ(ColorAt(out, stacked ? 0 : 3, stacked ? 2 : 0),
              ColorAt(s2First ? a : s2, 0, 0))
        << label;
  }
}

// A refused run prints its message (with the usage text where it follows)
// and leaves nothing on disk.
TEST(Pixweld, RefusalsLeaveNothingBehind) {
  const Bytes good = pixtest::MakeF(5, 3, 8).Encode();
  auto with = [](TestImage img, auto change) {
    change(img);
    return img.Encode();
  };
  const Bytes bits3 =
      with(pixtest::MakeF(5, 3, 8), [](TestImage& i) { i.ih.biBitCount = 3; });
  const Bytes lowest = with(pixtest::MakeF(5, 3, 8),
                            [](TestImage& i) { i.ih.biHeight = INT32_MIN; });
  // Masks that share a bit, checked before the width.
  const Bytes sharedBits =
      with(As(k565, pixtest::MakeImage(3, 2, 16, {},
                                       [](uint32_t, uint32_t) { return 0u; })),
           [](TestImage& i) {
             pix::Store32(&i.headerTail[4], 0x0FE0);
             i.ih.biWidth = -3;
           });
  // A compression that no source may have (run lengths are read).
  const Bytes rle = with(pixtest::MakeF(5, 3, 8),
                         [](TestImage& i) { i.ih.biCompression = 4; });
  Bytes shortRows = good;
  shortRows.resize(shortRows.size() - 9);  // ends inside the second row
  Bytes notBmp = good;
  notBmp[0] = 'X';
  // Rows 0 pixels wide need no bytes: two such images of 2^31 - 1 rows fit
  // in 54 bytes each, but their stack has too many rows.
  const Bytes tall = with(Raw(0, 0, 24, {}, {}),
                          [](TestImage& i) { i.ih.biHeight = 0x7FFFFFFF; });
  struct Case {
    const char* what;
    Bytes a, b;
    Strings args;
    int status;
    std::string message;
    bool usage;
  };
  const Case cases[] = {
      {"3 bits",
       good,
       bits3,
       {"-u", "a", "b", "o"},
       15,
       "This b.bmp is Unsupported BMP !! (3 bits per pixel)\n",
       true},
      {"the lowest height before the size rules",
       lowest,
       good,
       {"-r", "a", "b", "o"},
       15,
       "This a.bmp is Unsupported BMP !! (height -2147483648)\n",
       true},
      {"bit fields",
       good,
       sharedBits,
       {"-r", "a", "b", "o"},
       15,
       "This b.bmp is Unsupported BMP !! (bit fields)\n",
       true},
      {"too short, source 1 before source 2's rules",
       shortRows,
       bits3,
       {"-u", "a", "b", "o"},
       16,
       "This a.bmp is Too Short !!\n",
       true},
      {"destination too large",
       tall,
       tall,
       {"-u", "a", "b", "o"},
       15,
       "This o.bmp is Unsupported BMP !! (destination too large)\n",
       true},
      {"both magics before either compression",
       rle,
       notBmp,
       {"-u", "a", "b", "o"},
       3,
       "This b.bmp is Not BMP Files !!\n",
       true},
      {"compressed",
       good,
       rle,
       {"-u", "a", "b", "o"},
       12,
       "This b.bmp is RLE Compress !!\n",
       true},
      {"source 1 missing first",
       {},
       {},
       {"-u", "x", "y", "o"},
       2,
       "Cant' Find x.bmp !!:\n",
       true},
      {"destination exists before any source",
       {},
       {},
       {"-u", "x", "y", "a"},
       4,
       "This a.bmp is EXIST !!\n",
       true},
      {"destination directory missing",
       good,
       good,
       {"-u", "a", "b", "none/o"},
       17,
       "Can't Create none/o.bmp !!\n",
       false},
      // Names that no file can have, refused before any source is opened.
      {"destination ending in '/'",
       {},
       {},
       {"-u", "x", "y", "o/"},
       17,
       "Can't Create o/ !!\n",
       false},
      {"destination name too long",
       {},
       {},
       {"-u", "x", "y", std::string(300, 'n')},
       17,
       "Can't Create " + std::string(300, 'n') + ".bmp !!\n",
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Strings files;
    const std::pair<const char*, const Bytes*> inputs[] = {{"a.bmp", &c.a},
                                                           {"b.bmp", &c.b}};
    for (const auto& [name, bytes] : inputs) {
      if (bytes->empty()) continue;
      pixtest::WriteFile(dir / name, *bytes);
      files.push_back(name);
    }
    if (c.status == 4) {
      pixtest::WriteFile(dir / "a.bmp", good);
      files = {"a.bmp"};
    }
    const auto r = RunTool("pixweld", c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.ErrAfterBanner(), c.message + (c.usage ? kUsage : ""))
        << c.what;
    EXPECT_EQ(dir.List(), files) << c.what;
  }
}

}  // namespace
