#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "bmp.hpp"
#include "cells.hpp"
#include "census.hpp"
#include "colors.hpp"

namespace pix::slim {
namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

BITMAPINFOHEADER Header(uint32_t width, uint16_t bits) {
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER ih;
  MakeFreshHeader(width, 1, bits, fh, ih);
  return ih;
}

// A stored 24-bit row of the given colors (0xRRGGBB), pad bytes 0.
std::vector<uint8_t> ColorRow(const std::vector<uint32_t>& colors) {
  std::vector<uint8_t> row;
  for (uint32_t c : colors) {
    row.push_back(static_cast<uint8_t>(c));
    row.push_back(static_cast<uint8_t>(c >> 8));
    row.push_back(static_cast<uint8_t>(c >> 16));
  }
  row.resize(row.size() + LinePad(static_cast<uint32_t>(row.size())), 0);
  return row;
}

std::vector<uint32_t> Used(const Tables& t, uint16_t bits) {
  std::vector<uint32_t> used;
  for (uint32_t i = 0; i < ColorCount(bits); ++i) {
    if (t.PAL_USE[i]) used.push_back(i);
  }
  return used;
}

// The analysis pass of a paletted source over `rows`, the reduced palette
// and the index map: what the driver does between the passes.
uint32_t AnalysePaletted(Tables& t, const BITMAPINFOHEADER& ih,
                         const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<Cell> cells(static_cast<uint32_t>(ih.biWidth) + 7, 0);
  for (const auto& row : rows) ExpandLineData(t, ih, row.data(), cells.data());
  EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](Cell c) {
    return c == 0;
  })) << "a paletted row must leave the cells alone";
  const uint32_t n = MergePalette(t, ih);
  Make_palENT(t.bmPL_D.data(), n, t.bmPL_S.data(), ColorCount(ih.biBitCount),
              t.P_Entry.data());
  return n;
}

TEST(PixslimCensus, PalettedRowsMarkEveryPositionOfTheirBytes) {
  const struct {
    const char* what;
    uint16_t bits;
    uint32_t width;
    std::vector<uint8_t> row;  // one stored row
    std::vector<uint32_t> used;
    std::vector<uint32_t> cells;  // converted cells 0..CellSlots-1
  } cases[] = {
      // Index 1 everywhere; the last byte's four low bits are positions
      // beyond the width, holding index 0.
      {"1-bit width 12",
       1,
       12,
       {0xFF, 0xF0, 0, 0},
       {0, 1},
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0}},
      {"1-bit width 16",
       1,
       16,
       {0xFF, 0xFF, 0, 0},
       {1},
       std::vector<uint32_t>(16, 0)},
      // The low nibble of the last byte (7) lies beyond the width.
      {"4-bit width 5",
       4,
       5,
       {0x11, 0x31, 0x17, 0},
       {1, 3, 7},
       {0, 0, 1, 0, 0, 2}},
      {"8-bit 200/7/3", 8, 3, {200, 7, 3, 0}, {3, 7, 200}, {2, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = std::make_unique<Tables>();
    // Entry i holds a color of its own; its reserved byte must not survive.
    for (uint32_t i = 0; i < 256; ++i)
      t->bmPL_S[i] = 0xAB000000u | (i * 0x10101u + 5);
    const BITMAPINFOHEADER ih = Header(c.width, c.bits);
    const uint32_t n = AnalysePaletted(*t, ih, {c.row});
    EXPECT_EQ(Used(*t, c.bits), c.used);
    ASSERT_EQ(n, c.used.size());
    for (uint32_t j = 0; j < n; ++j) {
      EXPECT_EQ(t->bmPL_D[j], t->bmPL_S[c.used[j]] & kColorBytes) << j;
    }
    EXPECT_EQ(t->bmPL_D[n], 0u);
    // Cells are written for every position of the row's bytes.
    std::vector<Cell> cells(c.width + 7, 0xEEEEEEEEu);
    ConvLineData(*t, ih, c.row.data(), cells.data(), n, DepthForColors(n));
    const uint64_t slots = CellSlots(c.width, c.bits);
    EXPECT_EQ(std::vector<uint32_t>(cells.begin(), cells.begin() + slots),
              c.cells);
    EXPECT_EQ(cells[slots], 0xEEEEEEEEu);
  }
}

TEST(PixslimCensus, WideRowsMarkEveryPositionToo) {
  std::mt19937 rng(17);
  for (uint16_t bits : {1, 4, 8}) {
    for (uint32_t bytes : {1023u, 1024u, 1031u, 4099u}) {
      SCOPED_TRACE(testing::Message()
                   << bits << " bits, " << bytes << " bytes");
      const uint32_t width = bytes * (8 / bits);
      std::vector<uint8_t> row(bytes + LinePad(bytes), 0);
      // A few values, each at one place only, the last byte included.
      std::vector<uint32_t> want(ColorCount(bits), 0);
      const uint32_t mask = (1u << bits) - 1;
      auto put = [&](uint32_t k, uint8_t v) {
        row[k] = v;
        for (int shift = 8 - bits; shift >= 0; shift -= bits) {
          want[(v >> shift) & mask] = 1;
        }
      };
      put(0, 0);
      for (int i = 0; i < 6; ++i) {
        put(rng() % bytes, static_cast<uint8_t>(rng()));
      }
      put(bytes / 4 * 4 + 3 < bytes ? bytes / 4 * 4 + 3 : 3,
          static_cast<uint8_t>(0x93));
      put(bytes - 1, static_cast<uint8_t>(0x6C));
      auto t = std::make_unique<Tables>();
      std::vector<Cell> cells(width + 7, 0);
      ExpandLineData(*t, Header(width, bits), row.data(), cells.data());
      for (uint32_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(t->PAL_USE[i], want[i]) << i;
      }
      EXPECT_EQ(t->used, std::count(want.begin(), want.end(), 1u));
    }
  }
}

TEST(PixslimCensus, EqualEntriesInUseBothStayAndMapToTheLaterOne) {
  auto t = std::make_unique<Tables>();
  t->bmPL_S[0] = kBlue;
  t->bmPL_S[2] = kRed;
  t->bmPL_S[5] = 0x7F000000u | kRed;  // same color, other reserved byte
  const BITMAPINFOHEADER ih = Header(4, 4);
  const std::vector<uint8_t> row{0x25, 0x20, 0, 0};  // 2 5 2 0
  const uint32_t n = AnalysePaletted(*t, ih, {row});
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(t->bmPL_D[0], kBlue);
  EXPECT_EQ(t->bmPL_D[1], kRed);
  EXPECT_EQ(t->bmPL_D[2], kRed);
  std::vector<Cell> cells(4 + 7, 0);
  ConvLineData(*t, ih, row.data(), cells.data(), n, 4);
  EXPECT_EQ(std::vector<Cell>(cells.begin(), cells.begin() + 4),
            (std::vector<Cell>{2, 2, 2, 0}));
}

// One 24-bit row of `colors` through the analysis routines, with the count
// so far; returns the new count.
uint32_t MergeRow(Tables& t, const std::vector<uint32_t>& colors, uint32_t n) {
  const BITMAPINFOHEADER ih = Header(static_cast<uint32_t>(colors.size()), 24);
  std::vector<Cell> cells(colors.size() + 7, 0);
  const auto row = ColorRow(colors);
  ExpandLineData(t, ih, row.data(), cells.data());
  return MergeColor(t, cells.data(), ih, n);
}

// The census of `rows` (each a list of colors), ending as the analysis pass
// does.
uint32_t Census(Tables& t, const std::vector<std::vector<uint32_t>>& rows) {
  uint32_t n = 0;
  for (const auto& colors : rows) {
    n = MergeRow(t, colors, n);
    if (n > 256) break;
  }
  return n;
}

TEST(PixslimCensus, ColorsAreListedInTheOrderTheyFirstOccur) {
  auto t = std::make_unique<Tables>();
  EXPECT_EQ(Census(*t, {{kRed, kBlue, kRed, kGreen}}), 3u);
  EXPECT_EQ(t->bmPL_D[0], kRed);
  EXPECT_EQ(t->bmPL_D[1], kBlue);
  EXPECT_EQ(t->bmPL_D[2], kGreen);
  EXPECT_EQ(t->bmPL_D[3], 0u);
  // A later row adds only what is new, after what is there.
  EXPECT_EQ(MergeRow(*t, {0x000001, kBlue}, 3), 4u);
  EXPECT_EQ(t->bmPL_D[3], 0x000001u);
}

TEST(PixslimCensus, OnlyBlueGreenAndRedMakeAColor) {
  auto t = std::make_unique<Tables>();
  const BITMAPINFOHEADER ih = Header(4, 24);
  // Byte 3 of a cell is no part of its color.
  const Cell cells[] = {0x11000000u | kRed, 0x22000000u | kRed, kRed ^ 1,
                        kRed ^ 0x100};
  EXPECT_EQ(MergeColor(*t, cells, ih, 0), 3u);
  EXPECT_EQ(t->bmPL_D[0], kRed);
}

TEST(PixslimCensus, The257thColorEndsTheCensusAtOnce) {
  std::vector<uint32_t> colors;
  for (uint32_t i = 0; i < 300; ++i)
    colors.push_back((i * 0x010203u) & kColorBytes);
  auto t = std::make_unique<Tables>();
  EXPECT_EQ(Census(*t, {colors}), 257u);
  EXPECT_EQ(t->bmPL_D[256], colors[256]);
  EXPECT_EQ(t->bmPL_D[257], 0u);
}

// The census as a plain scan of the list: the reference for the indexed one.
uint32_t PlainMerge(std::vector<uint32_t>& list,
                    const std::vector<uint32_t>& colors) {
  for (uint32_t c : colors) {
    if (std::find(list.begin(), list.end(), c) != list.end()) continue;
    list.push_back(c);
    if (list.size() == 257) break;
  }
  return static_cast<uint32_t>(list.size());
}

// Color i of a pool: the digits of i in base 7 as red, green, then blue, so
// that colors near in the pool differ in few bits (a weak hash would
// collide) and often in their red or green byte only (the last bytes of a
// pixel that a comparison of rows meets).
uint32_t PoolColor(uint32_t i) {
  return (i % 7) << 16 | (i / 7 % 7) << 8 | (i / 49);
}

// Random rows of colors from a pool of `pool` colors (PoolColor). Rows take
// turns between changing the color from pixel to pixel and holding it for
// runs of several pixels, which the row paths pass over at once.
std::vector<std::vector<uint32_t>> RandomRows(std::mt19937& rng, uint32_t pool,
                                              int count) {
  std::vector<std::vector<uint32_t>> rows(count);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto& row = rows[r];
    const uint32_t hold = r % 2 ? 7 : 2;  // of 8: chance to repeat a color
    row.resize(1 + rng() % 61);
    for (std::size_t x = 0; x < row.size(); ++x) {
      const uint32_t i = rng() % pool;
      row[x] = x > 0 && rng() % 8 < hold ? row[x - 1] : PoolColor(i);
    }
  }
  return rows;
}

TEST(PixslimCensus, IndexedCensusEqualsAPlainScan) {
  std::mt19937 rng(7);
  for (uint32_t pool : {5u, 200u, 256u, 257u, 4000u}) {
    SCOPED_TRACE(pool);
    auto t = std::make_unique<Tables>();
    std::vector<uint32_t> list;
    uint32_t n = 0;
    for (const auto& colors : RandomRows(rng, pool, 60)) {
      n = MergeRow(*t, colors, n);
      ASSERT_EQ(n, PlainMerge(list, colors));
      if (n > 256) break;
    }
    EXPECT_TRUE(std::equal(list.begin(), list.end(), t->bmPL_D.begin()));
    EXPECT_EQ(t->bmPL_D[n], 0u);
  }
}

TEST(PixslimCensus, RowCensusEqualsExpandAndMerge) {
  std::mt19937 rng(5);
  for (uint32_t pool : {1u, 3u, 200u, 4000u}) {
    SCOPED_TRACE(pool);
    auto plain = std::make_unique<Tables>();
    auto direct = std::make_unique<Tables>();
    uint32_t n = 0;
    for (const auto& colors : RandomRows(rng, pool, 80)) {
      const auto row = ColorRow(colors);
      const uint32_t want = MergeRow(*plain, colors, n);
      n = CensusRow(*direct, row.data(), static_cast<uint32_t>(colors.size()),
                    n);
      ASSERT_EQ(n, want);
      if (n > 256) break;
    }
    EXPECT_EQ(plain->bmPL_D, direct->bmPL_D);
  }
}

TEST(PixslimCensus, RunEndFindsThePixelThatDiffersFromTheOneBefore) {
  std::mt19937 rng(19);
  // Pool colors that differ in their red byte only, and in any byte.
  auto rows = RandomRows(rng, 6, 150);
  const auto mixed = RandomRows(rng, 60, 150);
  rows.insert(rows.end(), mixed.begin(), mixed.end());
  // Rows of one color, so that runs reach the end of the row.
  for (std::size_t width = 1; width <= 40; ++width)
    rows.push_back(std::vector<uint32_t>(width, kRed));
  for (const auto& colors : rows) {
    const auto width = static_cast<uint32_t>(colors.size());
    // Exactly the pixel bytes: a read beyond them shows under the sanitizer.
    auto row = ColorRow(colors);
    row.resize(3 * width);
    for (uint32_t x = 1; x <= width; ++x) {
      uint32_t want = x;
      while (want < width && colors[want] == colors[want - 1]) ++want;
      ASSERT_EQ(RunEnd(row.data(), x, width), want) << width << " " << x;
      ASSERT_EQ(RunEndWords(row.data(), x, width), want) << width << " " << x;
    }
  }
}

TEST(PixslimConversion, SortedCensusGivesEachColorItsPosition) {
  auto t = std::make_unique<Tables>();
  const uint32_t n = Census(*t, {{kRed, kGreen, kBlue}});
  std::qsort(t->bmPL_D.data(), n, 4, longcmp);
  EXPECT_EQ(t->bmPL_D[0], kBlue);
  EXPECT_EQ(t->bmPL_D[1], kGreen);
  EXPECT_EQ(t->bmPL_D[2], kRed);
  IndexColors(*t, n);
  const BITMAPINFOHEADER ih = Header(4, 24);
  const auto row = ColorRow({kRed, kRed, kBlue, kGreen});
  std::vector<Cell> cells(4 + 7, 0);
  ConvLineData(*t, ih, row.data(), cells.data(), n, 4);
  EXPECT_EQ(std::vector<Cell>(cells.begin(), cells.begin() + 5),
            (std::vector<Cell>{2, 2, 0, 1, 0}));
}

TEST(PixslimConversion, FirstMatchWinsAndUnmatchedColorsStay) {
  auto t = std::make_unique<Tables>();
  t->bmPL_D[0] = kGreen;
  t->bmPL_D[1] = kRed;
  t->bmPL_D[2] = 0x55000000u | kRed;  // matches entry 1 as well
  t->bmPL_D[3] = kBlue;               // beyond n: never a match
  IndexColors(*t, 3);
  const BITMAPINFOHEADER ih = Header(3, 24);
  const auto row = ColorRow({kRed, kBlue, kGreen});
  std::vector<Cell> cells(3 + 7, 0x99000000u);
  ConvLineData(*t, ih, row.data(), cells.data(), 3, 8);
  EXPECT_EQ(cells[0], 1u);
  EXPECT_EQ(cells[1], 0x99000000u | kBlue);
  EXPECT_EQ(cells[2], 0u);
  EXPECT_EQ(cells[3], 0x99000000u);
}

TEST(PixslimConversion, TwentyFourBitDestinationKeepsTheColors) {
  auto t = std::make_unique<Tables>();
  t->bmPL_D[0] = kRed;
  IndexColors(*t, 1);
  const BITMAPINFOHEADER ih = Header(2, 24);
  const auto row = ColorRow({kRed, 0x123456});
  std::vector<Cell> cells(2 + 7, 0x77000000u);
  ConvLineData(*t, ih, row.data(), cells.data(), 1, 24);
  EXPECT_EQ(cells[0], 0x77000000u | kRed);
  EXPECT_EQ(cells[1], 0x77123456u);
}

TEST(PixslimConversion, IndexedLookupEqualsAFirstMatchScan) {
  std::mt19937 rng(11);
  for (uint32_t n : {1u, 2u, 16u, 200u, 256u}) {
    SCOPED_TRACE(n);
    auto t = std::make_unique<Tables>();
    // Repeated colors, so that the first match is not the only one.
    for (uint32_t j = 0; j < n; ++j)
      t->bmPL_D[j] = PoolColor(rng() % (n / 2 + 1));
    IndexColors(*t, n);
    for (const auto& colors : RandomRows(rng, n + 3, 20)) {
      const BITMAPINFOHEADER ih =
          Header(static_cast<uint32_t>(colors.size()), 24);
      const auto row = ColorRow(colors);
      std::vector<Cell> cells(colors.size() + 7, 0);
      ConvLineData(*t, ih, row.data(), cells.data(), n, 8);
      for (std::size_t x = 0; x < colors.size(); ++x) {
        const uint32_t* begin = t->bmPL_D.data();
        const uint32_t* at = std::find(begin, begin + n, colors[x]);
        const Cell want =
            at == begin + n ? colors[x] : static_cast<Cell>(at - begin);
        ASSERT_EQ(cells[x], want) << x;
      }
    }
  }
}

TEST(PixslimConversion, ColorRowEqualsTheCellPath) {
  std::mt19937 rng(13);
  for (uint16_t destBits : {1, 4, 8}) {
    const uint32_t n = destBits == 8 ? 200 : 1u << destBits;
    SCOPED_TRACE(destBits);
    auto t = std::make_unique<Tables>();
    // The pool holds colors beyond the palette: those keep their bytes.
    for (uint32_t j = 0; j < n; ++j) t->bmPL_D[j] = PoolColor(j);
    IndexColors(*t, n);
    for (const auto& colors : RandomRows(rng, n + n / 4, 60)) {
      const uint32_t width = static_cast<uint32_t>(colors.size());
      const BITMAPINFOHEADER src = Header(width, 24);
      const BITMAPINFOHEADER dst = Header(width, destBits);
      // Bytes after the pixels that are no color of the palette: no pixel
      // position beyond the width may take them.
      auto row = ColorRow(colors);
      std::fill(row.begin() + 3 * width, row.end(), 0x5A);
      row.insert(row.end(), 4, 0x5A);
      std::vector<Cell> cells(width + 7, 0);
      ConvLineData(*t, src, row.data(), cells.data(), n, destBits);
      std::vector<uint8_t> want(LineBytes(width, destBits));
      MKLineData(dst, want.data(), cells.data());
      std::vector<uint8_t> out(want.size(), 0xCD);
      ConvColorRow(*t, row.data(), width, n, destBits, out.data());
      ASSERT_EQ(out, want);
      // In place, as the driver converts.
      ConvColorRow(*t, row.data(), width, n, destBits, row.data());
      ASSERT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + want.size()),
                want);
    }
  }
}

// The conversion of one paletted row by the plain cell path: ConvLineData
// into a fresh cell line, then the pack.
std::vector<uint8_t> PlainRow(const Tables& t, const BITMAPINFOHEADER& src,
                              const std::vector<uint8_t>& row,
                              uint16_t destBits) {
  const uint32_t width = static_cast<uint32_t>(src.biWidth);
  const BITMAPINFOHEADER dst = Header(width, destBits);
  std::vector<Cell> cells(width + 7, 0);
  ConvLineData(t, src, row.data(), cells.data(), 0, destBits);
  std::vector<uint8_t> out(LineBytes(width, destBits));
  MKLineData(dst, out.data(), cells.data());
  return out;
}

TEST(PixslimConversion, IndicesThatMapOntoThemselvesKeepTheRowBytes) {
  std::mt19937 rng(23);
  for (uint16_t bits : {1, 4, 8}) {
    SCOPED_TRACE(bits);
    const uint32_t count = ColorCount(bits);
    auto t = std::make_unique<Tables>();
    for (uint32_t i = 0; i < count; ++i) t->bmPL_S[i] = i * 0x010305u + 9;
    // Rows that hold every index, positions beyond the width included.
    const uint32_t width = (8 / bits) * 5 - 1;
    const BITMAPINFOHEADER ih = Header(width, bits);
    const uint32_t bytes = LineBytes(width, bits);
    std::vector<std::vector<uint8_t>> rows;
    for (uint32_t i = 0; i < 260; ++i) {
      std::vector<uint8_t> row(bytes + LinePad(bytes));
      for (auto& b : row) b = static_cast<uint8_t>(rng());
      row[0] = static_cast<uint8_t>(i);
      rows.push_back(row);
    }
    ASSERT_EQ(AnalysePaletted(*t, ih, rows), count);
    ASSERT_EQ(t->used, count);
    ASSERT_TRUE(MapsOntoItself(*t, bits));
    // The cell path gives each row's own bytes back, the bits beyond the
    // width too.
    for (const auto& row : rows) {
      ASSERT_EQ(PlainRow(*t, ih, row, bits),
                std::vector<uint8_t>(row.begin(), row.begin() + bytes));
    }
    // An index in use that maps elsewhere; one not in use does not count.
    t->P_Entry[count - 1] = 0;
    EXPECT_FALSE(MapsOntoItself(*t, bits));
    t->PAL_USE[count - 1] = 0;
    EXPECT_TRUE(MapsOntoItself(*t, bits));
  }
}

TEST(PixslimConversion, PalettedRowTableEqualsTheCellPath) {
  const struct {
    uint16_t src, dest;
  } pairs[] = {{1, 1}, {4, 4}, {4, 1}, {8, 8}, {8, 4}, {8, 1}};
  std::mt19937 rng(3);
  for (const auto& p : pairs) {
    // Up to 19 pixels every tail shows; wider rows take the word path too.
    std::vector<uint32_t> widths{70, 129};
    for (uint32_t w = 1; w <= 19; ++w) widths.push_back(w);
    for (uint32_t width : widths) {
      SCOPED_TRACE(testing::Message()
                   << p.src << " -> " << p.dest << " bits, width " << width);
      auto t = std::make_unique<Tables>();
      // Map values with bits above the destination's, which the pack drops;
      // P_Entry[0] is not 0, so cells that no row writes must not read it.
      for (auto& e : t->P_Entry) e = static_cast<uint16_t>(rng() % 512);
      t->P_Entry[0] |= 1;
      const BITMAPINFOHEADER src = Header(width, p.src);
      const uint32_t srcBytes = LineBytes(width, p.src);
      const uint32_t destBytes = LineBytes(width, p.dest);
      auto table = std::make_unique<PalettedRowTable>();
      table->Build(*t, p.src, p.dest);
      for (int trial = 0; trial < 8; ++trial) {
        std::vector<uint8_t> row(srcBytes + LinePad(srcBytes));
        for (auto& b : row) b = static_cast<uint8_t>(rng());
        const auto want = PlainRow(*t, src, row, p.dest);
        std::vector<uint8_t> out(destBytes, 0xCD);
        table->Convert(row.data(), srcBytes, out.data(), destBytes);
        ASSERT_EQ(out, want);
        // In place, as the driver converts.
        table->Convert(row.data(), srcBytes, row.data(), destBytes);
        ASSERT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + destBytes),
                  want);
      }
    }
  }
}

}  // namespace
}  // namespace pix::slim
