// Unit tests of the ways pixweld moves rows: rows built straight into the
// write buffer from the read buffers, and stacked sources copied as one
// stretch of their files, must give exactly the bytes of the row-by-row path
// through buffers of its own, for each direction and bit count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "palette.hpp"
#include "pixweld.hpp"
#include "rows_helpers.hpp"
#include "runner.hpp"

namespace pix {
namespace {

using pixtest::Bytes;
using pixtest::kWays;
using pixtest::TempDir;
using pixtest::Way;
using weld::Attach;

const Way kCopied{RowTransfer::Copied, true, "copied"};

struct Welded {
  Bytes rows;             // the destination's bytes: rows only
  Err err = Err::Ok;      // the outcome of WriteRows and the commit
  bool verbatim[2] = {};  // RowBuilder::Verbatim of each source
};

// The destination rows of `paths` joined in direction `a`, set up as the
// tool sets them up (palettes, merge, builder), moved `way`.
Welded Weld(const std::string paths[2], Attach a, const Way& way,
            const std::string& out) {
  Welded w;
  Source s1, s2;
  EXPECT_TRUE(pixtest::OpenRows(s1, paths[0]));
  EXPECT_TRUE(pixtest::OpenRows(s2, paths[1]));
  weld::WeldPalettes pl;
  pl.CRes_S_1 = s1.colors();
  pl.CRes_S_2 = s2.colors();
  EXPECT_EQ(s1.ReadPalette(pl.bmPL_S_1.data(), pl.CRes_S_1), Err::Ok);
  EXPECT_EQ(s2.ReadPalette(pl.bmPL_S_2.data(), pl.CRes_S_2), Err::Ok);
  const uint16_t bits = weld::PaletteMarge(pl);
  const bool stacked = a == weld::kUp || a == weld::kDown;
  const uint32_t width = stacked ? s1.width() : s1.width() + s2.width();
  weld::RowBuilder rows(s1.ih, s2.ih, pl, a, width, bits);
  for (unsigned k = 0; k < 2; ++k) w.verbatim[k] = rows.Verbatim(k);
  unlink(out.c_str());
  Destination dst;
  EXPECT_EQ(dst.Create(out), Err::Ok);
  dst.set_kernel_copy(way.kernel);
  Source* const sources[2] = {&s1, &s2};
  w.err = weld::WriteRows(a, sources, rows, dst, out, way.how).err;
  if (w.err == Err::Ok) w.err = dst.Commit();
  if (w.err == Err::Ok) w.rows = pixtest::ReadFile(out);
  return w;
}

// Palettes of a case: one sorted palette of distinct colors for both
// sources (the merged palette is the same, each map changes nothing), one
// shuffled palette for both (each map a permutation), one random palette
// each, or entries of two colors only (a 1-bit destination, into which
// wider indices pack and cells past a row's end carry over).
enum class Palettes { SharedSorted, SharedShuffled, Own, TwoColors };

std::vector<uint32_t> PaletteFor(Palettes kind, uint16_t bits,
                                 std::mt19937& rng,
                                 const std::vector<uint32_t>& shuffled) {
  std::vector<uint32_t> p;
  const uint32_t n = ColorCount(bits);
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

TEST(PixweldRows, EveryWayGivesTheBytesOfTheCopiedRows) {
  std::mt19937 rng(41);
  std::vector<uint32_t> shuffled;
  for (uint32_t i = 0; i < 256; ++i) shuffled.push_back(0x40 + i * 0x10101);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  // Widths with and without pad bytes; the 8-bit ones also run the map's
  // 16- and 8-byte steps and its tail.
  const struct {
    uint16_t bits1, bits2;
    std::vector<uint32_t> widths;
  } cases[] = {{1, 1, {64, 13}}, {4, 4, {8, 7}},   {8, 8, {16, 37, 100}},
               {24, 24, {4, 5}}, {1, 4, {16, 9}},  {4, 8, {8, 6}},
               {8, 24, {12, 3}}, {24, 1, {32, 7}}, {4, 1, {11, 32}},
               {1, 8, {5, 64}}};
  const Palettes kinds[] = {Palettes::SharedSorted, Palettes::SharedShuffled,
                            Palettes::Own, Palettes::TwoColors};
  int verbatim = 0;
  for (const auto& c : cases) {
    for (const uint32_t width : c.widths) {
      for (const Palettes kind : kinds) {
        TempDir dir;
        const std::string paths[2] = {dir / "1.bmp", dir / "2.bmp"};
        for (const Attach a :
             {weld::kUp, weld::kDown, weld::kRight, weld::kLeft}) {
          const bool stacked = a == weld::kUp || a == weld::kDown;
          // Stacked: one width, heights 3 and 2; side by side: one height,
          // the second source 3 pixels wider.
          const uint32_t w2 = stacked ? width : width + 3;
          const uint32_t h2 = stacked ? 2 : 3;
          pixtest::WriteFile(
              paths[0],
              pixtest::RandomRows(rng, width, 3, c.bits1, 0,
                                  PaletteFor(kind, c.bits1, rng, shuffled)));
          pixtest::WriteFile(
              paths[1],
              pixtest::RandomRows(rng, w2, h2, c.bits2, 0,
                                  PaletteFor(kind, c.bits2, rng, shuffled)));
          SCOPED_TRACE(std::to_string(c.bits1) + "+" + std::to_string(c.bits2) +
                       " bits, width " + std::to_string(width) + ", attach " +
                       std::to_string(a) + ", palettes " +
                       std::to_string(static_cast<int>(kind)));
          const Welded want = Weld(paths, a, kCopied, dir / "want.bmp");
          ASSERT_EQ(want.err, Err::Ok);
          for (const Way& way : kWays) {
            const Welded got = Weld(paths, a, way, dir / "got.bmp");
            EXPECT_EQ(got.err, Err::Ok) << way.name;
            EXPECT_TRUE(got.rows == want.rows) << way.name;
          }
          // Which sources are copied as they are: stacked, no pad bytes,
          // and of one bit count with a map that keeps every byte, here.
          const bool noPad = LinePad(LineBytes(width, c.bits1)) == 0;
          const bool keeps = c.bits1 == 24 || kind == Palettes::SharedSorted;
          for (unsigned k = 0; k < 2; ++k) {
            if (c.bits1 == c.bits2 && kind != Palettes::TwoColors) {
              EXPECT_EQ(want.verbatim[k], stacked && noPad && keeps)
                  << "source " << k + 1;
            } else if (!stacked) {
              EXPECT_FALSE(want.verbatim[k]) << "source " << k + 1;
            }
            verbatim += want.verbatim[k];
          }
        }
      }
    }
  }
  EXPECT_GE(verbatim, 20);
}

// A second source that loses its rows after the checks is named in the
// failure of every way; a destination that cannot grow fails it with
// "Can't Write" (here or in the flush of the commit).
TEST(PixweldRows, FailuresNameTheirSide) {
  std::mt19937 rng(43);
  for (const uint16_t bits : {8, 24}) {
    for (const Attach a : {weld::kUp, weld::kRight}) {
      TempDir dir;
      const std::string paths[2] = {dir / "1.bmp", dir / "2.bmp"};
      const std::vector<uint32_t> gray =
          PaletteFor(Palettes::SharedSorted, bits, rng, {});
      const Bytes file = pixtest::RandomRows(rng, 400, 30, bits, 0, gray);
      pixtest::WriteFile(paths[0], file);
      for (const Way& way : kWays) {
        SCOPED_TRACE(std::to_string(bits) + " bits, attach " +
                     std::to_string(a) + ", " + way.name);
        {
          pixtest::WriteFile(paths[1], file);
          Source s1, s2;
          ASSERT_TRUE(pixtest::OpenRows(s1, paths[0]));
          ASSERT_TRUE(pixtest::OpenRows(s2, paths[1]));
          ASSERT_EQ(truncate(paths[1].c_str(), file.size() / 2), 0);
          weld::WeldPalettes pl;
          pl.CRes_S_1 = pl.CRes_S_2 = ColorCount(bits);
          std::copy(gray.begin(), gray.end(), pl.bmPL_S_1.begin());
          std::copy(gray.begin(), gray.end(), pl.bmPL_S_2.begin());
          const uint16_t destBits = weld::PaletteMarge(pl);
          const uint32_t width = a == weld::kUp ? 400 : 800;
          weld::RowBuilder rows(s1.ih, s2.ih, pl, a, width, destBits);
          Destination dst;
          ASSERT_EQ(dst.Create(dir / "out.bmp"), Err::Ok);
          dst.set_kernel_copy(way.kernel);
          Source* const sources[2] = {&s1, &s2};
          const Outcome o =
              weld::WriteRows(a, sources, rows, dst, dir / "out.bmp", way.how);
          EXPECT_EQ(o.err, Err::TooShort);
          EXPECT_EQ(o.name, paths[1]);
        }
        pixtest::WriteFile(paths[1], file);
        {
          pixtest::FileSizeLimit lower(1000);
          const Welded w = Weld(paths, a, way, dir / "out.bmp");
          EXPECT_EQ(w.err, Err::CantWrite);
        }
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"1.bmp", "2.bmp"}));
      }
    }
  }
}

}  // namespace
}  // namespace pix
