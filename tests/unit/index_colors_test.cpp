// SPDX-License-Identifier: MIT
// Every way of writing paletted pixels as the bytes of their colors against
// the plain lookup of each byte's chunk, byte for byte: tables of 1-, 4- and
// 8-bit pixels into 1, 3 and 4 bytes a pixel, one whose chunks are no
// pixels' entries, every length up to a few vector steps at several start
// offsets, and no byte written past the result.
#include "index_colors.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "vector_ways.hpp"

namespace pix {
namespace {

struct Table {
  const char* name;
  unsigned bits;        // of a source pixel
  unsigned pixelBytes;  // of a destination pixel
  // Each pixel's entry, the same wherever it lies in its byte; false for a
  // table built otherwise, which only the portable way runs.
  bool planes;
  std::vector<uint8_t> bytes;  // chunk bytes of each byte value
};

// Byte c of the entry of pixel index i: every byte of every entry differs,
// with the top bit set in some, so that a mixed-up plane or index shows.
uint8_t Entry(unsigned i, unsigned c) {
  return static_cast<uint8_t>((i * 37 + c * 101 + 11) ^ (c << 6));
}

Table Make(const char* name, unsigned bits, unsigned pixelBytes,
           bool planes = true) {
  const unsigned perByte = 8 / bits, chunk = perByte * pixelBytes;
  Table t{name, bits, pixelBytes, planes, std::vector<uint8_t>(256 * chunk)};
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned k = 0; k < perByte; ++k) {
      const unsigned pixel = (v >> (8 - bits * (k + 1))) & ((1u << bits) - 1);
      for (unsigned c = 0; c < pixelBytes; ++c) {
        // Not planes: the right-hand pixel's entry is another one's.
        const unsigned i = !planes && k == 1 ? pixel ^ 5 : pixel;
        t.bytes[v * chunk + k * pixelBytes + c] = Entry(i, c);
      }
    }
  }
  return t;
}

std::vector<Table> Tables() {
  return {
      Make("8 bits into 24", 8, 3),
      Make("8 bits into 32", 8, 4),
      Make("4 bits into 8", 4, 1),
      Make("4 bits into 24", 4, 3),
      Make("4 bits into 32", 4, 4),
      Make("1 bit into 8", 1, 1),
      Make("1 bit into 24", 1, 3),
      Make("1 bit into 32", 1, 4),
      Make("4 bits, no planes", 4, 1, false),
      Make("4 bits into 24, no planes", 4, 3, false),
  };
}

// The way that `forced` gives for table `t`: the vector ways run only
// tables of pixel entries of 4 or 8 bits, AVX2 only 4 bits into 8.
VectorWay Expected(const Table& t, VectorWay forced) {
  const bool planes = t.planes && (t.bits == 4 || t.bits == 8);
  switch (forced) {
    case VectorWay::Avx512:
      return planes ? forced : VectorWay::Portable;
    case VectorWay::Avx2:
      return planes && t.bits == 4 && t.pixelBytes == 1 ? forced
                                                        : VectorWay::Portable;
    case VectorWay::Portable:
      break;
  }
  return VectorWay::Portable;
}

// The input bytes of every test here.
std::vector<uint8_t> Bytes(std::size_t n) {
  return testing_ways::ScrambledBytes(n, 987654321);
}

class IndexColorsWays : public testing::TestWithParam<VectorWay> {};

TEST_P(IndexColorsWays, MatchTheLookupOfEveryByte) {
  const VectorWay way = GetParam();
  PIX_SKIP_UNLESS_SUPPORTED(way);
  const std::vector<uint8_t> input = Bytes(200 + 64);
  for (const Table& t : Tables()) {
    const unsigned chunk = 8 / t.bits * t.pixelBytes;
    auto colors = std::make_unique<IndexColors>();
    VectorWayForcing::Build(*colors, t.bits, t.bytes.data(), chunk, way);
    EXPECT_EQ(colors->way(), Expected(t, way)) << t.name;
    for (std::size_t start = 0; start < 64; start += 13) {
      for (std::size_t n = 0; n <= 200; ++n) {
        const uint8_t* in = input.data() + start;
        std::vector<uint8_t> want(n * chunk + 64, 0xEE);
        for (std::size_t j = 0; j < n; ++j) {
          for (unsigned c = 0; c < chunk; ++c) {
            want[j * chunk + c] = t.bytes[in[j] * chunk + c];
          }
        }
        // Guard bytes after the result show a store past its end.
        std::vector<uint8_t> out(n * chunk + 64, 0xEE);
        colors->Expand(in, n, out.data());
        ASSERT_EQ(out, want) << t.name << ", " << n << " bytes from " << start;
      }
    }
  }
}

// The tools' own choice: the fastest way that runs the table.
TEST(IndexColorsChoice, TakesTheFastestWayThatRunsTheTable) {
  for (const Table& t : Tables()) {
    auto colors = std::make_unique<IndexColors>();
    colors->Build(t.bits, t.bytes.data(), 8 / t.bits * t.pixelBytes);
    VectorWay want = VectorWay::Portable;
    for (VectorWay way : {VectorWay::Avx2, VectorWay::Avx512}) {
      if (VectorWaySupported(way) && Expected(t, way) == way) want = way;
    }
    EXPECT_EQ(colors->way(), want) << t.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, IndexColorsWays,
                         testing::ValuesIn(testing_ways::kAll),
                         testing_ways::ParamName);

}  // namespace
}  // namespace pix
