// Unit tests of how pixweld writes its rows (WriteRows): rows built straight
// into the write buffer from the read buffers, rows built in the builder's
// own row, and stacked sources copied as one stretch of their files must
// give exactly the rows of the plain cell-line reference, for each direction
// and bit count.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "palette.hpp"
#include "pixweld.hpp"
#include "pixweld_reference.hpp"
#include "rows_helpers.hpp"
#include "runner.hpp"

namespace pix {
namespace {

using pixtest::Bytes;
using pixtest::TempDir;
using weld::Attach;

struct Welded {
  Bytes rows;             // the destination's bytes: rows only
  Err err = Err::Ok;      // the outcome of WriteRows and the commit
  bool verbatim[2] = {};  // RowBuilder::Verbatim of each source
  bool direct = false;    // RowBuilder::direct
};

// The destination rows of `paths` joined in direction `a`, set up and
// written as the tool does (both sources through the pipeline, palettes,
// merge, builder, destination), without the headers.
Welded Weld(const std::string paths[2], Attach a, const std::string& out) {
  Welded w;
  Source s1, s2;
  EXPECT_EQ(
      OpenSources({{s1, paths[0]}, {s2, paths[1]}}, SourceUse::Convert).err,
      Err::Ok);
  weld::WeldPalettes pl;
  pl.source[0].entries = s1.colors();
  pl.source[1].entries = s2.colors();
  EXPECT_EQ(s1.ReadPalette(pl.source[0].colors.data()), Err::Ok);
  EXPECT_EQ(s2.ReadPalette(pl.source[1].colors.data()), Err::Ok);
  const uint16_t bits = weld::MergePalettes(pl);
  const uint32_t width =
      weld::Stacked(a) ? s1.width() : s1.width() + s2.width();
  weld::RowBuilder rows(s1.geometry(), s2.geometry(), pl, a, width, bits);
  for (unsigned k = 0; k < 2; ++k) w.verbatim[k] = rows.Verbatim(k);
  w.direct = rows.direct();
  unlink(out.c_str());
  Destination dst;
  EXPECT_EQ(dst.Prepare(out, rows.stride()), Err::Ok);
  EXPECT_EQ(dst.Create(), Err::Ok);
  Source* const sources[2] = {&s1, &s2};
  w.err = weld::WriteRows(a, sources, rows, dst, out).err;
  if (w.err == Err::Ok) w.err = dst.Commit();
  if (w.err == Err::Ok) w.rows = pixtest::ReadFile(out);
  return w;
}

// The destination rows that the reference builds from the stored rows of
// the source files `files` joined in direction `a`.
Bytes ReferenceRows(const Bytes files[2], Attach a) {
  pixtest::TestImage images[2];
  weld::WeldPalettes pl;
  pixref::weld::PlainSource sources[2];
  for (unsigned k = 0; k < 2; ++k) {
    EXPECT_TRUE(pixtest::DecodeImage(files[k], images[k]));
    const pixtest::TestImage& image = images[k];
    pl.source[k].entries = ColorCount(image.ih.biBitCount);
    std::copy(image.palette.begin(), image.palette.end(),
              pl.source[k].colors.begin());
    sources[k] = {static_cast<uint32_t>(image.ih.biWidth), image.ih.biBitCount,
                  pl.source[k].mergedIndex.data(), 0};
  }
  const uint16_t bits = weld::MergePalettes(pl);
  const bool stacked = weld::Stacked(a);
  const uint32_t width =
      stacked ? sources[0].width : sources[0].width + sources[1].width;
  if (a == weld::kRight) sources[1].firstCell = sources[0].width;
  if (a == weld::kLeft) sources[0].firstCell = sources[1].width;
  pixref::weld::PlainRowBuilder plain(sources[0], sources[1], pl.merged.data(),
                                      width, bits);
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
          EXPECT_TRUE(got.rows == ReferenceRows(files, a));
          // Which sources are copied as they are: stacked, no pad bytes,
          // and of one bit count with a map that keeps every byte, here.
          const bool noPad = LinePad(LineBytes(width, c.bits1)) == 0;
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

}  // namespace
}  // namespace pix
