// SPDX-License-Identifier: MIT
// Round trips through two tools: a picture cut into pieces with pixtrim and
// joined again with pixweld is the picture it was, in every pixel layout the
// tools read. The pictures' palettes are ones that pixweld's merge keeps as
// they are (every entry, in ascending order, none repeated) and their bits
// past the width are 0, so the result is also, byte for byte, the plain
// bottom-up file of the picture: the source itself, or for a run-length or
// top-down source its plain twin.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "bits.hpp"
#include "bmp.hpp"
#include "bmpfile.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::TempDir;
using pixtest::TestImage;
using Strings = std::vector<std::string>;

// An odd width, so that 1- and 4-bit rows end inside a byte.
constexpr uint32_t kWidth = 13, kHeight = 7;

// A fresh palette of all 2^bits entries in strictly ascending order (red
// rises with the index; the reserved bytes are 0), the order of pixweld's
// merged palette.
std::vector<uint32_t> Ascending(uint16_t bits) {
  const uint32_t n = pix::ColorCount(pixtest::Bits(bits));
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < n; ++i) {
    palette.push_back((i * 255 / (n - 1)) << 16 | ((i * 37 + 11) & 0xFF) << 8 |
                      ((200 - i) & 0xFF));
  }
  return palette;
}

// The test picture at `bits`: no two rows and no two columns alike, so a
// swapped or shifted piece shows. 8-bit and wider pixels are all distinct.
TestImage Picture(uint16_t bits) {
  const auto value = [bits](uint32_t x, uint32_t y) -> uint32_t {
    const uint32_t n = x + kWidth * y;
    switch (bits) {
      case 1:
        return 0x2F6B1D94u >> (x * 5 + y * 9) % 32 & 1;
      case 4:
        return (7 * x + 11 * y) % 16;
      case 8:
        return 2 * n + 17;
      case 16:
        return (n * 0x0123 + 0x0456) & 0xFFFF;
      case 24:
        return (n * 0x030507 + 0x102030) & 0xFFFFFF;
      default:
        return n * 0x01030507 + 0x0A0B0C0D;
    }
  };
  return pixtest::MakeImage(
      kWidth, kHeight, bits,
      bits <= 8 ? Ascending(bits) : std::vector<uint32_t>{}, value);
}

// What pixel (x, y) of `image` shows: the color of its palette entry, a
// 24-bit color, or a 16- or 32-bit pixel word (the layouts compared are
// the same).
uint32_t Shown(const TestImage& image, uint32_t x, uint32_t y) {
  const uint32_t v = pixtest::PixelAt(image, x, y);
  return image.ih.biBitCount <= 8 ? image.palette.at(v) & 0xFFFFFF : v;
}

const pix::PixelFormat k565{
    pix::BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}};
const pix::PixelFormat k8888{pix::BitCount::ThirtyTwo,
                             true,
                             {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};

// The columns and rows of the pieces, as pixtrim's options: unequal
// widths (odd ones among them) and heights; the last of each ends at the
// edge ("9," is column 9 to the right edge).
const char* const kColumns[] = {"0,2", "3,8", "9,"};
const char* const kRows[] = {"0,2", "3,"};

// One run of a tool.
struct Step {
  std::string tool;
  Strings args;
};

// The runs that cut s.bmp into the pieces p<row><column>.bmp, then join
// them into whole.bmp: the top row left to right with -r (source 2 to the
// right of source 1), the bottom row right to left with -l (source 2 to
// the left of source 1), then the top row above the bottom one with -u
// (source 2 above source 1).
std::vector<Step> CutAndJoin() {
  std::vector<Step> runs;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      runs.push_back(
          {"pixtrim",
           {std::string("-x=") + kColumns[c], std::string("-y=") + kRows[r],
            "s.bmp", "p" + std::to_string(r) + std::to_string(c) + ".bmp"}});
    }
  }
  const Step joins[] = {
      {"pixweld", {"-r", "p00.bmp", "p01.bmp", "t0.bmp"}},
      {"pixweld", {"-r", "t0.bmp", "p02.bmp", "top.bmp"}},
      {"pixweld", {"-l", "p11.bmp", "p10.bmp", "t1.bmp"}},
      {"pixweld", {"-l", "p12.bmp", "t1.bmp", "bottom.bmp"}},
      {"pixweld", {"-u", "bottom.bmp", "top.bmp", "whole.bmp"}},
  };
  runs.insert(runs.end(), std::begin(joins), std::end(joins));
  return runs;
}

// Cuts the file `source` into the pieces and joins them again: the result
// must show the pixels of `plain` and be its file, byte for byte.
void RoundTrip(const Bytes& source, const TestImage& plain) {
  TempDir dir;
  pixtest::WriteFile(dir / "s.bmp", source);
  for (const Step& run : CutAndJoin()) {
    const auto r = pixtest::RunTool(run.tool, run.args, dir.path());
    ASSERT_EQ(r.status, 0) << run.tool << " " << run.args.back() << ": "
                           << r.err;
  }
  const Bytes whole = pixtest::ReadFile(dir / "whole.bmp");
  TestImage out;
  ASSERT_TRUE(pixtest::DecodeImage(whole, out));
  ASSERT_EQ(out.ih.biWidth, static_cast<int32_t>(kWidth));
  ASSERT_EQ(out.ih.biHeight, static_cast<int32_t>(kHeight));
  ASSERT_EQ(out.ih.biBitCount, plain.ih.biBitCount);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      ASSERT_EQ(Shown(out, x, y), Shown(plain, x, y))
          << "pixel " << x << "," << y;
    }
  }
  EXPECT_TRUE(whole == plain.Encode())
      << "the pixels are right, but not every byte of the plain file";
}

TEST(TrimWeld, PiecesJoinedAgainGiveThePicture) {
  struct Case {
    std::string what;
    Bytes source;
    TestImage plain;  // the plain bottom-up file of the same picture
  };
  std::vector<Case> cases;
  for (const uint16_t bits : {1, 4, 8, 16, 24, 32}) {
    const TestImage p = Picture(bits);
    cases.push_back({std::to_string(bits) + " bits", p.Encode(), p});
  }
  const TestImage fields16 = pixtest::WithFormat(Picture(16), k565);
  cases.push_back({"16 bits, 5-6-5 bit fields", fields16.Encode(), fields16});
  const TestImage fields32 = pixtest::WithFormat(Picture(32), k8888);
  cases.push_back(
      {"32 bits, bit fields with alpha", fields32.Encode(), fields32});
  for (const uint16_t bits : {8, 4}) {
    const TestImage p = Picture(bits);
    cases.push_back({"RLE" + std::to_string(bits),
                     pixtest::RunLengthEncoded(p).Encode(), p});
  }
  cases.push_back({"8 bits, top row first",
                   pixtest::TopDown(Picture(8)).Encode(), Picture(8)});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoundTrip(c.source, c.plain);
  }
}

}  // namespace
