// Unit tests of the ways pixtrim moves the rows of a cut-out: straight
// between the buffers (reading parts of wide rows alone) and as one stretch
// of the file must give exactly the bytes of the row-by-row copy through
// buffers of its own, for every bit count, with and without pad bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cut.hpp"
#include "ranges.hpp"
#include "rows_helpers.hpp"
#include "runner.hpp"

namespace pix {
namespace {

using pixtest::Bytes;
using pixtest::kWays;
using pixtest::TempDir;
using pixtest::Way;

// The rows WriteCut writes, `how`, from the source file at `path`.
Bytes CutRows(const std::string& path, const CropRange& r, const Way& way,
              const std::string& out, Err& err) {
  Source src;
  EXPECT_TRUE(pixtest::OpenRows(src, path));
  unlink(out.c_str());
  Destination dst;
  EXPECT_EQ(dst.Create(out), Err::Ok);
  dst.set_kernel_copy(way.kernel);
  err = WriteCut(src, r, dst, way.how);
  return err == Err::Ok ? pixtest::Finished(dst, out) : Bytes{};
}

TEST(PixtrimRows, EveryWayGivesTheBytesOfTheCopiedRows) {
  std::mt19937 rng(31);
  const struct {
    uint32_t width, height;
    uint16_t bits;
  } shapes[] = {{64, 7, 1},    {13, 6, 1}, {70400, 3, 1}, {70001, 3, 1},
                {8, 9, 4},     {7, 5, 4},  {16, 6, 8},    {31, 5, 8},
                {20000, 4, 8}, {4, 8, 24}, {5, 7, 24},    {4000, 3, 24},
                {3001, 4, 24}};
  int regions = 0;
  for (const auto& s : shapes) {
    // Whole, the whole width of the middle rows, byte-aligned and unaligned
    // starts, the right edge, a narrow strip of a wide row, one pixel, the
    // left half.
    const uint32_t w = s.width, h = s.height;
    const CropRange ranges[] = {
        {0, w - 1, 0, h - 1},         {0, w - 1, 1, h - 2},
        {8, w - 1, 0, h - 1},         {3, w - 2, 1, h - 1},
        {w / 2, w - 1, 0, h - 2},     {w - 5, w - 1, 0, 1},
        {w / 3, w / 3, h / 2, h / 2}, {0, w / 2, 0, h - 1}};
    const uint32_t line = LineBytes(w, s.bits);
    const uint32_t pad = LinePad(line);
    std::vector<std::size_t> tails{0};
    if (pad > 0) tails.push_back(pad);  // the last row without its pad
    for (const std::size_t lostTail : tails) {
      TempDir dir;
      const std::string path = dir / "src.bmp";
      pixtest::WriteFile(path,
                         pixtest::RandomRows(rng, w, h, s.bits, lostTail));
      for (const CropRange& r : ranges) {
        if (r.X_Start > r.X_End || r.X_End >= w || r.Y_Start > r.Y_End) {
          continue;
        }
        SCOPED_TRACE(
            std::to_string(w) + "x" + std::to_string(h) + "@" +
            std::to_string(s.bits) + " lost " + std::to_string(lostTail) +
            ", x " + std::to_string(r.X_Start) + ".." +
            std::to_string(r.X_End) + ", y " + std::to_string(r.Y_Start) +
            ".." + std::to_string(r.Y_End));
        Err err = Err::Ok;
        const Bytes want =
            CutRows(path, r, {RowTransfer::Copied, true, "copied"},
                    dir / "want.bmp", err);
        ASSERT_EQ(err, Err::Ok);
        ASSERT_FALSE(want.empty());
        for (const Way& way : kWays) {
          EXPECT_TRUE(CutRows(path, r, way, dir / "got.bmp", err) == want)
              << way.name;
          EXPECT_EQ(err, Err::Ok) << way.name;
        }
        regions += r.X_Start == 0 && r.X_End == w - 1 && pad == 0;
      }
    }
  }
  EXPECT_GE(regions, 10);  // whole-width cuts without pad bytes were made
}

// A source that loses its rows after the checks fails every way with
// Err::TooShort; a destination that cannot grow fails it with
// Err::CantWrite (here or in the flush at the end).
TEST(PixtrimRows, FailuresNameTheirSide) {
  std::mt19937 rng(37);
  for (const uint32_t width : {4000u, 3001u, 64u}) {
    TempDir dir;
    const std::string path = dir / "src.bmp";
    const Bytes file = pixtest::RandomRows(rng, width, 30, 24);
    const CropRange whole{0, width - 1, 0, 29};
    const CropRange strip{width / 2, width / 2 + 1, 0, 29};
    for (const CropRange& r : {whole, strip}) {
      for (const Way& way : kWays) {
        SCOPED_TRACE(std::to_string(width) + " " + way.name + " x " +
                     std::to_string(r.X_Start));
        {
          pixtest::WriteFile(path, file);
          Source src;
          ASSERT_TRUE(pixtest::OpenRows(src, path));
          ASSERT_EQ(truncate(path.c_str(), file.size() / 2), 0);
          Destination dst;
          ASSERT_EQ(dst.Create(dir / "out.bmp"), Err::Ok);
          dst.set_kernel_copy(way.kernel);
          EXPECT_EQ(WriteCut(src, r, dst, way.how), Err::TooShort);
        }
        {
          pixtest::WriteFile(path, file);
          Source src;
          ASSERT_TRUE(pixtest::OpenRows(src, path));
          Destination dst;
          ASSERT_EQ(dst.Create(dir / "out.bmp"), Err::Ok);
          dst.set_kernel_copy(way.kernel);
          pixtest::FileSizeLimit lower(100);
          Err err = WriteCut(src, r, dst, way.how);
          if (err == Err::Ok) err = dst.Commit();
          EXPECT_EQ(err, Err::CantWrite);
        }
        EXPECT_EQ(dir.List(), std::vector<std::string>{"src.bmp"});
      }
    }
  }
}

}  // namespace
}  // namespace pix
