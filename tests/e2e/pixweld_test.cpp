// End-to-end tests of the pixweld binary on bitmaps the tests write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
  pix::MakeFreshHeader(w, h, bits, img.fh, img.ih);
  palette.resize(pix::ColorCount(bits), 0);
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
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        // Picture rows count from the top: "up" puts source 2 there.
        const TestImage* s = &s1;
        uint32_t sx = x, sy = y;
        switch (c.option[1]) {
          case 'u':
          case 'U':
            if (y < c.h2)
              s = &s2;
            else
              sy = y - c.h2;
            break;
          case 'd':
            if (y >= c.h1) s = &s2, sy = y - c.h1;
            break;
          case 'r':
            if (x >= c.w1) s = &s2, sx = x - c.w1;
            break;
          default:  // 'l'
            if (x < c.w2)
              s = &s2;
            else
              sx = x - c.w2;
            break;
        }
        ASSERT_EQ(ColorAt(out, x, y), ColorAt(*s, sx, sy))
            << c.option << " at " << x << "," << y;
      }
    }
  }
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
      {{"-l", "a", "b", "x", "o"}, 0, "", "o.bmp", 'l'},
      {{"-u", "a", "a", "o"}, 0, "", "o.bmp", 'U'},
      {{"-"}, 5, "Invalid option !!\n", nullptr, 0},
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
  const Bytes bits16 =
      with(pixtest::MakeF(5, 3, 8), [](TestImage& i) { i.ih.biBitCount = 16; });
  const Bytes topDown =
      with(pixtest::MakeF(5, 3, 8), [](TestImage& i) { i.ih.biHeight = -3; });
  const Bytes rle = with(pixtest::MakeF(5, 3, 8),
                         [](TestImage& i) { i.ih.biCompression = 1; });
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
      {"16 bits",
       good,
       bits16,
       {"-u", "a", "b", "o"},
       15,
       "This b.bmp is Unsupported BMP !! (16 bits per pixel)\n",
       true},
      {"top-down rows before the size rules",
       topDown,
       good,
       {"-r", "a", "b", "o"},
       15,
       "This a.bmp is Unsupported BMP !! (height -3)\n",
       true},
      {"too short, source 1 before source 2's rules",
       shortRows,
       bits16,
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
