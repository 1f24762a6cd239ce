// SPDX-License-Identifier: MIT
// End-to-end tests of the destinations whose rows are copied from a source
// file as they are: pixtrim's whole-width cuts and pixweld's stacked sources
// of rows without pad bytes. Their trailing bits, rows and palettes must be
// exactly what the cell mechanics give, and a failing write must leave
// nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "bmp.hpp"
#include "bmpfile.hpp"
#include "hostile_run.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::RunTool;
using pixtest::TempDir;
using pixtest::TestImage;

// An image of rows without pad bytes whose every byte, trailing bits
// included, is random, with a palette of distinct ascending colors (two
// such images merge into the same palette, mapping each index to itself).
TestImage NoPadImage(std::mt19937& rng, uint32_t width, uint32_t height,
                     uint16_t bits) {
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < pix::ColorCount(pixtest::Bits(bits)); ++i) {
    palette.push_back(0x000105 + i * 0x010101);
  }
  TestImage img = pixtest::MakeImage(width, height, bits, palette,
                                     [](uint32_t, uint32_t) { return 0u; });
  for (Bytes& row : img.rows) {
    EXPECT_EQ(row.size() % 4, 0u);
    for (auto& b : row) b = static_cast<uint8_t>(rng());
  }
  return img;
}

// Widths whose rows have no pad bytes; the 1- and 4-bit ones end inside
// their last byte, whose trailing bits a whole-width cut keeps.
struct Shape {
  uint16_t bits;
  uint32_t width;
};
const Shape kShapes[] = {{1, 25}, {1, 64}, {4, 7}, {8, 12}, {24, 4}};

TEST(CopiedRows, WholeWidthCutsAreTheSourceRows) {
  std::mt19937 rng(51);
  for (const Shape& s : kShapes) {
    const TestImage src = NoPadImage(rng, s.width, 6, s.bits);
    // Picture rows y0..y1 (0 = top) are stored rows 5 - y1 .. 5 - y0.
    const struct {
      std::vector<std::string> options;
      uint32_t y0, y1;
    } cuts[] = {{{}, 0, 5}, {{"-y=1,3"}, 1, 3}, {{"-y=4,5"}, 4, 5}};
    for (const auto& c : cuts) {
      SCOPED_TRACE(std::to_string(s.width) + "@" + std::to_string(s.bits) +
                   " rows " + std::to_string(c.y0) + ".." +
                   std::to_string(c.y1));
      TempDir dir;
      pixtest::WriteFile(dir / "in.bmp", src.Encode());
      std::vector<std::string> args = c.options;
      args.insert(args.end(), {"in.bmp", "out.bmp"});
      const auto r = RunTool("pixtrim", args, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      TestImage want = src;
      want.rows.assign(src.rows.begin() + (5 - c.y1),
                       src.rows.begin() + (6 - c.y0));
      const uint32_t height = c.y1 - c.y0 + 1;
      want.ih.biHeight = static_cast<int32_t>(height);
      want.ih.biSizeImage = static_cast<uint32_t>(src.rows[0].size()) * height;
      want.fh.bfSize = want.fh.bfOffBits + want.ih.biSizeImage;
      EXPECT_TRUE(pixtest::ReadFile(dir / "out.bmp") == want.Encode());
    }
  }
}

TEST(CopiedRows, StackedSourcesAreTheirRowsInOrder) {
  std::mt19937 rng(53);
  for (const Shape& s : kShapes) {
    const TestImage one = NoPadImage(rng, s.width, 3, s.bits);
    const TestImage two = NoPadImage(rng, s.width, 2, s.bits);
    TempDir dir;
    pixtest::WriteFile(dir / "1.bmp", one.Encode());
    pixtest::WriteFile(dir / "2.bmp", two.Encode());
    // Up: source 2 above source 1, so source 1's rows are stored first.
    for (const char* option : {"-u", "-d"}) {
      SCOPED_TRACE(std::to_string(s.width) + "@" + std::to_string(s.bits) +
                   " " + option);
      const std::string out = std::string("out") + option + ".bmp";
      const auto r =
          RunTool("pixweld", {option, "1.bmp", "2.bmp", out}, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      const bool up = option[1] == 'u';
      const TestImage& lower = up ? one : two;
      const TestImage& upper = up ? two : one;
      TestImage want = one;
      pix::MakeFreshHeader(s.width, 5, pixtest::Bits(s.bits), want.fh, want.ih);
      want.rows = lower.rows;
      want.rows.insert(want.rows.end(), upper.rows.begin(), upper.rows.end());
      EXPECT_TRUE(pixtest::ReadFile(dir / out) == want.Encode());
    }
  }
}

#if defined(PIX_E2E_POSIX_TOOLS)
// File size limits from the headers to one byte short of the whole
// destination: the run fails with "Can't Write" and leaves nothing.
TEST(CopiedRowsOnPosix, FailedWritesLeaveNothing) {
  std::mt19937 rng(57);
  TempDir dir;
  const TestImage src = NoPadImage(rng, 4000, 30, 24);
  pixtest::WriteFile(dir / "in.bmp", src.Encode());
  const struct {
    const char* tool;
    std::vector<std::string> args;
    rlim_t size;  // of the whole destination
  } runs[] = {
      {"pixtrim", {"in.bmp", "out.bmp"}, 54 + 12000 * 30},
      {"pixtrim", {"-y=3,20", "in.bmp", "out.bmp"}, 54 + 12000 * 18},
      {"pixweld", {"-u", "in.bmp", "in.bmp", "out.bmp"}, 54 + 12000 * 60},
  };
  for (const auto& run : runs) {
    for (const rlim_t limit :
         {rlim_t{0}, rlim_t{54}, rlim_t{4096}, run.size / 2, run.size - 1}) {
      SCOPED_TRACE(std::string(run.tool) + " " + run.args[0] + " limit " +
                   std::to_string(limit));
      pixtest::Faults faults;
      faults.fileSize = limit;
      faults.ignoreXfsz = true;
      const auto r = pixtest::RunWithFaults(pixtest::ToolPath(run.tool),
                                            run.args, dir.path(), faults);
      EXPECT_EQ(r.result.status, 255);
      EXPECT_EQ(r.result.ErrAfterBanner(), "Can't Write out.bmp !!\n");
      EXPECT_EQ(dir.List(), std::vector<std::string>{"in.bmp"});
    }
  }
}
#endif

}  // namespace
