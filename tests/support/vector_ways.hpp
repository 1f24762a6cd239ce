// SPDX-License-Identifier: MIT
// The ways of the vector kernels, for tests that run every one of them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "byte_map.hpp"
#include "census.hpp"
#include "color_cache.hpp"
#include "convert.hpp"
#include "index_colors.hpp"

namespace pix {

// The tests' one way to run a kernel in a way of their choice, where the
// tools always take the fastest. A way the processor cannot run, or Avx2
// for a map that does not map each half byte on its own, gives the
// portable way (way() tells).
struct VectorWayForcing {
  static VectorWay Runnable(VectorWay way) {
    return VectorWaySupported(way) ? way : VectorWay::Portable;
  }
  // Sets `table` up for `map`, to run in `way`.
  static void Build(PairTable& table, const uint8_t* map, VectorWay way) {
    const bool halves = table.Load(map);
    table.way_ =
        way == VectorWay::Avx2 && !halves ? VectorWay::Portable : Runnable(way);
    table.Finish();
  }
  // Sets `colors` up for the table `bytes` (IndexColors::Build's), to run
  // in `way` where it has a kernel for the table.
  static void Build(IndexColors& colors, unsigned bits, const uint8_t* bytes,
                    unsigned chunk, VectorWay way) {
    const bool planes = colors.Load(bits, bytes, chunk);
    colors.way_ =
        colors.Runs(way, planes) ? Runnable(way) : VectorWay::Portable;
  }
  // Makes `set` search in `way`.
  static void Use(ByteSet& set, VectorWay way) { set.way_ = Runnable(way); }
  // Makes the census's search for byte values run in `way`.
  static void Use(slim::IndexCensus& census, VectorWay way) {
    Use(census.valueDone_, way);
  }
  // Makes `cache` look colors up in `way`.
  static void Use(slim::ColorCache& cache, VectorWay way) {
    cache.way_ = Runnable(way);
  }
  // Makes the census of 24-bit colors run in `way`; before its first row.
  static void Use(slim::ColorCensus& census, VectorWay way) {
    Use(census.known_, way);
  }
  // Makes the conversion of 24-bit rows run in `way`; before its Build.
  static void Use(slim::ColorRowConverter& rows, VectorWay way) {
    Use(rows.cache_, way);
  }
  // Makes the census of pixel words run in `way`; after its Start.
  static void Use(slim::WordCensus& census, VectorWay way) {
    Use(census.known_, way);
  }
  // Makes the conversion of pixel words run in `way`; before its Build.
  static void Use(slim::WordRowConverter& rows, VectorWay way) {
    Use(rows.cache_, way);
  }
  // The cache of the colors of the palette of `rows`.
  static slim::ColorCache& CacheOf(slim::ColorRowConverter& rows) {
    return rows.cache_;
  }
  // Where the cache keeps `color`: colors of one slot push each other out.
  static uint32_t SlotOf(const slim::ColorCache& cache, uint32_t color) {
    return cache.SlotOf(color);
  }
};

}  // namespace pix

namespace pix::testing_ways {

// Every way of this processor family, for testing::ValuesIn: the vector
// ways are x86-64's alone (byte_map.cpp), so a cross build for another
// registers no test of them; an x86-64 processor that lacks one skips it.
inline constexpr VectorWay kAll[] = {
    VectorWay::Portable,
#if defined(__x86_64__)
    VectorWay::Avx2,
    VectorWay::Avx512,
#endif
};

inline std::string Name(VectorWay way) {
  switch (way) {
    case VectorWay::Portable:
      return "Portable";
    case VectorWay::Avx2:
      return "Avx2";
    case VectorWay::Avx512:
      return "Avx512";
  }
  return "Unknown";
}

// `n` bytes of a fixed scramble started at `seed`: every byte value turns
// up, neighbours unlike each other, the same bytes on every run.
inline std::vector<uint8_t> ScrambledBytes(std::size_t n, uint32_t seed) {
  std::vector<uint8_t> b(n);
  uint32_t x = seed;
  for (auto& v : b) {
    x = x * 1103515245u + 12345u;
    v = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// The test name suffix of a way.
inline std::string ParamName(const testing::TestParamInfo<VectorWay>& info) {
  return Name(info.param);
}

}  // namespace pix::testing_ways

// Skips the test, naming the way, where this processor cannot run it.
#define PIX_SKIP_UNLESS_SUPPORTED(way)           \
  if (!::pix::VectorWaySupported(way))           \
  GTEST_SKIP() << ::pix::testing_ways::Name(way) \
               << ": this processor cannot run it, so it is not tested"
