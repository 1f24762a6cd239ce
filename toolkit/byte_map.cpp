// SPDX-License-Identifier: MIT
#include "byte_map.hpp"

#include <cstring>

#include "bytes.hpp"

namespace pix {

namespace {

// The eight bytes at `p` mapped through `pairs`, two at a time, as one
// number whose little-endian store puts each mapped pair where its pair was.
// Four 16-bit loads take fewer instructions than one 64-bit load cut up.
inline uint64_t MapEight(const uint16_t* pairs, const uint8_t* p) {
  return uint64_t{pairs[Load16(p)]} | uint64_t{pairs[Load16(p + 2)]} << 16 |
         uint64_t{pairs[Load16(p + 4)]} << 32 |
         uint64_t{pairs[Load16(p + 6)]} << 48;
}

}  // namespace

void PairTable::Build(const uint8_t* map) {
  std::memcpy(map_.data(), map, map_.size());
  identity_ = true;
  for (unsigned v = 0; v < 256; ++v) identity_ = identity_ && map_[v] == v;
  for (uint32_t p = 0; p < pairs_.size(); ++p) {
    pairs_[p] = static_cast<uint16_t>(map_[p & 0xFF] | map_[p >> 8] << 8);
  }
}

// Sixteen bytes a step: two independent chains of lookups in flight, two
// 64-bit stores. Each step reads its sixteen bytes before it stores them,
// so mapping a row onto itself is safe.
void PairTable::Map(const uint8_t* in, std::size_t n, uint8_t* out) const {
  std::size_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const uint64_t a = MapEight(pairs_.data(), in + j);
    const uint64_t b = MapEight(pairs_.data(), in + j + 8);
    Store64(out + j, a);
    Store64(out + j + 8, b);
  }
  if (j + 8 <= n) {
    Store64(out + j, MapEight(pairs_.data(), in + j));
    j += 8;
  }
  for (; j < n; ++j) out[j] = map_[in[j]];
}

}  // namespace pix
