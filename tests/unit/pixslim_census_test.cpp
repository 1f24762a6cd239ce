// SPDX-License-Identifier: MIT
// pixslim's analysis, plan and row conversion: fixtures of what each gives,
// and the fast row routines compared with the plain per-pixel forms in
// tests/reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <vector>

#include "bits.hpp"
#include "bmp.hpp"
#include "cell_slots.hpp"
#include "cells.hpp"
#include "census.hpp"
#include "checked_geometry.hpp"
#include "colors.hpp"
#include "convert.hpp"
#include "pixels.hpp"
#include "pixslim_reference.hpp"
#include "plan.hpp"
#include "source.hpp"
#include "vector_ways.hpp"

namespace pix::slim {
namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

using Bytes = std::vector<uint8_t>;

// The geometry of a checked source of `width` x `height` at `bits`.
SourceGeometry Geometry(uint32_t width, uint32_t height, uint16_t bits) {
  return pixtest::CheckedGeometry(width, height,
                                  PlainFormat(pixtest::Bits(bits)));
}

// A stored 24-bit row of the given colors (0xRRGGBB), pad bytes 0.
Bytes ColorRow(const std::vector<uint32_t>& colors) {
  Bytes row;
  for (uint32_t c : colors) {
    row.push_back(static_cast<uint8_t>(c));
    row.push_back(static_cast<uint8_t>(c >> 8));
    row.push_back(static_cast<uint8_t>(c >> 16));
  }
  row.resize(row.size() + LinePad(static_cast<uint32_t>(row.size())), 0);
  return row;
}

// The tables of a run, as the driver has them: value-initialised, and
// with the pair table's memory.
struct RunTables {
  RunTables() { EXPECT_EQ(plan.indexRows.Reserve(), Err::Ok); }
  std::array<uint32_t, 256> sourcePalette{};
  Census census;
  Plan plan;
};

// The analysis of the stored rows `rows` of a source of geometry `g` and
// the plan made from it: what the driver does up to the conversion pass
// (without its early stops, which change nothing).
void AnalyseAndPlan(RunTables& run, const SourceGeometry& g,
                    const std::vector<Bytes>& rows) {
  run.census.words.Start(g.format());
  for (const Bytes& row : rows) {
    switch (g.layout()) {
      case PixelLayout::Indexed:
        run.census.indices.MarkPixels(g.bits(), row.data(), PixelPositions(g));
        break;
      case PixelLayout::BlueGreenRed:
        run.census.colors.AddRow(row.data(), g.width());
        break;
      case PixelLayout::MaskedWords:
        run.census.words.AddRow(row.data(), g.width());
        break;
      case PixelLayout::WideWords:
        // Wide words are kept whatever their rows hold.
        break;
    }
  }
  MakePlan(g, run.sourcePalette.data(), run.census, run.plan);
}

// The destination row that the plan makes of `row`, pad included: where
// the plan copies, the source's pixel bytes and a zero pad, as ConvertRows
// writes them; else ConvertRow's row, which must find every value counted.
Bytes Converted(const RunTables& run, const SourceGeometry& g,
                const Bytes& row) {
  const Plan& plan = run.plan;
  if (plan.conversion == Conversion::CopyPixels ||
      plan.conversion == Conversion::CopyStored) {
    Bytes out(row.begin(), row.begin() + plan.lineBytes);
    out.resize(plan.stride, 0);
    return out;
  }
  Bytes out(plan.stride, 0xCD);
  EXPECT_TRUE(ConvertRow(plan, g, row.data(), out.data()));
  return out;
}

std::vector<uint32_t> Marked(const IndexCensus& census, uint16_t bits) {
  std::vector<uint32_t> marked;
  for (uint32_t i = 0; i < ColorCount(pixtest::Bits(bits)); ++i) {
    if (census.Marked(i)) marked.push_back(i);
  }
  return marked;
}

TEST(PixslimCensus, PalettedRowsMarkEveryPositionOfTheirBytes) {
  const struct {
    const char* what;
    uint16_t bits;
    uint32_t width;
    Bytes row;  // one stored row
    std::vector<uint32_t> marked;
    uint16_t destBits;
    Bytes dest;  // the destination row, pad included
  } cases[] = {
      // Index 1 everywhere; the last byte's four low bits are positions
      // beyond the width, holding index 0, which stays in use.
      {"1-bit width 12",
       1,
       12,
       {0xFF, 0xF0, 0, 0},
       {0, 1},
       1,
       {0xFF, 0xF0, 0, 0}},
      {"1-bit width 16", 1, 16, {0xFF, 0xFF, 0, 0}, {1}, 1, {0, 0, 0, 0}},
      // The low nibble of the last byte (7) lies beyond the width.
      {"4-bit width 5",
       4,
       5,
       {0x11, 0x31, 0x17, 0},
       {1, 3, 7},
       4,
       {0x00, 0x10, 0x02, 0}},
      {"8-bit 200/7/3", 8, 3, {200, 7, 3, 0}, {3, 7, 200}, 4, {0x21, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = std::make_unique<RunTables>();
    // Entry i holds a color of its own; its fourth byte must not survive.
    for (uint32_t i = 0; i < 256; ++i) {
      run->sourcePalette[i] = 0xAB000000u | (i * 0x10101u + 5);
    }
    const SourceGeometry g = Geometry(c.width, 1, c.bits);
    AnalyseAndPlan(*run, g, {c.row});
    EXPECT_EQ(Marked(run->census.indices, c.bits), c.marked);
    EXPECT_EQ(run->census.indices.count(), c.marked.size());
    const Plan& plan = run->plan;
    ASSERT_EQ(plan.colors, c.marked.size());
    for (uint32_t j = 0; j < plan.colors; ++j) {
      EXPECT_EQ(plan.palette[j], run->sourcePalette[c.marked[j]] & kColorBytes)
          << j;
    }
    EXPECT_EQ(plan.palette[plan.colors], 0u);
    EXPECT_EQ(BitsOf(plan.bits), c.destBits);
    EXPECT_EQ(Converted(*run, g, c.row), c.dest);
  }
}

// The census in each way that the processor runs.
class PixslimCensusWays : public testing::TestWithParam<VectorWay> {};

INSTANTIATE_TEST_SUITE_P(, PixslimCensusWays,
                         testing::ValuesIn(testing_ways::kAll),
                         testing_ways::ParamName);

TEST_P(PixslimCensusWays, WideRowsMarkEveryPositionToo) {
  PIX_SKIP_UNLESS_SUPPORTED(GetParam());
  std::mt19937 rng(17);
  for (uint16_t bits : {1, 2, 4, 8}) {
    for (uint32_t bytes : {1023u, 1024u, 1031u, 4099u}) {
      SCOPED_TRACE(testing::Message()
                   << bits << " bits, " << bytes << " bytes");
      Bytes row(bytes + LinePad(bytes), 0);
      // A few values, each at one place only, the last byte included.
      std::vector<uint32_t> want(ColorCount(pixtest::Bits(bits)), 0);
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
      auto census = std::make_unique<IndexCensus>();
      VectorWayForcing::Use(*census, GetParam());
      census->MarkRow(pixtest::Bits(bits), row.data(), bytes);
      for (uint32_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(census->Marked(i), want[i] != 0) << i;
      }
      EXPECT_EQ(census->count(), std::count(want.begin(), want.end(), 1u));
    }
  }
}

TEST_P(PixslimCensusWays, MarksEqualThePlainMarks) {
  PIX_SKIP_UNLESS_SUPPORTED(GetParam());
  // Rows of a few values, narrow and wide, one after another into one
  // census: a value met in an earlier row marks nothing new.
  std::mt19937 rng(29);
  for (uint16_t bits : {1, 2, 4, 8}) {
    SCOPED_TRACE(bits);
    auto census = std::make_unique<IndexCensus>();
    VectorWayForcing::Use(*census, GetParam());
    std::vector<bool> want(ColorCount(pixtest::Bits(bits)), false);
    for (uint32_t bytes : {1u, 2u, 3u, 7u, 8u, 9u, 17u, 1023u, 1024u, 1500u}) {
      const uint32_t width = bytes * (8 / bits) - (bits == 8 ? 0 : 1);
      Bytes row(bytes);
      const uint8_t values[] = {static_cast<uint8_t>(rng()),
                                static_cast<uint8_t>(rng())};
      for (auto& b : row) b = values[rng() % 2];
      census->MarkRow(pixtest::Bits(bits), row.data(),
                      LineBytes(width, pixtest::Bits(bits)));
      const std::vector<bool> marks =
          reference::MarkIndices(bits, width, row.data());
      for (std::size_t i = 0; i < want.size(); ++i)
        want[i] = want[i] || marks[i];
      for (uint32_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(census->Marked(i), want[i]) << bytes << " bytes, index " << i;
      }
      ASSERT_EQ(census->count(), std::count(want.begin(), want.end(), true));
    }
  }
}

TEST(PixslimCensus, ColorsAreListedInTheOrderTheyFirstOccur) {
  auto census = std::make_unique<ColorCensus>();
  // Each red pixel is read as a word with the next pixel's first byte,
  // 0xFF before blue, 0x00 before green: no part of the color.
  census->AddRow(ColorRow({kRed, kBlue, kRed, kGreen}).data(), 4);
  ASSERT_EQ(census->count(), 3u);
  EXPECT_EQ(census->colors()[0], kRed);
  EXPECT_EQ(census->colors()[1], kBlue);
  EXPECT_EQ(census->colors()[2], kGreen);
  // A later row adds only what is new, after what is there.
  census->AddRow(ColorRow({0x000001, kBlue}).data(), 2);
  ASSERT_EQ(census->count(), 4u);
  EXPECT_EQ(census->colors()[3], 0x000001u);
  EXPECT_FALSE(census->overflowed());
}

TEST(PixslimCensus, The257thColorEndsTheCensusAtOnce) {
  std::vector<uint32_t> colors;
  for (uint32_t i = 0; i < 300; ++i) {
    colors.push_back((i * 0x010203u) & kColorBytes);
  }
  auto run = std::make_unique<RunTables>();
  const SourceGeometry g = Geometry(300, 2, 24);
  AnalyseAndPlan(*run, g, {ColorRow(colors), ColorRow({0x123456})});
  const ColorCensus& census = run->census.colors;
  EXPECT_EQ(census.count(), 257u);
  EXPECT_TRUE(census.overflowed());
  EXPECT_EQ(census.colors()[256], colors[256]);
  EXPECT_EQ(run->plan.bits, BitCount::TwentyFour);
  EXPECT_EQ(run->plan.colors, 0u);
}

TEST(PixslimCensus, TwentyFourBitPlans) {
  // A 24-bit source of at most 256 colors gets them sorted as its palette;
  // with more, or without rows, it keeps 24 bits.
  const struct {
    const char* what;
    uint32_t width, height;
    uint32_t colors;  // distinct colors of a row
    uint16_t bits;
    Conversion conversion;
  } cases[] = {
      {"one color", 5, 3, 1, 1, Conversion::LookUpColors},
      {"200 colors", 200, 2, 200, 8, Conversion::LookUpColors},
      {"256 colors", 256, 1, 256, 8, Conversion::LookUpColors},
      {"257 colors, pad", 257, 1, 257, 24, Conversion::CopyPixels},
      {"257 colors, no pad", 260, 1, 257, 24, Conversion::CopyStored},
      {"height 0", 5, 0, 3, 24, Conversion::NoRows},
      {"width 0", 0, 4, 3, 24, Conversion::NoRows},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> colors(c.width);
    for (uint32_t x = 0; x < c.width; ++x) {
      colors[x] = ((c.colors - 1 - x % c.colors) * 0x0A0B0Cu) & kColorBytes;
    }
    auto run = std::make_unique<RunTables>();
    const SourceGeometry g = Geometry(c.width, c.height, 24);
    AnalyseAndPlan(*run, g, std::vector<Bytes>(c.height, ColorRow(colors)));
    const Plan& plan = run->plan;
    EXPECT_EQ(BitsOf(plan.bits), c.bits);
    EXPECT_EQ(plan.conversion, c.conversion);
    EXPECT_EQ(plan.infoHeader.biBitCount, c.bits);
    EXPECT_EQ(plan.lineBytes, LineBytes(c.width, pixtest::Bits(c.bits)));
    if (c.conversion == Conversion::NoRows) continue;
    Bytes row = ColorRow(colors);
    if (c.bits == 24) {
      // The source's pixel bytes, the pad cleared.
      const Bytes want = row;
      std::fill(row.begin() + g.lineBytes(), row.end(), 0x77);
      EXPECT_EQ(Converted(*run, g, row), want);
      continue;
    }
    ASSERT_EQ(plan.colors, c.colors);
    EXPECT_TRUE(std::is_sorted(plan.palette.begin(),
                               plan.palette.begin() + plan.colors));
    EXPECT_TRUE(std::adjacent_find(plan.palette.begin(),
                                   plan.palette.begin() + plan.colors) ==
                plan.palette.begin() + plan.colors);
    EXPECT_TRUE(std::all_of(plan.palette.begin() + plan.colors,
                            plan.palette.end(),
                            [](uint32_t e) { return e == 0; }));
  }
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

// A row of exactly the pixels' bytes: a read beyond them shows under the
// sanitizer.
Bytes ExactRow(const std::vector<uint32_t>& colors) {
  Bytes row = ColorRow(colors);
  row.resize(3 * colors.size());
  return row;
}

TEST(PixslimCensus, ColorCensusEqualsThePlainCensus) {
  std::mt19937 rng(7);
  for (uint32_t pool : {1u, 3u, 5u, 200u, 256u, 257u, 4000u}) {
    SCOPED_TRACE(pool);
    auto census = std::make_unique<ColorCensus>();
    std::vector<uint32_t> want;
    for (const auto& colors : RandomRows(rng, pool, 80)) {
      const Bytes row = ExactRow(colors);
      census->AddRow(row.data(), static_cast<uint32_t>(colors.size()));
      reference::AddColors(want, row.data(),
                           static_cast<uint32_t>(colors.size()));
      ASSERT_EQ(census->count(), want.size());
      ASSERT_TRUE(std::equal(want.begin(), want.end(), census->colors()));
    }
  }
}

TEST(PixslimCensus, RunEndEqualsThePlainScan) {
  std::mt19937 rng(19);
  // Pool colors that differ in their red byte only, and in any byte.
  auto rows = RandomRows(rng, 6, 150);
  const auto mixed = RandomRows(rng, 60, 150);
  rows.insert(rows.end(), mixed.begin(), mixed.end());
  // Rows of one color, so that runs reach the end of the row, and rows of
  // one color but one pixel, so that a run ends at every place a scan step
  // can meet it.
  for (uint32_t width = 1; width <= 40; ++width) {
    rows.push_back(std::vector<uint32_t>(width, kRed));
    for (uint32_t at = 1; at < width; ++at) {
      std::vector<uint32_t> colors(width, kGreen);
      colors[at] = kGreen ^ 0x010000;
      rows.push_back(colors);
    }
  }
  for (const auto& colors : rows) {
    const auto width = static_cast<uint32_t>(colors.size());
    const Bytes row = ExactRow(colors);
    for (uint32_t x = 1; x <= width; ++x) {
      ASSERT_EQ(RunEnd(row.data(), x, width),
                reference::RunEnd(row.data(), x, width))
          << width << " " << x;
    }
  }
}

TEST(PixslimConversion, SortedCensusGivesEachColorItsPosition) {
  auto run = std::make_unique<RunTables>();
  const SourceGeometry g = Geometry(4, 2, 24);
  const Bytes row = ColorRow({kRed, kRed, kBlue, kGreen});
  AnalyseAndPlan(*run, g, {ColorRow({kRed, kGreen, kBlue, kRed}), row});
  const Plan& plan = run->plan;
  ASSERT_EQ(plan.colors, 3u);
  EXPECT_EQ(plan.palette[0], kBlue);
  EXPECT_EQ(plan.palette[1], kGreen);
  EXPECT_EQ(plan.palette[2], kRed);
  EXPECT_EQ(plan.bits, BitCount::Four);
  EXPECT_EQ(plan.conversion, Conversion::LookUpColors);
  EXPECT_EQ(Converted(*run, g, row), (Bytes{0x22, 0x01, 0, 0}));
}

TEST(PixslimConversion, FirstMatchWinsAndAColorNotInThePaletteIsReported) {
  const uint32_t palette[] = {kGreen, kRed,
                              0x55000000u | kRed,  // matches entry 1 as well
                              kBlue};              // beyond n: never a match
  auto rows = std::make_unique<ColorRowConverter>();
  rows->Build(palette, 3);
  Bytes out(4, 0xCD);
  const Bytes counted = ColorRow({kRed, kGreen, kRed});
  EXPECT_TRUE(
      rows->Convert(counted.data(), 3, pix::BitCount::Eight, out.data()));
  EXPECT_EQ(out, (Bytes{1, 0, 1, 0xCD}));
  // A color that the analysis never met: a changed source.
  for (const uint32_t stranger : {kBlue, 0x123456u}) {
    const Bytes row = ColorRow({kRed, stranger, kGreen});
    EXPECT_FALSE(
        rows->Convert(row.data(), 3, pix::BitCount::Eight, out.data()));
    EXPECT_FALSE(rows->Convert(row.data(), 3, pix::BitCount::One, out.data()));
  }
}

TEST(PixslimConversion, ColorRowsEqualThePlainConversion) {
  std::mt19937 rng(13);
  for (uint16_t destBits : {1, 4, 8}) {
    for (uint32_t n : {1u, 2u, 16u, 200u, 256u}) {
      if (DepthForColors(n) > pixtest::Bits(destBits)) continue;
      SCOPED_TRACE(testing::Message() << destBits << " bits, " << n);
      // Repeated colors, so that the first match is not the only one, and
      // a pool beyond the palette: a row with those colors is reported.
      std::vector<uint32_t> palette(n);
      for (uint32_t j = 0; j < n; ++j) {
        palette[j] = PoolColor(j % 2 ? rng() % (n / 2 + 1) : j);
      }
      auto rows = std::make_unique<ColorRowConverter>();
      rows->Build(palette.data(), n);
      for (const auto& colors : RandomRows(rng, n + n / 4 + 1, 60)) {
        const auto width = static_cast<uint32_t>(colors.size());
        Bytes row = ExactRow(colors);
        bool matched = false;
        const Bytes want = reference::ConvertColorRow(
            palette.data(), n, destBits, width, row.data(), matched);
        Bytes out(want.size(), 0xCD);
        ASSERT_EQ(rows->Convert(row.data(), width, pixtest::Bits(destBits),
                                out.data()),
                  matched);
        ASSERT_EQ(out, want);
        // In place, as the row routines allow.
        rows->Convert(row.data(), width, pixtest::Bits(destBits), row.data());
        ASSERT_EQ(Bytes(row.begin(), row.begin() + want.size()), want);
      }
    }
  }
}

TEST(PixslimConversion, EqualEntriesInUseBothStayAndMapToTheLaterOne) {
  auto run = std::make_unique<RunTables>();
  run->sourcePalette[0] = kBlue;
  run->sourcePalette[2] = kRed;
  run->sourcePalette[5] = 0x7F000000u | kRed;  // same color, other 4th byte
  const SourceGeometry g = Geometry(4, 1, 4);
  const Bytes row{0x25, 0x20, 0, 0};  // 2 5 2 0
  AnalyseAndPlan(*run, g, {row});
  const Plan& plan = run->plan;
  ASSERT_EQ(plan.colors, 3u);
  EXPECT_EQ(plan.palette[0], kBlue);
  EXPECT_EQ(plan.palette[1], kRed);
  EXPECT_EQ(plan.palette[2], kRed);
  EXPECT_EQ(plan.conversion, Conversion::MapIndices);
  EXPECT_EQ(Converted(*run, g, row), (Bytes{0x22, 0x20, 0, 0}));
}

TEST(PixslimConversion, IndicesThatKeepTheirPlacesCopyTheRows) {
  // Which indices the rows use and how the palette is made decide whether
  // the rows are copied: every index in use must keep its value and the
  // destination the source's bit count; indices not in use do not count.
  const struct {
    const char* what;
    uint16_t bits;
    uint32_t width;
    uint32_t used;          // the rows use the indices 0 .. used - 1 ...
    bool dropFirst;         // ... but 0
    bool firstIsLast;       // entry 0 has the color of the last entry
    Conversion conversion;  // for rows of pad bytes (width not 4-aligned)
  } cases[] = {
      {"1-bit, both", 1, 13, 2, false, false, Conversion::CopyPixels},
      {"1-bit, index 0 only", 1, 13, 1, false, false, Conversion::CopyPixels},
      {"1-bit, index 1 only", 1, 13, 2, true, false, Conversion::MapIndices},
      {"4-bit, all", 4, 13, 16, false, false, Conversion::CopyPixels},
      {"4-bit, entry 0 equals 15", 4, 13, 16, false, true,
       Conversion::MapIndices},
      {"8-bit, 0 to 199", 8, 201, 200, false, false, Conversion::CopyPixels},
      {"8-bit, 0 to 15: 4 bits now", 8, 17, 16, false, false,
       Conversion::MapIndices},
      {"8-bit, 1 to 255", 8, 255, 256, true, false, Conversion::MapIndices},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = std::make_unique<RunTables>();
    const uint32_t count = ColorCount(pixtest::Bits(c.bits));
    for (uint32_t i = 0; i < count; ++i) {
      run->sourcePalette[i] = i * 0x010305u + 9;
    }
    if (c.firstIsLast) run->sourcePalette[0] = run->sourcePalette[count - 1];
    // Pixels cycle through the indices in use; the positions beyond the
    // width hold the first index in use.
    const uint32_t first = c.dropFirst ? 1 : 0;
    const SourceGeometry g = Geometry(c.width, c.used, c.bits);
    std::vector<Bytes> rows;
    for (uint32_t r = 0; r < c.used; ++r) {
      std::vector<Cell> cells(CellSlots(c.width, pixtest::Bits(c.bits)), first);
      for (uint32_t x = 0; x < c.width; ++x) {
        cells[x] = first + (x + r) % (c.used - first);
      }
      Bytes row(g.stride(), 0);
      PackRow(c.width, pixtest::Bits(c.bits), cells.data(), row.data());
      rows.push_back(row);
    }
    AnalyseAndPlan(*run, g, rows);
    EXPECT_EQ(run->census.indices.count(), c.used - first);
    EXPECT_EQ(run->plan.conversion, c.conversion);
    // A copy is right: the plain conversion gives each row's own bytes
    // back, the bits beyond the width too.
    for (const Bytes& row : rows) {
      const Bytes want(row.begin(), row.begin() + g.lineBytes());
      const Bytes plain = reference::ConvertIndexRow(
          run->plan.indexMap.data(), c.bits, BitsOf(run->plan.bits), c.width,
          row.data());
      EXPECT_EQ(plain == want, c.conversion == Conversion::CopyPixels);
    }
  }
  // Rows without pad are the stored rows themselves.
  auto run = std::make_unique<RunTables>();
  const SourceGeometry g = Geometry(256, 1, 8);
  Bytes row(256);
  for (uint32_t x = 0; x < 256; ++x) {
    run->sourcePalette[x] = x * 0x010305u + 9;
    row[x] = static_cast<uint8_t>(x);
  }
  AnalyseAndPlan(*run, g, {row});
  EXPECT_EQ(run->plan.conversion, Conversion::CopyStored);
}

TEST(PixslimConversion, IndexRowsEqualThePlainConversion) {
  const struct {
    uint16_t src, dest;
  } pairs[] = {{1, 1}, {2, 2}, {2, 1}, {4, 4}, {4, 1}, {8, 8}, {8, 4}, {8, 1}};
  std::mt19937 rng(3);
  for (const auto& p : pairs) {
    // Up to 19 pixels every tail shows; wider rows take the word path too.
    std::vector<uint32_t> widths{70, 129};
    for (uint32_t w = 1; w <= 19; ++w) widths.push_back(w);
    for (uint32_t width : widths) {
      SCOPED_TRACE(testing::Message()
                   << p.src << " -> " << p.dest << " bits, width " << width);
      // Map values with bits above the destination's, which the pack
      // drops; entry 0 is not 0, so positions after the source bytes must
      // not take it.
      std::vector<uint16_t> map(256);
      for (auto& e : map) e = static_cast<uint16_t>(rng() % 512);
      map[0] |= 1;
      const uint32_t srcBytes = LineBytes(width, pixtest::Bits(p.src));
      const uint32_t destBytes = LineBytes(width, pixtest::Bits(p.dest));
      auto rows = std::make_unique<IndexRowConverter>();
      ASSERT_EQ(rows->Reserve(), Err::Ok);
      rows->Build(map.data(), pixtest::Bits(p.src), pixtest::Bits(p.dest),
                  nullptr);
      for (int trial = 0; trial < 8; ++trial) {
        Bytes row(srcBytes + LinePad(srcBytes));
        for (auto& b : row) b = static_cast<uint8_t>(rng());
        const Bytes want = reference::ConvertIndexRow(map.data(), p.src, p.dest,
                                                      width, row.data());
        Bytes out(destBytes, 0xCD);
        rows->Convert(row.data(), srcBytes, out.data(), destBytes);
        ASSERT_EQ(out, want);
        // In place, as the row routines allow.
        rows->Convert(row.data(), srcBytes, row.data(), destBytes);
        ASSERT_EQ(Bytes(row.begin(), row.begin() + destBytes), want);
      }
    }
  }
}

TEST(PixslimConversion, AnIndexTheCensusDidNotMarkIsReported) {
  const struct {
    uint16_t src, dest;
  } pairs[] = {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {2, 1}, {4, 1}, {8, 4}, {8, 1}};
  std::mt19937 rng(31);
  for (const auto& p : pairs) {
    SCOPED_TRACE(testing::Message() << p.src << " -> " << p.dest << " bits");
    const uint32_t colors = ColorCount(pixtest::Bits(p.src));
    // Every index but a few is in use; those in use map below all ones, as
    // a reduced palette shorter than the source's does.
    std::vector<Cell> used;
    for (uint32_t i = 0; i < colors; ++i) {
      if (i % 5 != 3 && !(colors == 2 && i == 1)) used.push_back(i);
    }
    IndexCensus census;
    // The positions past the indices in use repeat the first of them.
    const auto n = static_cast<uint32_t>(used.size());
    std::vector<Cell> markCells(CellSlots(n, pixtest::Bits(p.src)), used[0]);
    std::copy(used.begin(), used.end(), markCells.begin());
    std::vector<uint8_t> marks(LineBytes(n, pixtest::Bits(p.src)));
    PackRow(n, pixtest::Bits(p.src), markCells.data(), marks.data());
    census.MarkRow(pixtest::Bits(p.src), marks.data(),
                   static_cast<uint32_t>(marks.size()));
    ASSERT_EQ(census.count(), used.size());
    std::vector<uint16_t> map(256, 0);
    for (const Cell i : used)
      map[i] = static_cast<uint16_t>(i % ((1u << p.dest) - 1));
    auto rows = std::make_unique<IndexRowConverter>();
    ASSERT_EQ(rows->Reserve(), Err::Ok);
    rows->Build(map.data(), pixtest::Bits(p.src), pixtest::Bits(p.dest),
                &census);
    for (uint32_t width = 1; width <= 40; ++width) {
      // Every pixel position of the row's bytes holds an index in use, then
      // one of them holds one that is not.
      std::vector<Cell> cells(CellSlots(width, pixtest::Bits(p.src)));
      for (auto& c : cells) c = used[rng() % used.size()];
      const uint32_t srcBytes = LineBytes(width, pixtest::Bits(p.src));
      const uint32_t destBytes = LineBytes(width, pixtest::Bits(p.dest));
      Bytes row(srcBytes);
      PackRow(static_cast<uint32_t>(cells.size()), pixtest::Bits(p.src),
              cells.data(), row.data());
      Bytes out(destBytes);
      EXPECT_TRUE(rows->Convert(row.data(), srcBytes, out.data(), destBytes));
      EXPECT_EQ(out, reference::ConvertIndexRow(map.data(), p.src, p.dest,
                                                width, row.data()));
      cells[rng() % cells.size()] = colors == 2 ? 1 : 3;
      PackRow(static_cast<uint32_t>(cells.size()), pixtest::Bits(p.src),
              cells.data(), row.data());
      EXPECT_FALSE(rows->Convert(row.data(), srcBytes, out.data(), destBytes))
          << width;
    }
  }
}

// The positions past a row's pixels in its last byte (those of a decoded
// run-length row) are no pixels, whatever they hold: the census marks none
// of them, and the conversion neither reports nor maps them, their
// destination bits 0. A pixel of an index the census did not mark is
// reported as ever.
TEST(PixslimConversion, PositionsPastThePixelsAreNoPixels) {
  const struct {
    uint16_t src, dest;
  } pairs[] = {{1, 1}, {2, 2}, {2, 1}, {4, 4}, {4, 1}, {8, 8}, {8, 4}, {8, 1}};
  std::mt19937 rng(37);
  for (const auto& p : pairs) {
    const pix::BitCount srcBits = pixtest::Bits(p.src);
    const pix::BitCount destBits = pixtest::Bits(p.dest);
    const uint32_t colors = ColorCount(srcBits);
    const Cell unused = colors - 1;  // held by no pixel
    const uint32_t destMask = (1u << p.dest) - 1;
    // Entries below all ones, as a reduced palette shorter than the
    // source's gives them, and bits above the destination's, which go.
    std::vector<uint16_t> map(256);
    for (auto& e : map) {
      e = static_cast<uint16_t>((rng() % 2) << 9 | rng() % destMask);
    }
    std::vector<uint32_t> widths{70, 129};
    for (uint32_t w = 1; w <= 19; ++w) widths.push_back(w);
    for (uint32_t width : widths) {
      SCOPED_TRACE(testing::Message()
                   << p.src << " -> " << p.dest << " bits, width " << width);
      const uint32_t srcBytes = LineBytes(width, srcBits);
      const uint32_t destBytes = LineBytes(width, destBits);
      std::vector<Cell> cells(CellSlots(width, srcBits), unused);
      for (uint32_t x = 0; x < width; ++x) cells[x] = rng() % unused;
      Bytes row(srcBytes);
      PackRow(static_cast<uint32_t>(cells.size()), srcBits, cells.data(),
              row.data());
      auto census = std::make_unique<IndexCensus>();
      census->MarkPixels(srcBits, row.data(), width);
      for (Cell i = 0; i < colors; ++i) {
        ASSERT_EQ(census->Marked(i),
                  std::find(cells.begin(), cells.begin() + width, i) !=
                      cells.begin() + width)
            << "index " << i;
      }
      std::vector<Cell> mapped(CellSlots(width, destBits), 0);
      for (uint32_t x = 0; x < width; ++x) {
        mapped[x] = map[cells[x]] & destMask;
      }
      Bytes want(destBytes);
      PackRow(static_cast<uint32_t>(mapped.size()), destBits, mapped.data(),
              want.data());
      auto rows = std::make_unique<IndexRowConverter>();
      ASSERT_EQ(rows->Reserve(), Err::Ok);
      rows->Build(map.data(), srcBits, destBits, census.get());
      Bytes out(destBytes, 0xCD);
      EXPECT_TRUE(
          rows->ConvertPixels(row.data(), width, out.data(), destBytes));
      EXPECT_EQ(out, want);
      // In place, as the row routines allow where the destination has no
      // more bits a pixel.
      if (p.dest <= p.src) {
        Bytes inPlace = row;
        EXPECT_TRUE(rows->ConvertPixels(inPlace.data(), width, inPlace.data(),
                                        destBytes));
        EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + destBytes), want);
      }
      // The last pixel, then another, of an index not marked.
      for (const uint32_t x :
           {width - 1, static_cast<uint32_t>(rng() % width)}) {
        std::vector<Cell> changed = cells;
        changed[x] = unused;
        PackRow(static_cast<uint32_t>(changed.size()), srcBits, changed.data(),
                row.data());
        EXPECT_FALSE(
            rows->ConvertPixels(row.data(), width, out.data(), destBytes))
            << "pixel " << x;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// 16- and 32-bit sources.

// The layouts of 16- and 32-bit pixels under test, each with bits outside
// its masks or an alpha mask, or both.
const PixelFormat kWordFormats[] = {
    PlainFormat(pix::BitCount::Sixteen),  // top bit outside
    {pix::BitCount::Sixteen,
     true,
     {0xF800, 0x07E0, 0x001F, 0}},  // none outside
    {pix::BitCount::Sixteen, true, {0x0F00, 0x00F0, 0x000F, 0xF000}},  // alpha
    {pix::BitCount::Sixteen,
     true,
     {0x7C00, 0x0300, 0x001F, 0x8000}},     // 2 bits outside
    PlainFormat(pix::BitCount::ThirtyTwo),  // fourth byte
    {pix::BitCount::ThirtyTwo,
     true,
     {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},  // alpha
    {pix::BitCount::ThirtyTwo,
     true,
     {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},  // red lowest
    {pix::BitCount::ThirtyTwo,
     true,
     {0x7C00, 0x03E0, 0x001F, 0}},  // 17 bits outside
    {pix::BitCount::ThirtyTwo,
     true,
     {0x3F000000, 0, 0x0000FF00, 0x00000003}},  // no green
};

// The geometry of a checked source of `width` x `height` of `format`.
SourceGeometry WordGeometry(uint32_t width, uint32_t height,
                            const PixelFormat& format) {
  return pixtest::CheckedGeometry(width, height, format);
}

// Word i of a pool in `format`: the digits of i in base 7 in the red, green
// and blue bits (cut to the masks), alpha all set, the bits outside the
// masks `outside`.
uint32_t PoolWord(const PixelFormat& f, uint32_t i, uint32_t outside) {
  auto place = [](uint32_t v, uint32_t mask) {
    return mask == 0 ? 0 : (v << std::countr_zero(mask)) & mask;
  };
  const ChannelMasks& m = f.masks;
  const uint32_t pixel = f.bits == BitCount::ThirtyTwo ? 0xFFFFFFFFu : 0xFFFFu;
  return place(i % 7, m.red) | place(i / 7 % 7, m.green) |
         place(i / 49, m.blue) | m.alpha |
         (outside & pixel & ~(m.red | m.green | m.blue | m.alpha));
}

// Random rows of words from a pool of `pool` words (PoolWord), which take
// turns between changing the word from pixel to pixel and holding it for
// runs.
std::vector<std::vector<uint32_t>> RandomWordRows(std::mt19937& rng,
                                                  const PixelFormat& f,
                                                  uint32_t pool, int count) {
  std::vector<std::vector<uint32_t>> rows(count);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto& row = rows[r];
    const uint32_t hold = r % 2 ? 7 : 2;  // of 8: chance to repeat a word
    row.resize(1 + rng() % 61);
    for (std::size_t x = 0; x < row.size(); ++x) {
      row[x] = x > 0 && rng() % 8 < hold
                   ? row[x - 1]
                   : PoolWord(f, rng() % pool, 0xFFA5A5A5u);
    }
  }
  return rows;
}

// `word` with its alpha no longer all set, or else a bit outside the masks
// changed; the word itself where the format has neither.
uint32_t Breaker(const PixelFormat& f, uint32_t word) {
  const ChannelMasks& m = f.masks;
  if (m.alpha != 0)
    return word & ~(m.alpha & (m.alpha << 1 | 1) & ~(m.alpha << 1));
  const uint32_t pixel = f.bits == BitCount::ThirtyTwo ? 0xFFFFFFFFu : 0xFFFFu;
  const uint32_t outside = pixel & ~(m.red | m.green | m.blue);
  return word ^ (outside & ~(outside - 1));
}

// A stored row of exactly the words' bytes: a read beyond them shows under
// the sanitizer.
Bytes WordRow(const PixelFormat& f, const std::vector<uint32_t>& words) {
  Bytes row;
  for (const uint32_t w : words) {
    for (uint32_t k = 0; k < BitsOf(f.bits) / 8u; ++k) {
      row.push_back(static_cast<uint8_t>(w >> 8 * k));
    }
  }
  return row;
}

TEST(PixslimWords, CensusEqualsThePlainCensus) {
  std::mt19937 rng(23);
  for (const PixelFormat& f : kWordFormats) {
    for (uint32_t pool : {3u, 200u, 257u, 4000u}) {
      SCOPED_TRACE(testing::Message()
                   << f.bits << " bits, masks " << std::hex << f.masks.red
                   << " " << f.masks.alpha << std::dec << ", pool " << pool);
      auto census = std::make_unique<WordCensus>();
      census->Start(f);
      reference::WordTally tally;
      auto rows = RandomWordRows(rng, f, pool, 40);
      // Late in the rows, a pixel that is not convertible.
      rows[30][rows[30].size() / 2] = Breaker(f, rows[30][rows[30].size() / 2]);
      for (const auto& words : rows) {
        const Bytes row = WordRow(f, words);
        const auto width = static_cast<uint32_t>(words.size());
        census->AddRow(row.data(), width);
        reference::AddWords(tally, f, row.data(), width);
        ASSERT_EQ(census->convertible(), tally.convertible);
        ASSERT_EQ(census->count(), tally.keys.size());
        ASSERT_TRUE(
            std::equal(tally.keys.begin(), tally.keys.end(), census->keys()));
        ASSERT_EQ(census->settled(),
                  !tally.convertible ||
                      (f.bits == BitCount::Sixteen && census->overflowed()));
      }
    }
  }
}

// The fourth bytes of 32-bit pixels: without bit fields they hold nothing
// only when all are 0 or all 255; with bit fields that leave them out, any
// one value is the bits outside the masks that every pixel shares.
TEST(PixslimWords, FourthBytesOfOneValueOtherThanZeroOrFullAreKept) {
  const PixelFormat plain = PlainFormat(BitCount::ThirtyTwo);
  const PixelFormat fields{BitCount::ThirtyTwo, true, plain.masks};
  const struct {
    const char* what;
    PixelFormat format;
    uint32_t first, others;  // fourth bytes of pixel 0 and the rest
    bool convertible;
  } cases[] = {
      {"all 0", plain, 0x00, 0x00, true},
      {"all 255", plain, 0xFF, 0xFF, true},
      {"all 128", plain, 0x80, 0x80, false},
      {"varying", plain, 0x00, 0xFF, false},
      {"bit fields, all 128", fields, 0x80, 0x80, true},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> words;
    for (uint32_t x = 0; x < 9; ++x) {
      words.push_back((x == 0 ? c.first : c.others) << 24 | x * 0x030507u);
    }
    const Bytes row = WordRow(c.format, words);
    auto census = std::make_unique<WordCensus>();
    census->Start(c.format);
    census->AddRow(row.data(), static_cast<uint32_t>(words.size()));
    EXPECT_EQ(census->convertible(), c.convertible) << c.what;
  }
}

TEST(PixslimWords, RowsEqualThePlainConversion) {
  std::mt19937 rng(29);
  for (const PixelFormat& f : kWordFormats) {
    for (uint32_t pool : {2u, 16u, 200u, 4000u}) {
      SCOPED_TRACE(testing::Message()
                   << f.bits << " bits, masks " << std::hex << f.masks.red
                   << " " << f.masks.alpha << std::dec << ", pool " << pool);
      const auto rows = RandomWordRows(rng, f, pool, 30);
      reference::WordTally tally;
      std::vector<Bytes> stored;
      for (const auto& words : rows) {
        stored.push_back(WordRow(f, words));
        reference::AddWords(tally, f, stored.back().data(),
                            static_cast<uint32_t>(words.size()));
      }
      // The plan of rows of one width: each row is converted alone below.
      auto run = std::make_unique<RunTables>();
      const SourceGeometry g = WordGeometry(61, 1, f);
      run->census.words.Start(f);
      for (std::size_t r = 0; r < rows.size(); ++r) {
        run->census.words.AddRow(stored[r].data(),
                                 static_cast<uint32_t>(rows[r].size()));
      }
      MakePlan(g, run->sourcePalette.data(), run->census, run->plan);
      Plan& plan = run->plan;
      ASSERT_TRUE(tally.convertible);
      const bool paletted = tally.keys.size() <= 256;
      if (!paletted && f.bits == BitCount::Sixteen) {
        // The layout is kept; rows 61 pixels wide have pad bytes.
        EXPECT_EQ(plan.conversion, Conversion::CopyPixels);
        EXPECT_EQ(plan.format, f);
        continue;
      }
      ASSERT_EQ(plan.conversion,
                paletted ? Conversion::LookUpWords : Conversion::ExpandWords);
      // The rows analysed, then rows with a pixel not convertible or a
      // word the analysis never met.
      auto strangers = RandomWordRows(rng, f, 4000, 20);
      for (std::size_t r = 0; r < strangers.size(); r += 2) {
        strangers[r][0] = Breaker(f, strangers[r][0]);
      }
      std::vector<std::vector<uint32_t>> all = rows;
      all.insert(all.end(), strangers.begin(), strangers.end());
      for (const auto& words : all) {
        const auto width = static_cast<uint32_t>(words.size());
        const Bytes row = WordRow(f, words);
        bool matched = false;
        const Bytes want =
            paletted ? reference::ConvertWordRow(f, tally, plan.palette.data(),
                                                 plan.colors, BitsOf(plan.bits),
                                                 width, row.data(), matched)
                     : reference::ExpandWordRow(f, tally, width, row.data(),
                                                matched);
        // The plan's rows take this row's width.
        const SourceGeometry rowGeometry = WordGeometry(width, 1, f);
        plan.lineBytes = LineBytes(width, plan.bits);
        plan.stride = plan.lineBytes + LinePad(plan.lineBytes);
        Bytes out(plan.stride + 8, 0xCD);
        ASSERT_EQ(ConvertRow(plan, rowGeometry, row.data(), out.data()),
                  matched);
        ASSERT_EQ(Bytes(out.begin(), out.begin() + plan.lineBytes), want);
        // The pad is 0, and nothing after it is touched.
        EXPECT_TRUE(std::all_of(out.begin() + plan.lineBytes,
                                out.begin() + plan.stride,
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(out[plan.stride], 0xCD);
      }
    }
  }
}

}  // namespace
}  // namespace pix::slim
