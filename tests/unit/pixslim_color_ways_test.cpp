// SPDX-License-Identifier: MIT
// pixslim's census and conversion of 24-bit rows, and of 32-bit rows whose
// channels are their low three bytes, in each way that the processor runs,
// compared with the portable way and with the plain per-pixel forms in
// tests/reference: rows of every width up to past a vector group, rows longer
// than a stretch of runs (StretchRuns), colors that share a slot of the cache,
// colors missing from the palette, and more colors than a palette holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bits.hpp"
#include "bmp.hpp"
#include "census.hpp"
#include "color_cache.hpp"
#include "convert.hpp"
#include "pixslim_reference.hpp"
#include "vector_ways.hpp"

namespace pix::slim {
namespace {

using Bytes = std::vector<uint8_t>;
using Colors = std::vector<uint32_t>;

// The exact bytes of the pixels of `colors` (0xRRGGBB), no pad: a read
// past them shows under the sanitizer.
Bytes ExactRow(const Colors& colors) {
  Bytes row;
  for (uint32_t c : colors) {
    row.push_back(static_cast<uint8_t>(c));
    row.push_back(static_cast<uint8_t>(c >> 8));
    row.push_back(static_cast<uint8_t>(c >> 16));
  }
  return row;
}

// A row of `width` pixels of runs from 1 to `longest` pixels long, each of a
// color of `pool`.
Colors RunsRow(std::mt19937& rng, const Colors& pool, uint32_t width,
               uint32_t longest) {
  Colors row;
  while (row.size() < width) {
    const uint32_t c = pool[rng() % pool.size()];
    const uint32_t len = 1 + rng() % longest;
    for (uint32_t i = 0; i < len && row.size() < width; ++i) row.push_back(c);
  }
  return row;
}

// `n` distinct colors spread over all three bytes.
Colors Pool(uint32_t n, uint32_t seed) {
  Colors pool;
  for (uint32_t i = 0; pool.size() < n; ++i) {
    const uint32_t c = (i * 0x9E3779B1u + seed) & kColorBytes;
    if (std::find(pool.begin(), pool.end(), c) == pool.end()) pool.push_back(c);
  }
  return pool;
}

// Widths 1 to 70, then rows longer than a stretch of runs, one of them a
// whole number of stretches.
std::vector<uint32_t> Widths() {
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 70; ++w) widths.push_back(w);
  for (uint32_t w :
       {StretchRuns::kPixels - 1, StretchRuns::kPixels,
        StretchRuns::kPixels + 1, 2 * StretchRuns::kPixels, 2500u}) {
    widths.push_back(w);
  }
  return widths;
}

class PixslimColorWays : public testing::TestWithParam<VectorWay> {
 protected:
  // A census that runs in the way of the test, and one that runs in the
  // portable way.
  void SetUp() override {
    PIX_SKIP_UNLESS_SUPPORTED(GetParam());
    VectorWayForcing::Use(*census_, GetParam());
    VectorWayForcing::Use(*portable_, VectorWay::Portable);
  }

  // Adds `colors` as a row to both censuses and to the plain list; all
  // three must hold the same colors in the same order.
  void AddRow(const Colors& colors) {
    const Bytes row = ExactRow(colors);
    const auto width = static_cast<uint32_t>(colors.size());
    census_->AddRow(row.data(), width);
    portable_->AddRow(row.data(), width);
    reference::AddColors(want_, row.data(), width);
    ASSERT_EQ(census_->count(), want_.size());
    ASSERT_EQ(portable_->count(), want_.size());
    ASSERT_TRUE(std::equal(want_.begin(), want_.end(), census_->colors()));
    ASSERT_TRUE(std::equal(want_.begin(), want_.end(), portable_->colors()));
  }

  std::unique_ptr<ColorCensus> census_ = std::make_unique<ColorCensus>();
  std::unique_ptr<ColorCensus> portable_ = std::make_unique<ColorCensus>();
  Colors want_;
};

INSTANTIATE_TEST_SUITE_P(, PixslimColorWays,
                         testing::ValuesIn(testing_ways::kAll),
                         testing_ways::ParamName);

TEST_P(PixslimColorWays, CensusEqualsThePortableAndThePlainCensus) {
  // Pools below, at and past the census's limit; runs of single pixels,
  // of up to a group and of several groups.
  std::mt19937 rng(41);
  for (const uint32_t n : {1u, 5u, 200u, 256u, 257u, 1000u}) {
    for (const uint32_t longest : {1u, 16u, 60u}) {
      SCOPED_TRACE(testing::Message()
                   << n << " colors, runs up to " << longest);
      census_ = std::make_unique<ColorCensus>();
      portable_ = std::make_unique<ColorCensus>();
      VectorWayForcing::Use(*census_, GetParam());
      VectorWayForcing::Use(*portable_, VectorWay::Portable);
      want_.clear();
      const Colors pool = Pool(n, 3 * n + longest);
      for (const uint32_t width : Widths()) {
        SCOPED_TRACE(width);
        AddRow(RunsRow(rng, pool, width, longest));
      }
    }
  }
}

TEST_P(PixslimColorWays, NewColorsAmongKnownOnesKeepTheirOrder) {
  // A long row of known colors, then rows in which one new color comes at
  // each place of a group, at a stretch's first and last pixel, and at the
  // row's last pixel: each is listed after the ones before it.
  const Colors pool = Pool(40, 7);
  std::mt19937 rng(5);
  AddRow(RunsRow(rng, pool, 3000, 20));
  const Colors fresh = Pool(300, 99991);
  uint32_t next = 0;
  for (const uint32_t width : {17u, 33u, 1030u, 2100u}) {
    for (const uint32_t at :
         {0u, 1u, 15u, 16u, 17u, width / 2, StretchRuns::kPixels - 1,
          StretchRuns::kPixels, width - 1}) {
      if (at >= width) continue;
      SCOPED_TRACE(testing::Message() << width << " pixels, new at " << at);
      Colors row = RunsRow(rng, pool, width, 12);
      // Not one of the pool: the pools of other seeds may share a color.
      while (std::find(pool.begin(), pool.end(), fresh[next]) != pool.end()) {
        ++next;
      }
      row[at] = fresh[next++];
      AddRow(row);
    }
  }
}

TEST_P(PixslimColorWays, CensusStopsAtTheSameColor) {
  // 300 colors in runs of 4, the 257th at the first pixel of the row's
  // second stretch: the census holds the first 257 in order and takes no
  // more.
  const Colors pool = Pool(300, 11);
  Colors row;
  for (uint32_t i = 0; i < 1200; ++i) row.push_back(pool[i / 4 % 300]);
  AddRow(row);
  EXPECT_EQ(census_->count(), ColorCensus::kLimit);
  EXPECT_TRUE(census_->overflowed());
  EXPECT_EQ(census_->colors()[256], pool[256]);
  AddRow(Pool(3, 12345));
  EXPECT_EQ(census_->count(), ColorCensus::kLimit);
}

// Colors that each take the slot of the one before in `cache`: a color of
// a shared slot is never found after the other one took it.
Colors SharingOneSlot(const ColorCache& cache, uint32_t first, uint32_t n) {
  Colors colors{first};
  for (uint32_t c = first + 1; colors.size() < n; ++c) {
    c &= kColorBytes;
    if (VectorWayForcing::SlotOf(cache, c) ==
        VectorWayForcing::SlotOf(cache, first)) {
      colors.push_back(c);
    }
  }
  return colors;
}

TEST_P(PixslimColorWays, ColorsOfOneSlotAreAllListed) {
  // Three colors of one slot in turn, in runs that cross groups, among
  // colors of slots of their own: each push the others out of the cache.
  const auto cache = std::make_unique<ColorCache>();
  const Colors shared = SharingOneSlot(*cache, 0x102030, 3);
  Colors pool = Pool(20, 77);
  pool.insert(pool.end(), shared.begin(), shared.end());
  std::mt19937 rng(23);
  for (const uint32_t width : {16u, 40u, 700u, 2000u}) {
    SCOPED_TRACE(width);
    AddRow(RunsRow(rng, pool, width, 18));
    AddRow(RunsRow(rng, shared, width, 5));
  }
  // Colors 0 and 1, whose empty slots hold 1 and 0, are colors like any.
  AddRow({0, 1, 0, 1, 1, 0});
}

// The converter of `palette` in the way `way`, and a second one in the
// portable way.
struct Converters {
  Converters(const Colors& palette, VectorWay way) {
    VectorWayForcing::Use(*tested, way);
    VectorWayForcing::Use(*portable, VectorWay::Portable);
    tested->Build(palette.data(), static_cast<uint32_t>(palette.size()));
    portable->Build(palette.data(), static_cast<uint32_t>(palette.size()));
  }
  std::unique_ptr<ColorRowConverter> tested =
      std::make_unique<ColorRowConverter>();
  std::unique_ptr<ColorRowConverter> portable =
      std::make_unique<ColorRowConverter>();
};

// Converts `colors` to `destBits` with both converters, also in place, and
// compares them with the plain conversion: the same bytes, and the same
// answer whether every color is in the palette, which is returned.
bool ConvertsAlike(const Converters& rows, const Colors& palette,
                   const Colors& colors, uint16_t destBits) {
  const auto width = static_cast<uint32_t>(colors.size());
  Bytes row = ExactRow(colors);
  bool matched = false;
  const Bytes want = reference::ConvertColorRow(
      palette.data(), static_cast<uint32_t>(palette.size()), destBits, width,
      row.data(), matched);
  Bytes out(want.size(), 0xCD);
  EXPECT_EQ(rows.tested->Convert(row.data(), width, pixtest::Bits(destBits),
                                 out.data()),
            matched);
  EXPECT_EQ(out, want);
  Bytes portableOut(want.size(), 0xCD);
  EXPECT_EQ(rows.portable->Convert(row.data(), width, pixtest::Bits(destBits),
                                   portableOut.data()),
            matched);
  EXPECT_EQ(portableOut, want);
  EXPECT_EQ(rows.tested->Convert(row.data(), width, pixtest::Bits(destBits),
                                 row.data()),
            matched);
  EXPECT_EQ(Bytes(row.begin(), row.begin() + want.size()), want);
  return matched;
}

TEST_P(PixslimColorWays, ConversionEqualsThePortableAndThePlainOne) {
  std::mt19937 rng(61);
  for (const uint16_t destBits : {1, 4, 8}) {
    const uint32_t n = destBits == 1 ? 2 : destBits == 4 ? 16 : 256;
    SCOPED_TRACE(testing::Message() << destBits << " bits");
    const Colors palette = Pool(n, destBits);
    const Converters rows(palette, GetParam());
    for (const uint32_t longest : {1u, 16u, 50u}) {
      for (const uint32_t width : Widths()) {
        SCOPED_TRACE(testing::Message()
                     << width << " pixels, runs up to " << longest);
        ASSERT_TRUE(ConvertsAlike(
            rows, palette, RunsRow(rng, palette, width, longest), destBits));
      }
    }
  }
}

TEST_P(PixslimColorWays, AColorMissingFromThePaletteIsReported) {
  // One color that the palette lacks, at each kind of place: the first
  // pixel, inside a group of known runs, a stretch's first pixel, the last
  // pixel; alone and as a long run.
  const Colors palette = Pool(200, 5);
  const uint32_t stranger = 0xFEDCBA;
  ASSERT_EQ(std::find(palette.begin(), palette.end(), stranger), palette.end());
  const Converters rows(palette, GetParam());
  std::mt19937 rng(3);
  for (const uint16_t destBits : {1, 4, 8}) {
    // The 1- and 4-bit destinations look the colors up as the 8-bit one
    // does and keep the low bits.
    for (const uint32_t width : {1u, 16u, 37u, 1100u}) {
      for (const uint32_t at : {0u, 9u, 16u, StretchRuns::kPixels, width - 1}) {
        if (at >= width) continue;
        for (const uint32_t len : {1u, 20u}) {
          SCOPED_TRACE(testing::Message()
                       << destBits << " bits, " << width << " pixels, at " << at
                       << " for " << len);
          Colors row = RunsRow(rng, palette, width, 16);
          for (uint32_t x = at; x < std::min(width, at + len); ++x) {
            row[x] = stranger;
          }
          EXPECT_FALSE(ConvertsAlike(rows, palette, row, destBits));
        }
      }
    }
  }
}

TEST_P(PixslimColorWays, AColorThatLostItsSlotIsStillFound) {
  // Colors of the palette and others put in their slots, as a cache may
  // hold them: each color of the palette is found all the same, and one not
  // in the palette is reported even where its slot names a position.
  const Colors palette = Pool(50, 17);
  Converters rows(palette, GetParam());
  ColorCache& cache = VectorWayForcing::CacheOf(*rows.tested);
  const Colors pushed = SharingOneSlot(cache, palette[3], 2);
  cache.Put(pushed[1], 3);
  const Colors shared = SharingOneSlot(cache, palette[7], 2);
  std::mt19937 rng(9);
  for (const uint32_t width : {16u, 64u, 1500u}) {
    SCOPED_TRACE(width);
    Colors row = RunsRow(rng, palette, width, 16);
    for (uint32_t x = 0; x < width; x += 7) row[x] = palette[3];
    EXPECT_TRUE(ConvertsAlike(rows, palette, row, 8));
    row[width / 2] = pushed[1];
    EXPECT_FALSE(ConvertsAlike(rows, palette, row, 8));
    row[width / 2] = shared[1];
    EXPECT_FALSE(ConvertsAlike(rows, palette, row, 8));
  }
}

TEST_P(PixslimColorWays, EqualEntriesTakeTheFirstPosition) {
  // Entries of equal colors, also equal but for the fourth byte: a pixel
  // takes the first one's position, as the portable way gives it.
  const Colors palette = {0x0000FF, 0x00FF00, 0x550000FF, 0x0000FF, 0xFF0000};
  const Converters rows(palette, GetParam());
  std::mt19937 rng(1);
  const Colors drawn = {0x0000FF, 0x00FF00, 0xFF0000};
  for (const uint32_t width : {5u, 40u, 300u}) {
    EXPECT_TRUE(ConvertsAlike(rows, palette, RunsRow(rng, drawn, width, 9), 8));
  }
}

// 32-bit words whose channels are their low three bytes, as the vector
// ways take them: without bit fields (the fourth byte 0 or 255 in every
// pixel), with an alpha mask, and with red in the lowest byte.
const PixelFormat kKeyFormats[] = {
    PlainFormat(pix::BitCount::ThirtyTwo),
    {pix::BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {pix::BitCount::ThirtyTwo, true, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
};

// The words of `colors` with the fourth byte 255 (opaque, or a fourth byte
// that holds nothing), stored.
Bytes WordsRow(const Colors& colors, uint32_t fourth = 0xFF) {
  Bytes row;
  for (const uint32_t c : colors) {
    const uint32_t w = c | fourth << 24;
    for (int k = 0; k < 4; ++k) row.push_back(static_cast<uint8_t>(w >> 8 * k));
  }
  return row;
}

// The rows of the word tests: runs of `pool`'s colors of every width,
// and a word whose fourth byte breaks the rule at one place of a row.
std::vector<Bytes> WordRows(std::mt19937& rng, const Colors& pool,
                            uint32_t breakRow, uint32_t breakAt) {
  std::vector<Bytes> rows;
  uint32_t r = 0;
  for (const uint32_t width : Widths()) {
    Bytes row = WordsRow(RunsRow(rng, pool, width, r % 3 == 0 ? 1 : 16));
    if (r == breakRow) row[4 * std::min(breakAt, width - 1) + 3] = 0x7F;
    rows.push_back(row);
    ++r;
  }
  return rows;
}

TEST_P(PixslimColorWays, WordCensusEqualsThePortableAndThePlainCensus) {
  std::mt19937 rng(71);
  for (const PixelFormat& f : kKeyFormats) {
    for (const bool opaque : {false, true}) {
      for (const uint32_t n : {5u, 200u, 300u}) {
        // No word that breaks the rule, then one in the first stretch of a
        // long row, one in its second stretch, one in a short row.
        for (const uint32_t breakAt :
             {0xFFFFFFFFu, 7u, StretchRuns::kPixels + 3, 40u}) {
          SCOPED_TRACE(testing::Message() << std::hex << f.masks.red << std::dec
                                          << ", opaque " << opaque << ", " << n
                                          << " colors, broken at " << breakAt);
          auto census = std::make_unique<WordCensus>();
          auto portable = std::make_unique<WordCensus>();
          census->Start(f, opaque);
          portable->Start(f, opaque);
          VectorWayForcing::Use(*census, GetParam());
          VectorWayForcing::Use(*portable, VectorWay::Portable);
          reference::WordTally tally;
          const uint32_t breakRow = breakAt == 40u           ? 50u
                                    : breakAt == 0xFFFFFFFFu ? 999u
                                                             : 72u;
          const auto rows =
              WordRows(rng, Pool(n, n + breakAt), breakRow, breakAt);
          const auto widths = Widths();
          for (std::size_t r = 0; r < rows.size(); ++r) {
            census->AddRow(rows[r].data(), widths[r]);
            portable->AddRow(rows[r].data(), widths[r]);
            ASSERT_EQ(census->convertible(), portable->convertible()) << r;
            ASSERT_EQ(census->count(), portable->count()) << r;
            ASSERT_TRUE(std::equal(portable->keys(),
                                   portable->keys() + portable->count(),
                                   census->keys()))
                << r;
            if (opaque) continue;
            // The plain census knows no --opaque.
            reference::AddWords(tally, f, rows[r].data(), widths[r]);
            ASSERT_EQ(census->convertible(), tally.convertible) << r;
            ASSERT_EQ(census->count(), tally.keys.size()) << r;
          }
          EXPECT_EQ(census->convertible(), breakAt == 0xFFFFFFFFu || opaque);
        }
      }
    }
  }
}

TEST_P(PixslimColorWays, WordConversionEqualsThePortableOne) {
  std::mt19937 rng(83);
  for (const PixelFormat& f : kKeyFormats) {
    for (const uint16_t destBits : {1, 4, 8}) {
      const uint32_t n = destBits == 1 ? 2 : destBits == 4 ? 16 : 256;
      SCOPED_TRACE(testing::Message() << std::hex << f.masks.red << std::dec
                                      << ", " << destBits << " bits");
      // The rule as the census sets it from a first row; positions in an
      // order of their own.
      const Colors keys = Pool(n, destBits + 1);
      auto census = std::make_unique<WordCensus>();
      census->Start(f);
      census->AddRow(WordsRow(keys).data(), n);
      ASSERT_TRUE(census->convertible());
      std::vector<uint32_t> positions(n);
      for (uint32_t j = 0; j < n; ++j) positions[j] = (j * 7 + 3) % n;
      auto tested = std::make_unique<WordRowConverter>();
      auto portable = std::make_unique<WordRowConverter>();
      VectorWayForcing::Use(*tested, GetParam());
      VectorWayForcing::Use(*portable, VectorWay::Portable);
      tested->Build(census->rule(), census->keys(), positions.data(), n);
      portable->Build(census->rule(), census->keys(), positions.data(), n);
      // Rows of the keys, then rows with a key that is none of them or a
      // word that breaks the rule, in the first or the second stretch.
      Colors pool = keys;
      for (const uint32_t width : Widths()) {
        for (const int kind : {0, 1, 2}) {
          SCOPED_TRACE(testing::Message() << width << " pixels, kind " << kind);
          Colors colors = RunsRow(rng, pool, width, kind == 0 ? 1 : 20);
          Bytes row = WordsRow(colors);
          const uint32_t at = width > StretchRuns::kPixels + 5
                                  ? StretchRuns::kPixels + 5
                                  : width / 2;
          if (kind == 1) {
            colors[at] = 0x00ABCDEF;
            ASSERT_EQ(std::find(keys.begin(), keys.end(), colors[at]),
                      keys.end());
            row = WordsRow(colors);
          }
          if (kind == 2) row[4 * at + 3] = 0x7F;
          const Bytes want(LineBytes(width, pixtest::Bits(destBits)), 0xCD);
          Bytes out = want, portableOut = want;
          const bool found = tested->Convert(
              row.data(), width, pixtest::Bits(destBits), out.data());
          ASSERT_EQ(found, portable->Convert(row.data(), width,
                                             pixtest::Bits(destBits),
                                             portableOut.data()));
          ASSERT_EQ(found, kind == 0);
          // The bytes too, also those of a row the portable way reports.
          ASSERT_EQ(out, portableOut);
        }
      }
    }
  }
}

}  // namespace
}  // namespace pix::slim
