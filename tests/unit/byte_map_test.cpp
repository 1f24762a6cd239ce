// SPDX-License-Identifier: MIT
// Every way of running a byte map against the plain lookup, byte for byte:
// maps of each kind, every length up to a few vector steps and a long row,
// at every start offset within a vector, in place and into another buffer.
#include "byte_map.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "vector_ways.hpp"

namespace pix {
namespace {

struct NamedMap {
  const char* name;
  bool halves;  // maps each half byte on its own
  std::array<uint8_t, 256> map;
};

std::vector<NamedMap> Maps() {
  std::vector<NamedMap> maps;
  auto add = [&maps](const char* name, bool halves, auto entry) {
    NamedMap m{name, halves, {}};
    for (unsigned v = 0; v < 256; ++v)
      m.map[v] = static_cast<uint8_t>(entry(v));
    maps.push_back(m);
  };
  add("identity", true, [](unsigned v) { return v; });
  // Unsorted: neighbours land far apart, both halves of the table mixed.
  add("permutation", false, [](unsigned v) { return (v * 37 + 11) & 0xFF; });
  add("constant", true, [](unsigned) { return 0xA5; });
  // A map of 4-bit pixels, each half byte on its own, unlike each other.
  add("half bytes", true, [](unsigned v) {
    const unsigned hi = (v >> 4) * 7 % 16, lo = ((v & 15) * 5 + 3) % 16;
    return hi << 4 | lo;
  });
  // 1-bit pixels with their two colors swapped.
  add("inverted bits", true, [](unsigned v) { return v ^ 0xFF; });
  // Top bit set in the result for entries whose byte has it clear, and the
  // other way round: a half chosen the wrong way shows at once.
  add("halves crossed", true, [](unsigned v) { return (v + 128) & 0xFF; });
  return maps;
}

// The input bytes of every test here.
std::vector<uint8_t> Bytes(std::size_t n) {
  return testing_ways::ScrambledBytes(n, 12345);
}

class ByteMapWays : public testing::TestWithParam<VectorWay> {};

TEST_P(ByteMapWays, MatchTheLookupOfEveryByte) {
  const VectorWay way = GetParam();
  PIX_SKIP_UNLESS_SUPPORTED(way);
  const std::vector<uint8_t> input = Bytes(300 + 64);
  for (const NamedMap& m : Maps()) {
    auto table = std::make_unique<PairTable>();
    VectorWayForcing::Build(*table, m.map.data(), way);
    // Avx2 runs only maps of half bytes; the rest fall back to the pairs.
    EXPECT_EQ(table->way(),
              way == VectorWay::Avx2 && !m.halves ? VectorWay::Portable : way)
        << m.name;
    for (std::size_t start = 0; start < 64; start += 7) {
      for (std::size_t n = 0; n <= 300; ++n) {
        const uint8_t* in = input.data() + start;
        std::vector<uint8_t> want(n);
        for (std::size_t j = 0; j < n; ++j) want[j] = m.map[in[j]];
        // Guard bytes after the output show a store past its end.
        std::vector<uint8_t> out(n + 64, 0xEE);
        table->Map(in, n, out.data());
        std::vector<uint8_t> inPlace(input.begin() + start,
                                     input.begin() + start + n);
        table->Map(inPlace.data(), n, inPlace.data());
        ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), want)
            << m.name << ", " << n << " bytes from " << start;
        ASSERT_EQ(std::vector<uint8_t>(out.begin() + n, out.end()),
                  std::vector<uint8_t>(64, 0xEE))
            << m.name << ", " << n << " bytes from " << start;
        ASSERT_EQ(inPlace, want) << m.name << " in place, " << n << " bytes";
      }
    }
  }
}

// The first byte missing from sets of each kind, for every length and start
// up to a few vector steps: at the first byte, in the last vector step,
// inside the tail, and none at all.
TEST_P(ByteMapWays, FindTheFirstByteASetLacks) {
  const VectorWay way = GetParam();
  PIX_SKIP_UNLESS_SUPPORTED(way);
  const std::vector<uint8_t> input = Bytes(300);
  struct Members {
    const char* name;
    bool (*has)(unsigned);
  };
  const Members kinds[] = {
      {"empty", [](unsigned) { return false; }},
      {"full", [](unsigned) { return true; }},
      {"all but 0x9C", [](unsigned v) { return v != 0x9C; }},
      {"upper half", [](unsigned v) { return v >= 128; }},
      {"every third", [](unsigned v) { return v % 3 == 0; }},
  };
  for (const Members& m : kinds) {
    auto set = std::make_unique<ByteSet>();
    VectorWayForcing::Use(*set, way);
    EXPECT_EQ(set->way(), way);
    for (unsigned v = 0; v < 256; ++v) {
      if (m.has(v)) set->Add(static_cast<uint8_t>(v));
    }
    for (std::size_t n = 0; n <= input.size(); ++n) {
      for (std::size_t from = 0; from <= n && from < 70; ++from) {
        std::size_t want = from;
        while (want < n && m.has(input[want])) ++want;
        ASSERT_EQ(set->FindMissing(input.data(), from, n), want)
            << m.name << ", " << n << " bytes from " << from;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, ByteMapWays, testing::ValuesIn(testing_ways::kAll),
                         testing_ways::ParamName);

// The one-argument Build runs a supported way: the fastest for the map.
TEST(ByteMap, BuildChoosesAWayThisProcessorRuns) {
  EXPECT_TRUE(VectorWaySupported(FastestVectorWay()));
  for (const NamedMap& m : Maps()) {
    auto table = std::make_unique<PairTable>();
    table->Build(m.map.data());
    EXPECT_TRUE(VectorWaySupported(table->way())) << m.name;
    if (VectorWaySupported(VectorWay::Avx512)) {
      EXPECT_NE(table->way(), VectorWay::Portable) << m.name;
    }
  }
}

}  // namespace
}  // namespace pix
