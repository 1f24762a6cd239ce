// SPDX-License-Identifier: MIT
// Unit tests of WriteCut, the way pixtrim moves the rows of a cut-out: the
// whole width as one stretch of the file, byte-aligned cuts read straight
// into the destination, shifted cuts, and narrow cuts of wide rows, whose
// parts are read alone. Every cut must give exactly the rows of the plain
// cut through cells, for every bit count, with and without pad bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bits.hpp"
#include "bmp.hpp"
#include "cut.hpp"
#include "destination.hpp"
#include "pixtrim_reference.hpp"
#include "ranges.hpp"
#include "rows_helpers.hpp"
#include "runner.hpp"
#include "source.hpp"

namespace pix {
namespace {

using pixtest::Bytes;
using pixtest::TempDir;

// A source file of random rows (pad and trailing bits included) and its
// geometry.
struct RandomSource {
  uint32_t width, height;
  uint16_t bits;
  Bytes file;
};

// The stored rows of the cut-out `r` of `src` as the plain cut gives them:
// the kept stored rows, bottom first, each cut through cells and followed
// by zero pad bytes.
Bytes ReferenceRows(const RandomSource& src, const CropRange& r) {
  const uint64_t stride = RowStride(src.width, pixtest::Bits(src.bits)).value();
  const uint32_t rowsAt = Load32(&src.file[10]);
  const uint32_t cutLine = LineBytes(r.width(), pixtest::Bits(src.bits));
  Bytes rows;
  for (uint32_t y = r.lastRow + 1; y-- > r.firstRow;) {
    const uint64_t stored = src.height - 1 - y;
    const Bytes cut =
        pixref::CutRowByCells(&src.file[rowsAt + stored * stride], src.width,
                              src.bits, r.firstColumn, r.width());
    rows.insert(rows.end(), cut.begin(), cut.end());
    rows.insert(rows.end(), LinePad(cutLine), 0);
  }
  return rows;
}

// The bytes WriteCut gives for the cut-out `r` of the source file at
// `path`, opened as pixtrim opens it, in a destination prepared as pixtrim
// prepares it and committed as `out` (which is removed again).
Bytes WrittenRows(const std::string& path, const CropRange& r,
                  const std::string& out) {
  Source src;
  EXPECT_EQ(OpenSources({{src, path}}, SourceUse::Crop).err, Err::Ok);
  Destination dst;
  EXPECT_EQ(
      dst.Prepare(out, RowStride(r.width(), src.geometry().bits()).value_or(0)),
      Err::Ok);
  EXPECT_EQ(dst.Create(), Err::Ok);
  EXPECT_EQ(WriteCut(src.rows(), r, dst), Err::Ok);
  Bytes rows = pixtest::Finished(dst, out);
  unlink(out.c_str());
  return rows;
}

std::string Show(const RandomSource& s, const CropRange& r) {
  return std::to_string(s.width) + "x" + std::to_string(s.height) + "@" +
         std::to_string(s.bits) + ", x " + std::to_string(r.firstColumn) +
         ".." + std::to_string(r.lastColumn) + ", y " +
         std::to_string(r.firstRow) + ".." + std::to_string(r.lastRow);
}

// Row ranges of a 5-row image that the cuts take in turn: all, the middle,
// the top and the bottom row (the last stored row, whose pad may be
// missing, and the first), the lower part.
constexpr CropRange kRows[] = {
    {0, 0, 0, 4}, {0, 0, 1, 3}, {0, 0, 0, 0}, {0, 0, 4, 4}, {0, 0, 2, 4}};

// How often each way of moving the rows was taken.
struct Ways {
  int wholeStretch = 0, aligned = 0, shifted = 0;
};

// Compares WriteCut with the plain cut for every pair of columns from
// `columns` (first not after last) on `src`, written into `dir`; the cuts
// take the row ranges of kRows in turn, and where rows have pad bytes every
// other cut reads a source whose last row lacks them.
void CompareCuts(std::mt19937& rng, const TempDir& dir,
                 const RandomSource& shape,
                 const std::vector<uint32_t>& columns, Ways& ways) {
  RandomSource whole = shape, padless = shape;
  whole.file = pixtest::RandomRows(rng, shape.width, shape.height, shape.bits);
  const uint32_t line = LineBytes(shape.width, pixtest::Bits(shape.bits));
  const uint32_t pad = LinePad(line);
  padless.file = whole.file;
  padless.file.resize(whole.file.size() - pad);
  pixtest::WriteFile(dir / "whole.bmp", whole.file);
  pixtest::WriteFile(dir / "padless.bmp", padless.file);
  std::size_t n = 0;
  for (const uint32_t first : columns) {
    for (const uint32_t last : columns) {
      if (first > last) continue;
      const bool lost = pad > 0 && n % 2 == 1;
      const RandomSource& src = lost ? padless : whole;
      CropRange r = kRows[n++ % std::size(kRows)];
      r.firstColumn = first;
      r.lastColumn = last;
      SCOPED_TRACE(Show(src, r) + (lost ? ", last pad missing" : ""));
      const Bytes got = WrittenRows(dir / (lost ? "padless.bmp" : "whole.bmp"),
                                    r, dir / "out.bmp");
      const Bytes want = ReferenceRows(src, r);
      ASSERT_EQ(got.size(), want.size());
      const auto differ = std::mismatch(got.begin(), got.end(), want.begin());
      ASSERT_TRUE(differ.first == got.end())
          << "first differing byte: " << (differ.first - got.begin());
      if (first == 0 && last == shape.width - 1 && pad == 0) {
        ++ways.wholeStretch;
      } else if (uint64_t{first} * shape.bits % 8 == 0) {
        ++ways.aligned;
      } else {
        ++ways.shifted;
      }
    }
  }
}

// Every cut of every width up to 33 pixels: every start bit within a byte,
// cuts that end in the trailing bits of a byte, whole rows with and
// without pad bytes.
TEST(PixtrimRows, EveryCutOfNarrowRowsIsThePlainCut) {
  std::mt19937 rng(31);
  TempDir dir;
  Ways ways;
  for (const uint16_t bits : {1, 4, 8, 24}) {
    for (uint32_t width = 1; width <= 33; ++width) {
      std::vector<uint32_t> columns(width);
      for (uint32_t x = 0; x < width; ++x) columns[x] = x;
      CompareCuts(rng, dir, {width, 5, bits, {}}, columns, ways);
      if (HasFatalFailure()) return;
    }
  }
  // Each way was taken: whole-width stretches, aligned and shifted parts.
  EXPECT_GE(ways.wholeStretch, 20);
  EXPECT_GE(ways.aligned, 1000);
  EXPECT_GE(ways.shifted, 1000);
}

// Wide rows: cuts from every start bit near the left edge, the middle and
// the right edge to ends there, so that narrow cuts leave most of their
// row unread, wide ones take whole words at a time, and one row outgrows
// the reader's 256 KB chunk.
TEST(PixtrimRows, CutsOfWideRowsAreThePlainCut) {
  std::mt19937 rng(37);
  TempDir dir;
  Ways ways;
  const RandomSource shapes[] = {{70400, 5, 1, {}}, {70001, 5, 1, {}},
                                 {20003, 5, 4, {}}, {20000, 5, 8, {}},
                                 {4000, 5, 24, {}}, {3001, 5, 24, {}},
                                 {90001, 5, 24, {}}};
  for (const RandomSource& shape : shapes) {
    const uint32_t w = shape.width, mid = w / 2;
    const std::vector<uint32_t> columns{
        0,       1,     2,     3,       4,     5,       6,
        7,       8,     9,     mid - 1, mid,   mid + 1, mid + 2,
        mid + 5, w - 9, w - 8, w - 5,   w - 2, w - 1};
    CompareCuts(rng, dir, shape, columns, ways);
    if (HasFatalFailure()) return;
  }
  EXPECT_GE(ways.wholeStretch, 2);
  EXPECT_GE(ways.aligned, 300);
  EXPECT_GE(ways.shifted, 300);
}

// A 4- or 8-bit picture of runs of 1 to 7 pixels of random indices, its
// plain file as a RandomSource, and the file of the same picture with its
// rows run-length encoded: runs and literals that begin and end anywhere.
struct Twins {
  RandomSource plain;
  Bytes encoded;
};

Twins RunLengthTwins(std::mt19937& rng, uint32_t width, uint32_t height,
                     uint16_t bits) {
  std::vector<uint32_t> pixels(std::size_t{width} * height);
  for (std::size_t i = 0; i < pixels.size();) {
    const uint32_t index =
        static_cast<uint32_t>(rng() % (bits == 8 ? 256 : 16));
    for (uint32_t k = 1 + rng() % 7; k > 0 && i < pixels.size(); --k) {
      pixels[i++] = index;
    }
  }
  const pixtest::TestImage image = pixtest::MakeImage(
      width, height, bits, {0x102030, 0x405060}, [&](uint32_t x, uint32_t y) {
        return pixels[std::size_t{y} * width + x];
      });
  return {{width, height, bits, image.Encode()},
          pixtest::RunLengthEncoded(image).Encode()};
}

// Cuts of run-length encoded sources are the cuts of their plain twins:
// every cut of narrow rows (4-bit cuts from even pixels read parts into
// the destination, from odd ones shifted out of a part, whole rows without
// pad as rows), and cuts of wide rows near their edges and middle.
TEST(PixtrimRows, CutsOfRunLengthSourcesAreThoseOfTheirPlainTwins) {
  std::mt19937 rng(41);
  TempDir dir;
  Ways ways;
  std::vector<std::pair<Twins, std::vector<uint32_t>>> shapes;
  for (const uint16_t bits : {4, 8}) {
    for (uint32_t width = 1; width <= 33; ++width) {
      std::vector<uint32_t> columns(width);
      for (uint32_t x = 0; x < width; ++x) columns[x] = x;
      shapes.emplace_back(RunLengthTwins(rng, width, 5, bits), columns);
    }
    const uint32_t w = 8001, mid = w / 2;
    shapes.emplace_back(RunLengthTwins(rng, w, 5, bits),
                        std::vector<uint32_t>{0, 1, 2, 3, mid - 1, mid, mid + 1,
                                              mid + 2, w - 3, w - 2, w - 1});
  }
  for (const auto& [twins, columns] : shapes) {
    const RandomSource& plain = twins.plain;
    pixtest::WriteFile(dir / "rle.bmp", twins.encoded);
    std::size_t n = 0;
    for (const uint32_t first : columns) {
      for (const uint32_t last : columns) {
        if (first > last) continue;
        CropRange r = kRows[n++ % std::size(kRows)];
        r.firstColumn = first;
        r.lastColumn = last;
        SCOPED_TRACE("run-length " + Show(plain, r));
        const Bytes got = WrittenRows(dir / "rle.bmp", r, dir / "out.bmp");
        const Bytes want = ReferenceRows(plain, r);
        ASSERT_EQ(got.size(), want.size());
        const auto differ = std::mismatch(got.begin(), got.end(), want.begin());
        ASSERT_TRUE(differ.first == got.end())
            << "first differing byte: " << (differ.first - got.begin());
        if (uint64_t{first} * plain.bits % 8 == 0) {
          ++ways.aligned;
        } else {
          ++ways.shifted;
        }
      }
    }
  }
  EXPECT_GE(ways.aligned, 8000);
  EXPECT_GE(ways.shifted, 3000);
}

}  // namespace
}  // namespace pix
