// SPDX-License-Identifier: MIT
// pixways: the ways that the tools of this build choose on this machine,
// for bench/run's report: the vector ways the processor runs, the way each
// kernel takes, how whole rows are read and whether kept rows are copied
// inside the kernel. Built by bench/run only; no tool ships it.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "built_ways.hpp"
#include "byte_map.hpp"
#include "color_cache.hpp"
#include "index_colors.hpp"
#include "platform.hpp"

namespace {

const char* Name(pix::VectorWay way) {
  switch (way) {
    case pix::VectorWay::Portable:
      return "portable";
    case pix::VectorWay::Avx2:
      return "AVX2";
    case pix::VectorWay::Avx512:
      return "AVX-512 VBMI";
  }
  return "unknown";
}

// The way IndexColors takes for pixels of `bits` into `pixelBytes` bytes,
// on a table of distinct entries.
const char* ColorsWay(unsigned bits, unsigned pixelBytes) {
  const unsigned perByte = 8 / bits, chunk = perByte * pixelBytes;
  std::vector<uint8_t> bytes(256 * std::size_t{chunk});
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned k = 0; k < perByte; ++k) {
      const unsigned pixel = (v >> (8 - bits * (k + 1))) & ((1u << bits) - 1);
      for (unsigned c = 0; c < pixelBytes; ++c) {
        bytes[v * chunk + k * pixelBytes + c] =
            static_cast<uint8_t>(pixel * 3 + c);
      }
    }
  }
  auto colors = std::make_unique<pix::IndexColors>();
  colors->Build(bits, bytes.data(), chunk);
  return Name(colors->way());
}

}  // namespace

int main() {
  std::string runs;
  for (pix::VectorWay way : {pix::VectorWay::Avx2, pix::VectorWay::Avx512}) {
    if (pix::VectorWaySupported(way)) runs += std::string(", ") + Name(way);
  }
  std::printf("vector ways run: portable%s\n", runs.c_str());
  std::uint8_t permuted[256], halves[256];
  for (unsigned v = 0; v < 256; ++v) {
    permuted[v] = static_cast<std::uint8_t>(v * 37 + 11);
    halves[v] = static_cast<std::uint8_t>(v ^ 0xA5);
  }
  auto map = std::make_unique<pix::PairTable>();
  map->Build(permuted);
  std::printf("byte maps: %s", Name(map->way()));
  map->Build(halves);
  std::printf(", maps of half bytes: %s\n", Name(map->way()));
  std::printf("byte sets: %s\n", Name(pix::ByteSet().way()));
  std::printf(
      "index colors: 8 into 24 and 32 bits %s, 4 into 8 bits %s, "
      "4 into 24 and 32 bits %s, 1 bit %s\n",
      ColorsWay(8, 3), ColorsWay(4, 1), ColorsWay(4, 3), ColorsWay(1, 3));
  std::printf("24- and 32-bit colors of pixslim: %s\n",
              Name(std::make_unique<pix::slim::ColorCache>()->way()));
  std::printf("rows and parts of rows: %s\n",
              pix::built_ways::kRowsMapped ? "mapped windows" : "read");
  std::printf("kept rows: %s\n", pix::built_ways::kKernelCopies &&
                                         pix::platform::KernelCopiesOffered()
                                     ? "copied inside the kernel"
                                     : "read and written");
  return 0;
}
