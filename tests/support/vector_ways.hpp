// SPDX-License-Identifier: MIT
// The ways of the vector kernels, for tests that run every one of them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "byte_map.hpp"

namespace pix::testing_ways {

// Every way, for testing::ValuesIn.
inline constexpr VectorWay kAll[] = {VectorWay::Portable, VectorWay::Avx2,
                                     VectorWay::Avx512};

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
