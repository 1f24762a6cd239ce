// SPDX-License-Identifier: MIT
// End-to-end tests of the pixslim binary on bitmaps the tests write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "bits.hpp"
#include "bmpfile.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::MakeImage;
using pixtest::RunTool;
using pixtest::TempDir;
using pixtest::TestImage;

const std::string kUsage =
    "Usage:\npixslim [Souce BMP FILE] [OUT PUT BMP FILE]\n";

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF, kRed = 0xFF0000,
                   kGreen = 0x00FF00, kBlue = 0x0000FF;

// Sets the header fields that a fresh header clears and gives every palette
// entry a reserved byte, so that a destination that kept any of them shows.
TestImage Dirty(TestImage img) {
  img.fh.bfReserved1 = 0x1234;
  img.fh.bfReserved2 = 0x5678;
  img.ih.biXPelsPerMeter = 2835;
  img.ih.biYPelsPerMeter = -7;
  img.ih.biClrUsed = 3;
  img.ih.biClrImportant = 2;
  for (auto& c : img.palette) c |= 0x5A000000u;
  return img;
}

// The picture rows of an "F" (1) on a background (0), 13 x 7, with the
// values 2 and 3 in the bottom right corner: no symmetry hides a swap.
uint32_t FPixel(uint32_t x, uint32_t y) {
  if (y == 6 && x >= 11) return x == 12 ? 2 : 3;
  if (x == 2 && y >= 1) return 1;
  return (y == 1 || y == 3) && x >= 2 && x < (y == 1 ? 12 : 8) ? 1 : 0;
}

// A fresh 8-bit palette of distinct colors, entry i = `base` + i * 0x010305.
std::vector<uint32_t> Distinct(uint32_t count, uint32_t base) {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < count; ++i)
    p.push_back((base + i * 0x010305u) & 0xFFFFFF);
  return p;
}

struct Slimmed {
  pixtest::RunResult run;
  Bytes out;
};

// Writes `src` as in.bmp into `dir`, runs pixslim in.bmp out.bmp there and
// reads out.bmp.
Slimmed Slim(const TempDir& dir, const Bytes& src) {
  pixtest::WriteFile(dir / "in.bmp", src);
  Slimmed s{RunTool("pixslim", {"in.bmp", "out.bmp"}, dir.path()), {}};
  if (pixtest::Exists(dir / "out.bmp"))
    s.out = pixtest::ReadFile(dir / "out.bmp");
  return s;
}

TEST(PixslimRun, DestinationBytes) {
  // 4-bit source, width 5: the pixels use 5, 9 and 12; the trailing low
  // nibble of each row (0) is marked too, so index 0 stays.
  const auto p16 = Distinct(16, 0x102030);
  auto four = [](uint32_t x, uint32_t y) -> uint32_t {
    return x == 0 ? 12 : (x + y) % 3 == 0 ? 5 : 9;
  };
  auto rank4 = [](uint32_t v) -> uint32_t {
    return v == 5 ? 1 : v == 9 ? 2 : 3;
  };
  // 8-bit source: the F's values 0..3 stored at the indices 200, 7, 3, 64,
  // which keep their palette order 3, 7, 64, 200.
  const uint32_t at[] = {200, 7, 3, 64};
  const auto p256 = Distinct(256, 0x0A0B0C);
  auto rank8 = [](uint32_t v) -> uint32_t {
    const uint32_t r[] = {3, 1, 0, 2};
    return r[v];
  };
  // 24-bit source: the F in blue, red, green, white, whose sorted census is
  // blue, green, red, white.
  const uint32_t c24[] = {kBlue, kRed, kGreen, kWhite};
  const uint32_t r24[] = {0, 2, 1, 3};

  const struct {
    const char* what;
    TestImage src;
    TestImage want;
  } cases[] = {
      {"1-bit, both entries in use",
       MakeImage(13, 7, 1, {kRed, kBlue},
                 [](uint32_t x, uint32_t y) { return FPixel(x, y) & 1; }),
       MakeImage(13, 7, 1, {kRed, kBlue},
                 [](uint32_t x, uint32_t y) { return FPixel(x, y) & 1; })},
      {"1-bit 8 x 1 using index 1 only",
       MakeImage(8, 1, 1, {kRed, kBlue}, [](uint32_t, uint32_t) { return 1u; }),
       MakeImage(8, 1, 1, {kBlue}, [](uint32_t, uint32_t) { return 0u; })},
      {"4-bit odd width", MakeImage(5, 3, 4, p16, four),
       MakeImage(5, 3, 4, {p16[0], p16[5], p16[9], p16[12]},
                 [&](uint32_t x, uint32_t y) { return rank4(four(x, y)); })},
      {"8-bit, four entries scattered",
       MakeImage(13, 7, 8, p256,
                 [&](uint32_t x, uint32_t y) { return at[FPixel(x, y)]; }),
       MakeImage(13, 7, 4, {p256[3], p256[7], p256[64], p256[200]},
                 [&](uint32_t x, uint32_t y) { return rank8(FPixel(x, y)); })},
      // Entries 0 and 1 hold one color: both stay, and every pixel takes
      // the later one; the bits beyond the width are 0.
      {"8-bit to 1-bit, equal entries",
       MakeImage(3, 2, 8, {kGreen, kGreen, kRed},
                 [](uint32_t x, uint32_t y) { return (x + y) % 2; }),
       MakeImage(3, 2, 1, {kGreen, kGreen},
                 [](uint32_t, uint32_t) { return 1u; })},
      {"24-bit, four colors",
       MakeImage(13, 7, 24, {},
                 [&](uint32_t x, uint32_t y) { return c24[FPixel(x, y)]; }),
       MakeImage(13, 7, 4, {kBlue, kGreen, kRed, kWhite},
                 [&](uint32_t x, uint32_t y) { return r24[FPixel(x, y)]; })},
      {"height 0", MakeImage(9, 0, 8, p256, nullptr),
       MakeImage(9, 0, 24, {}, nullptr)},
      {"24-bit width 0", MakeImage(0, 3, 24, {}, nullptr),
       MakeImage(0, 3, 24, {}, nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Slimmed s = Slim(dir, Dirty(c.src).Encode());
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.out, c.want.Encode());
  }
}

// The error stream of a run over `height` rows in which both passes show
// every star, as a full pass over every row prints them.
std::string FullProgress(uint32_t height) {
  const uint32_t dots = std::min<uint32_t>((height + 49) / 50, 63);
  const std::string bar =
      std::string(dots, '.') + std::string(dots, '\b') +
      std::string(height >= 2 ? (height - 2) / 50 + 1 : 0, '*');
  return "Analyze : in.bmp " + bar + "\nConvert : out.bmp " + bar + "\n";
}

TEST(PixslimRun, PalettedSourcesMarkedEarlyOrKeptAsTheyAre) {
  // Every palette index is marked by the stored row `full` (if `count` is
  // the palette's size): rows after it cannot change the reduced palette. Pixel
  // values of picture row y (0 the top) of an image `h` rows high, stored row h
  // - 1 - y.
  auto rows = [](uint32_t h, uint32_t full, uint32_t count, uint32_t other) {
    return [=](uint32_t x, uint32_t y) {
      return h - 1 - y == full ? (x + 1) % count : (x * 7 + y) % other;
    };
  };
  // 4-bit: the first row holds all indices but 15; entries 3 and 9 hold
  // one color, so 3 becomes 9 in every row, also in the rows after the one
  // that marks the last index.
  auto p16 = Distinct(16, 0x203040);
  p16[9] = p16[3];
  const auto four = rows(60, 1, 16, 15);
  const struct {
    const char* what;
    TestImage src;
    TestImage want;
    // Bits set beyond the width in every row's last byte, which stay.
    uint8_t trailing;
  } cases[] = {
      {"1-bit, both indices in the first row",
       MakeImage(13, 120, 1, {kRed, kBlue}, rows(120, 0, 2, 2)),
       MakeImage(13, 120, 1, {kRed, kBlue}, rows(120, 0, 2, 2)), 0x07},
      {"4-bit odd width, the second row marks the last index",
       MakeImage(15, 60, 4, p16, four),
       MakeImage(15, 60, 4, p16,
                 [&](uint32_t x, uint32_t y) {
                   const uint32_t v = four(x, y);
                   return v == 3 ? 9 : v;
                 }),
       0},
      // Rows without pad: the destination's rows are the source's bytes.
      {"8-bit 256 wide, every index in the first row",
       MakeImage(256, 120, 8, Distinct(256, 0x0A0B0C), rows(120, 0, 256, 256)),
       MakeImage(256, 120, 8, Distinct(256, 0x0A0B0C), rows(120, 0, 256, 256)),
       0},
      {"8-bit, every index in the first row",
       MakeImage(257, 52, 8, Distinct(256, 0x0A0B0C), rows(52, 0, 256, 256)),
       MakeImage(257, 52, 8, Distinct(256, 0x0A0B0C), rows(52, 0, 256, 256)),
       0},
      {"8-bit, indices 0 to 199 in their places",
       MakeImage(201, 3, 8, Distinct(256, 0x0A0B0C), rows(3, 1, 200, 200)),
       MakeImage(201, 3, 8, Distinct(200, 0x0A0B0C), rows(3, 1, 200, 200)), 0},
      // The indices keep their value but not their bit count.
      {"8-bit, indices 0 to 15",
       MakeImage(17, 2, 8, Distinct(256, 0x0A0B0C), rows(2, 0, 16, 16)),
       MakeImage(17, 2, 4, Distinct(16, 0x0A0B0C), rows(2, 0, 16, 16)), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage src = Dirty(c.src);
    TestImage want = c.want;
    const uint32_t line = pix::LineBytes(static_cast<uint32_t>(src.ih.biWidth),
                                         pixtest::Bits(src.ih.biBitCount));
    for (std::size_t r = 0; r < src.rows.size(); ++r) {
      if (c.trailing != 0) {
        src.rows[r][line - 1] |= c.trailing;
        want.rows[r][line - 1] |= c.trailing;
      }
      // Pad bytes that are not 0 become 0.
      std::fill(src.rows[r].begin() + line, src.rows[r].end(), 0xA5);
    }
    TempDir dir;
    const Slimmed s = Slim(dir, src.Encode());
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.out, want.Encode());
    EXPECT_EQ(s.run.ErrAfterBanner(),
              FullProgress(static_cast<uint32_t>(src.ih.biHeight)));
  }
}

// A run-length 4-bit row of odd width holds nothing in the low nibble of
// its last byte: those bits are no pixel, so they keep no entry, and the
// destination's bits past the width are 0. A plain file's bits past the
// width count as pixels: its copy keeps entry 0, which they hold.
TEST(PixslimRun, RunLengthRowsHoldOnlyTheirPixels) {
  const auto p16 = Distinct(16, 0x405060);
  const struct {
    uint32_t width;
    bool runLength;
    uint32_t used;  // the picture uses the indices 1 to `used`
  } cases[] = {
      {1, true, 2},
      {3, true, 2},
      {5, true, 2},
      {7, true, 2},
      {2049, true, 2},
      {4, true, 2},
      {5, true, 5},  // one bit count, every
                     // index moved down by one
      {3, false, 2},
      {4, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.runLength ? "RLE4" : "plain 4-bit") << ", width "
                 << c.width << ", indices 1 to " << c.used);
    // Rows 1, 2, 1, ... over 2, 1, 2, ...
    const auto index = [&](uint32_t x, uint32_t y) {
      return 1 + (x + y) % c.used;
    };
    const TestImage plain = MakeImage(c.width, 2, 4, p16, index);
    const uint32_t first = !c.runLength && c.width % 2 == 1 ? 0 : 1;
    const std::vector<uint32_t> kept(p16.begin() + first,
                                     p16.begin() + c.used + 1);
    const uint16_t bits = kept.size() <= 2 ? 1 : 4;
    TempDir dir;
    const Slimmed s = Slim(
        dir, (c.runLength ? pixtest::RunLengthEncoded(plain) : plain).Encode());
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    TestImage out;
    ASSERT_TRUE(pixtest::DecodeImage(s.out, out));
    EXPECT_EQ(out.ih.biBitCount, bits);
    EXPECT_EQ(std::vector<uint32_t>(out.palette.begin(),
                                    out.palette.begin() + kept.size()),
              kept);
    EXPECT_EQ(s.out,
              MakeImage(c.width, 2, bits, kept, [&](uint32_t x, uint32_t y) {
                return index(x, y) - first;
              }).Encode());
  }
}

TEST(PixslimRun, TwoByTwoWhiteAndBlack) {
  // Bottom row white, black; top row black, white.
  const TestImage src = MakeImage(2, 2, 24, {}, [](uint32_t x, uint32_t y) {
    return (x + y) % 2 ? kWhite : kBlack;
  });
  TempDir dir;
  const Slimmed s = Slim(dir, src.Encode());
  ASSERT_EQ(s.run.status, 0) << s.run.err;
  TestImage out;
  ASSERT_TRUE(pixtest::DecodeImage(s.out, out));
  EXPECT_EQ(out.ih.biBitCount, 1);
  EXPECT_EQ(out.ih.biSizeImage, 8u);
  EXPECT_EQ(out.fh.bfOffBits, 62u);
  EXPECT_EQ(out.fh.bfSize, 70u);
  EXPECT_EQ(s.out.size(), 70u);
  EXPECT_EQ(out.palette, (std::vector<uint32_t>{kBlack, kWhite}));
  EXPECT_EQ(out.rows, (std::vector<Bytes>{{0x80, 0, 0, 0}, {0x40, 0, 0, 0}}));
}

TEST(PixslimRun, ManyColorsStayTwentyFourBit) {
  // `width` distinct colors in the bottom row, over 120 rows that are
  // written in stretches of 50; rows of 301 pixels have a pad byte, which
  // is not 0 in the source, rows of 300 have none.
  for (uint32_t width : {301u, 300u}) {
    SCOPED_TRACE(width);
    auto pixel = [](uint32_t x, uint32_t y) {
      return y == 119 ? (x * 0x010203u + 1) & 0xFFFFFF
                      : (x * 7 + y) * 0x030507u & 0xFFFFFF;
    };
    TestImage src = MakeImage(width, 120, 24, {}, pixel);
    if (width % 4 != 0) {
      for (auto& row : src.rows) row.back() = 0xAA;
    }
    TempDir dir;
    const Slimmed s = Slim(dir, Dirty(src).Encode());
    EXPECT_EQ(s.run.status, 0);
    EXPECT_EQ(s.out, MakeImage(width, 120, 24, {}, pixel).Encode());
    // The analysis pass ends with the first row, before any star.
    EXPECT_EQ(s.run.ErrAfterBanner(),
              "Analyze : in.bmp ...\b\b\b\nConvert : out.bmp ...\b\b\b***\n");
  }
}

// The layouts of 16- and 32-bit pixels under test.
const pix::PixelFormat kRgb16 =
    pix::PlainFormat(pix::BitCount::Sixteen);  // 5-5-5, no fields
const pix::PixelFormat kFields565{
    pix::BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}};
const pix::PixelFormat kFields4444{
    pix::BitCount::Sixteen, true, {0x0F00, 0x00F0, 0x000F, 0xF000}};
const pix::PixelFormat kRgb32 =
    pix::PlainFormat(pix::BitCount::ThirtyTwo);  // 8-8-8, no fields
const pix::PixelFormat kFields888{
    pix::BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0}};
const pix::PixelFormat kFields8888{
    pix::BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}};
// Red in the lowest byte and alpha in the highest.
const pix::PixelFormat kFieldsRgba{
    pix::BitCount::ThirtyTwo, true, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}};
// 5-5-5 channels in a 32-bit word, seventeen bits outside the masks.
const pix::PixelFormat kFields32Of555{
    pix::BitCount::ThirtyTwo, true, {0x7C00, 0x03E0, 0x001F, 0}};

// An image of `format` whose pixel words `word` gives.
TestImage Masked(uint32_t w, uint32_t h, const pix::PixelFormat& format,
                 const pixtest::PixelFn& word) {
  return pixtest::WithFormat(
      MakeImage(w, h, pix::BitsOf(format.bits), {}, word), format);
}

// The 8-bit value of the channel `mask` of `word`: its n-bit value v to the
// nearest of 0..255, (v * 255 + (2^n - 1) / 2) / (2^n - 1); 0 for no mask.
uint32_t Channel(uint32_t word, uint32_t mask) {
  if (mask == 0) return 0;
  const uint32_t top = mask >> std::countr_zero(mask);
  const uint32_t v = (word & mask) >> std::countr_zero(mask);
  return (v * 255 + top / 2) / top;
}

// The color 0xRRGGBB of the pixel word `word` of `format`.
uint32_t ColorOf(uint32_t word, const pix::PixelFormat& format) {
  const pix::ChannelMasks& m = format.masks;
  return Channel(word, m.red) << 16 | Channel(word, m.green) << 8 |
         Channel(word, m.blue);
}

// The paletted image of the colors `color` gives: its distinct colors,
// sorted, at the smallest bit count that holds them.
TestImage Paletted(uint32_t w, uint32_t h, const pixtest::PixelFn& color) {
  std::vector<uint32_t> palette;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) palette.push_back(color(x, y));
  }
  std::sort(palette.begin(), palette.end());
  palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
  const uint16_t bits = palette.size() <= 2 ? 1 : palette.size() <= 16 ? 4 : 8;
  return MakeImage(w, h, bits, palette, [&](uint32_t x, uint32_t y) {
    return static_cast<uint32_t>(
        std::lower_bound(palette.begin(), palette.end(), color(x, y)) -
        palette.begin());
  });
}

// Color i of a run of distinct colors (for i below 2^22): i * 0x0A0B0C +
// 0x010203.
uint32_t Spread(uint32_t i) { return (i * 0x0A0B0Cu + 0x010203u) & 0xFFFFFF; }

TEST(PixslimRun, SixteenAndThirtyTwoBitSources) {
  // 5 bits: 3 -> 25, 24 -> 197, 31 -> 255; 6 bits: 11 -> 45; 4 bits:
  // 1 -> 17, 2 -> 34, 3 -> 51, 8 -> 136.
  const uint32_t w555a = 0x8000 | 3 << 10 | 24 << 5,
                 w555b = 0x8000 | 31 << 10 | 3;
  const uint32_t w565[] = {11 << 5, 24u << 11 | 3, 0xFFFF};
  auto twoColors = [](uint32_t a, uint32_t b) {
    return [=](uint32_t x, uint32_t y) { return (x + y) % 2 ? a : b; };
  };
  // A 32-bit word of color Spread(x + 7 * y), and its fourth byte `top`.
  auto spread32 = [](uint32_t top) {
    return
        [=](uint32_t x, uint32_t y) { return top << 24 | Spread(x + 7 * y); };
  };
  auto spreadColor = [](uint32_t x, uint32_t y) { return Spread(x + 7 * y); };
  // 300 colors of 5-6-5 words, and of 5-5-5 ones in a 32-bit word.
  auto many565 = [](uint32_t x, uint32_t y) { return (x * 37 + y) & 0xFFFF; };
  auto many555 = [](uint32_t x, uint32_t y) { return (x * 37 + y) & 0x7FFF; };
  auto rgba = [](uint32_t x, uint32_t y) {
    return 0xFF000000u | ((x * 0x010305u + y) & 0xFFFFFF);
  };
  const struct {
    const char* what;
    TestImage src;
    TestImage want;
  } cases[] = {
      // A convertible source (opaque, bits outside the masks the same in
      // every pixel) of at most 256 colors: a palette of them, sorted.
      {"16-bit 5-5-5, the top bit set in every pixel",
       Masked(3, 2, kRgb16, twoColors(w555a, w555b)),
       MakeImage(3, 2, 1, {0x19C500, 0xFF0019},
                 [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 0u : 1u; })},
      {"16-bit 5-6-5 bit fields",
       Masked(5, 3, kFields565,
              [&](uint32_t x, uint32_t y) { return w565[(x + 2 * y) % 3]; }),
       MakeImage(5, 3, 4, {0x002D00, 0xC50019, 0xFFFFFF},
                 [](uint32_t x, uint32_t y) { return (x + 2 * y) % 3; })},
      {"16-bit 4-4-4-4, alpha 15 in every pixel",
       Masked(3, 2, kFields4444, twoColors(0xF123, 0xFF08)),
       MakeImage(3, 2, 1, {0x112233, 0xFF0088},
                 [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 0u : 1u; })},
      {"32-bit, the fourth byte 255 in every pixel",
       Masked(20, 2, kRgb32, spread32(0xFF)), Paletted(20, 2, spreadColor)},
      {"32-bit bit fields, alpha 255 in every pixel",
       Masked(3, 2, kFields8888, twoColors(0xFF00FF00, 0xFF0000FF)),
       MakeImage(3, 2, 1, {kBlue, kGreen},
                 [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 1u : 0u; })},
      {"16-bit 5-6-5 top-down",
       pixtest::TopDown(Masked(
           5, 3, kFields565,
           [&](uint32_t x, uint32_t y) { return w565[(x + 2 * y) % 3]; })),
       MakeImage(5, 3, 4, {0x002D00, 0xC50019, 0xFFFFFF},
                 [](uint32_t x, uint32_t y) { return (x + 2 * y) % 3; })},
      // A convertible 32-bit source of more colors: 24 bits.
      {"32-bit 8-8-8 bit fields, 300 colors",
       Masked(300, 2, kFields888, spread32(0)),
       MakeImage(300, 2, 24, {}, spreadColor)},
      {"32-bit, 300 colors, the fourth byte 0 in every pixel, top-down",
       pixtest::TopDown(Masked(300, 3, kRgb32, spread32(0x00))),
       MakeImage(300, 3, 24, {}, spreadColor)},
      {"32-bit red lowest, alpha 255, 300 colors",
       Masked(150, 2, kFieldsRgba, rgba),
       MakeImage(150, 2, 24, {},
                 [&](uint32_t x, uint32_t y) {
                   return ColorOf(rgba(x, y), kFieldsRgba);
                 })},
      {"32-bit words of 5-5-5, 300 colors",
       Masked(150, 2, kFields32Of555, many555),
       MakeImage(150, 2, 24, {},
                 [&](uint32_t x, uint32_t y) {
                   return ColorOf(many555(x, y), kFields32Of555);
                 })},
      // Any other source keeps its layout and pixel bytes, rows bottom up,
      // in the fresh header of its layout.
      {"16-bit 5-5-5, the top bit varying",
       Masked(3, 2, kRgb16, twoColors(w555a, w555b & 0x7FFF)),
       Masked(3, 2, kRgb16, twoColors(w555a, w555b & 0x7FFF))},
      {"16-bit 4-4-4-4, an alpha below 15",
       Masked(3, 2, kFields4444, twoColors(0xF123, 0xE123)),
       Masked(3, 2, kFields4444, twoColors(0xF123, 0xE123))},
      {"16-bit 5-6-5, 300 colors", Masked(150, 2, kFields565, many565),
       Masked(150, 2, kFields565, many565)},
      // Fourth bytes of one value that is neither 0 nor 255 hold
      // something: a 32-bit source without bit fields keeps them.
      {"32-bit, the fourth byte 0x7F in every pixel",
       Masked(20, 2, kRgb32, spread32(0x7F)),
       Masked(20, 2, kRgb32, spread32(0x7F))},
      {"32-bit, 300 colors, the fourth byte 0xC3 in every pixel, top-down",
       pixtest::TopDown(Masked(300, 3, kRgb32, spread32(0xC3))),
       Masked(300, 3, kRgb32, spread32(0xC3))},
      {"32-bit, a varying fourth byte",
       Masked(3, 2, kRgb32,
              [](uint32_t x, uint32_t y) {
                return (x * 0x40 + y) << 24 | Spread(x);
              }),
       Masked(3, 2, kRgb32,
              [](uint32_t x, uint32_t y) {
                return (x * 0x40 + y) << 24 | Spread(x);
              })},
      {"32-bit bit fields, alpha varying, top-down",
       pixtest::TopDown(
           Masked(3, 2, kFields8888, twoColors(0xFF00FF00, 0x7F00FF00))),
       Masked(3, 2, kFields8888, twoColors(0xFF00FF00, 0x7F00FF00))},
      // No pixels: as a 24-bit source without pixels.
      {"16-bit width 0", Masked(0, 3, kFields565, nullptr),
       MakeImage(0, 3, 24, {}, nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage src = Dirty(c.src);
    // Pad bytes that are not 0 become 0.
    const uint32_t line = pix::LineBytes(static_cast<uint32_t>(src.ih.biWidth),
                                         pixtest::Bits(src.ih.biBitCount));
    for (auto& row : src.rows) std::fill(row.begin() + line, row.end(), 0xA5);
    TempDir dir;
    const Slimmed s = Slim(dir, src.Encode());
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.out, c.want.Encode());
  }
}

TEST(PixslimRun, AKeptLayoutTakesTheFreshHeaderOfItsForm) {
  // Sources whose layout stays (the top bit or alpha varies), in every
  // header form a source may have.
  auto varying16 = [](uint32_t x, uint32_t) {
    return x % 2 ? 0x8123u : 0x0123u;
  };
  auto varying32 = [](uint32_t x, uint32_t) {
    return x % 2 ? 0xFF123456u : 0x7F123456u;
  };
  // `image` with `extra` zero bytes more of header tail before its rows.
  auto longer = [](TestImage image, uint32_t extra) {
    image.headerTail.resize(image.headerTail.size() + extra, 0);
    image.fh.bfOffBits += extra;
    image.fh.bfSize += extra;
    return image;
  };
  const pix::PixelFormat fields555{
      pix::BitCount::Sixteen, true, {0x7C00, 0x03E0, 0x001F, 0}};
  TestImage alphaFields = longer(Masked(3, 2, fields555, varying16), 4);
  alphaFields.ih.biCompression = pix::kCompressionAlphaBitFields;
  TestImage v5 = longer(Masked(3, 2, kFields8888, varying32), 16);
  v5.ih.biSize = 124;
  const struct {
    const char* what;
    TestImage src;
    uint32_t biSize, compression, offBits;
    std::vector<uint32_t> tail;  // the header's words after 40 bytes
  } cases[] = {
      {"16-bit without bit fields",
       Masked(3, 2, kRgb16, varying16),
       40,
       0,
       54,
       {}},
      {"16-bit bit fields, compression 6, alpha mask 0",
       alphaFields,
       40,
       3,
       66,
       {0x7C00, 0x03E0, 0x001F}},
      {"32-bit bit fields with alpha, 124-byte header",
       v5,
       108,
       3,
       122,
       {0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0x73524742, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Slimmed s = Slim(dir, Dirty(c.src).Encode());
    ASSERT_EQ(s.run.status, 0) << s.run.err;
    TestImage out;
    ASSERT_TRUE(pixtest::DecodeImage(s.out, out));
    EXPECT_EQ(out.ih.biSize, c.biSize);
    EXPECT_EQ(out.ih.biCompression, c.compression);
    EXPECT_EQ(out.fh.bfOffBits, c.offBits);
    EXPECT_EQ(out.fh.bfSize, s.out.size());
    EXPECT_EQ(out.ih.biClrUsed, 0u);
    EXPECT_EQ(out.ih.biXPelsPerMeter, 0);
    std::vector<uint32_t> tail;
    for (std::size_t i = 0; i + 4 <= out.headerTail.size(); i += 4) {
      tail.push_back(pix::Load32(&out.headerTail[i]));
    }
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(out.rows, c.src.rows);
  }
}

TEST(PixslimRun, TheAnalysisOfWordsEndsOnceTheDestinationIsSettled) {
  // 120 rows: the stars of the rows read, one before rows 1, 51 and 101.
  const std::string bar = "...\b\b\b";
  const struct {
    const char* what;
    TestImage src;
    const char* analyzeStars;
  } cases[] = {
      {"16-bit, the top bit varying in the bottom row",
       Masked(4, 120, kRgb16,
              [](uint32_t x, uint32_t y) {
                return y == 119 && x == 3 ? 0x8000u : 0u;
              }),
       ""},
      {"16-bit, a 257th color in the second row",
       Masked(200, 120, kFields565,
              [](uint32_t x, uint32_t y) {
                return y >= 118 ? x + 200 * (119 - y) : 0;
              }),
       "*"},
      {"32-bit, an alpha below 255 in the 60th row",
       Masked(4, 120, kFields8888,
              [](uint32_t, uint32_t y) {
                return y == 60 ? 0x00FFFFFFu : 0xFFFFFFFFu;
              }),
       "**"},
      // More colors than a palette holds, but every pixel must be read to
      // tell whether the fourth byte stays the same.
      {"32-bit, 300 colors in the bottom row",
       Masked(300, 120, kRgb32,
              [](uint32_t x, uint32_t y) { return y == 119 ? Spread(x) : 0u; }),
       "***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Slimmed s = Slim(dir, c.src.Encode());
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_EQ(s.run.ErrAfterBanner(),
              "Analyze : in.bmp " + bar + c.analyzeStars +
                  "\nConvert : out.bmp " + bar + "***\n");
  }
}

// A 32-bit row of 90,000 pixels of many colors becomes a 24-bit row of
// 270,000 bytes: more than the destination's write buffer holds unless it
// was made for that row (its paletted form, 90,000 bytes, fits the usual
// size).
TEST(PixslimRun, AWideThirtyTwoBitRowOfManyColorsBecomesTwentyFourBit) {
  constexpr uint32_t kWidth = 90000;
  const auto color = [](uint32_t x, uint32_t) { return Spread(x % 1000); };
  const struct {
    const char* what;
    pix::PixelFormat format;
    uint32_t top;  // the fourth byte of every pixel word
  } cases[] = {
      {"no bit fields, the fourth byte 0 in every pixel", kRgb32, 0x00},
      {"8-8-8-8 bit fields, opaque", kFields8888, 0xFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Slimmed s =
        Slim(dir, Masked(kWidth, 1, c.format, [&](uint32_t x, uint32_t y) {
                    return c.top << 24 | color(x, y);
                  }).Encode());
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    EXPECT_TRUE(s.out == MakeImage(kWidth, 1, 24, {}, color).Encode())
        << "not the 24-bit image of the pixels' colors";
  }
}

TEST(PixslimRun, PaletteFollowsALongerInfoHeader) {
  // A 108-byte info header: the palette starts at 14 + 108.
  TestImage src = MakeImage(3, 1, 8, {kRed, kGreen, kBlue},
                            [](uint32_t x, uint32_t) { return 2 - x; });
  src.ih.biSize = 108;
  src.fh.bfOffBits += 68;
  Bytes bytes = src.Encode();
  // Encode wrote the palette at 54 and zeros up to the rows; move it.
  Bytes palette(bytes.begin() + 54, bytes.begin() + 54 + 1024);
  std::fill(bytes.begin() + 54, bytes.begin() + 122, 0);
  std::copy(palette.begin(), palette.end(), bytes.begin() + 122);
  TempDir dir;
  const Slimmed s = Slim(dir, bytes);
  EXPECT_EQ(s.run.status, 0) << s.run.err;
  EXPECT_EQ(s.out,
            MakeImage(3, 1, 4, {kRed, kGreen, kBlue}, [](uint32_t x, uint32_t) {
              return 2 - x;
            }).Encode());
}

TEST(PixslimRun, ProgressDisplay) {
  const struct {
    uint32_t height;
    uint32_t dots;
    uint32_t stars;
  } cases[] = {{1, 1, 0},
               {2, 1, 1},
               {50, 1, 1},
               {51, 2, 1},
               {52, 2, 2},
               {120, 3, 3},
               // Taller than the 63 dots can show: the dots stay at 63,
               // a star still comes every 50 rows.
               {3200, 63, 64}};
  // Rows of 0 bytes (width 0) show the same stars as rows with pixels.
  for (uint32_t width : {1u, 0u}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "height " << c.height << ", width " << width);
      TempDir dir;
      const TestImage src = MakeImage(width, c.height, 24, {},
                                      [](uint32_t, uint32_t) { return kRed; });
      const Slimmed s = Slim(dir, src.Encode());
      EXPECT_EQ(s.run.status, 0);
      const std::string bar = std::string(c.dots, '.') +
                              std::string(c.dots, '\b') +
                              std::string(c.stars, '*');
      EXPECT_EQ(
          s.run.ErrAfterBanner(),
          "Analyze : in.bmp " + bar + "\nConvert : out.bmp " + bar + "\n");
    }
  }
  TempDir dir;
  const Slimmed s = Slim(dir, MakeImage(4, 0, 8, {}, nullptr).Encode());
  EXPECT_EQ(s.run.ErrAfterBanner(), "Analyze : in.bmp \nConvert : out.bmp \n");
}

TEST(PixslimRun, EveryArgumentIsAFileName) {
  TempDir dir;
  const TestImage src = MakeImage(3, 2, 8, {kRed, kBlue},
                                  [](uint32_t x, uint32_t) { return x % 2; });
  pixtest::WriteFile(dir / "-in.bmp", src.Encode());
  // The names without a '.' get ".bmp"; the third name replaces the second.
  const auto run = RunTool("pixslim", {"-in", "-ignored", "-out"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"-in.bmp", "-out.bmp"}));
  EXPECT_EQ(pixtest::ReadFile(dir / "-out.bmp"),
            MakeImage(3, 2, 1, {kRed, kBlue}, [](uint32_t x, uint32_t) {
              return x % 2;
            }).Encode());
}

TEST(PixslimRun, Ladder) {
  const Bytes good = MakeImage(3, 2, 8, {kRed}, [](uint32_t, uint32_t) {
                       return 0u;
                     }).Encode();
  Bytes notBmp = good;
  notBmp[0] = 'X';
  Bytes compressed = good;
  compressed[14 + 16] = 4;
  Bytes threeBits = good;
  threeBits[14 + 14] = 3;
  Bytes mostNegative = good;
  pix::Store32(&mostNegative[14 + 8], 0x80000000u);
  const Bytes tooShort(good.begin(), good.end() - 5);
  const std::string longName(300, 'n');
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string message;  // after the banner, before any usage text
    bool usage;
  } cases[] = {
      {"no argument", {}, 1, "Argment No Set !!\n", true},
      {"one name", {"good.bmp"}, 11, "Output File No Present !!\n", true},
      {"empty names fill no slot",
       {"", "good.bmp", ""},
       11,
       "Output File No Present !!\n",
       true},
      {"destination exists",
       {"absent.bmp", "good.bmp"},
       4,
       "This good.bmp is EXIST !!\n",
       true},
      {"source missing",
       {"absent", "out"},
       2,
       "Cant' Find absent.bmp !!:\n",
       true},
      {"source is a directory",
       {"sub.d", "out"},
       2,
       "Cant' Find sub.d !!:\n",
       true},
      {"not a bitmap",
       {"notbmp.bmp", "out"},
       3,
       "This notbmp.bmp is Not BMP Files !!\n",
       true},
      {"compressed",
       {"comp.bmp", "out"},
       12,
       "This comp.bmp is RLE Compress !!\n",
       true},
      {"3 bits",
       {"b3.bmp", "out"},
       15,
       "This b3.bmp is Unsupported BMP !! (3 bits per pixel)\n",
       true},
      {"the most negative height",
       {"h.bmp", "out"},
       15,
       "This h.bmp is Unsupported BMP !! (height -2147483648)\n",
       true},
      {"truncated",
       {"short.bmp", "out"},
       16,
       "This short.bmp is Too Short !!\n",
       true},
      // Names that no file can have are refused before the source is
      // opened.
      {"destination ends in '/' and is no directory",
       {"absent.bmp", "none.d/"},
       17,
       "Can't Create none.d/ !!\n",
       false},
      {"destination name too long",
       {"absent.bmp", longName},
       17,
       "Can't Create " + longName + ".bmp !!\n",
       false},
      // The destination is created after the analysis pass.
      {"no directory for the destination",
       {"good.bmp", "none/out.bmp"},
       17,
       "Analyze : good.bmp .\b*\nCan't Create none/out.bmp !!\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    pixtest::WriteFile(dir / "good.bmp", good);
    pixtest::WriteFile(dir / "notbmp.bmp", notBmp);
    pixtest::WriteFile(dir / "comp.bmp", compressed);
    pixtest::WriteFile(dir / "b3.bmp", threeBits);
    pixtest::WriteFile(dir / "h.bmp", mostNegative);
    pixtest::WriteFile(dir / "short.bmp", tooShort);
    ASSERT_EQ(mkdir((dir / "sub.d").c_str(), 0700), 0);
    const auto before = dir.List();
    const auto run = RunTool("pixslim", c.args, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.ErrAfterBanner(), c.message + (c.usage ? kUsage : ""));
    EXPECT_EQ(dir.List(), before);
  }
}

}  // namespace
