// SPDX-License-Identifier: MIT
#include "byte_map.hpp"

#include <cstring>

#include "bytes.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PIX_X86_MAPS 1
#include <immintrin.h>
#else
#define PIX_X86_MAPS 0
#endif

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

// Sixteen bytes a step: two independent chains of lookups in flight, two
// 64-bit stores. Each step reads its sixteen bytes before it stores them,
// so mapping a row onto itself is safe.
void MapByPairs(const uint16_t* pairs, const uint8_t* map, const uint8_t* in,
                std::size_t n, uint8_t* out) {
  std::size_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const uint64_t a = MapEight(pairs, in + j);
    const uint64_t b = MapEight(pairs, in + j + 8);
    Store64(out + j, a);
    Store64(out + j + 8, b);
  }
  if (j + 8 <= n) {
    Store64(out + j, MapEight(pairs, in + j));
    j += 8;
  }
  for (; j < n; ++j) out[j] = map[in[j]];
}

#if PIX_X86_MAPS

// A shuffle looks up 16 entries by the low four bits of each byte (and
// gives 0 where the top bit is set, which the masked indices never have):
// one shuffle maps the low half bytes, one the high half bytes shifted
// down, and an OR joins them.
__attribute__((target("avx2"))) void MapByAvx2(const uint8_t* lowHalf,
                                               const uint8_t* highHalf,
                                               const uint8_t* map,
                                               const uint8_t* in, std::size_t n,
                                               uint8_t* out) {
  const __m256i low = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(lowHalf)));
  const __m256i high = _mm256_broadcastsi128_si256(
      _mm_load_si128(reinterpret_cast<const __m128i*>(highHalf)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  std::size_t j = 0;
  for (; j + 32 <= n; j += 32) {
    const __m256i x =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + j));
    // 16-bit shifts carry bits across bytes; the mask drops them.
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
    const __m256i lo = _mm256_and_si256(x, nibble);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                        _mm256_or_si256(_mm256_shuffle_epi8(low, lo),
                                        _mm256_shuffle_epi8(high, hi)));
  }
  for (; j < n; ++j) out[j] = map[in[j]];
}

// A two-table permute looks up 128 entries by the low seven bits of each
// byte; the byte's top bit then chooses between the lower and the upper
// half of the map. The last step's bytes are read and written under a mask,
// which touches no byte past n.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapByAvx512(
    const uint8_t* map, const uint8_t* in, std::size_t n, uint8_t* out) {
  const __m512i q0 = _mm512_load_si512(map);
  const __m512i q1 = _mm512_load_si512(map + 64);
  const __m512i q2 = _mm512_load_si512(map + 128);
  const __m512i q3 = _mm512_load_si512(map + 192);
  std::size_t j = 0;
  for (; j < n; j += 64) {
    const __mmask64 live =
        n - j >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - j)) - 1;
    const __m512i x = _mm512_maskz_loadu_epi8(live, in + j);
    const __m512i low = _mm512_permutex2var_epi8(q0, x, q1);
    const __m512i high = _mm512_permutex2var_epi8(q2, x, q3);
    const __m512i r = _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
    _mm512_mask_storeu_epi8(out + j, live, r);
  }
}

#endif  // PIX_X86_MAPS

}  // namespace

bool MapWaySupported(MapWay way) {
  switch (way) {
    case MapWay::Pairs:
      return true;
#if PIX_X86_MAPS
    case MapWay::Avx2:
      return __builtin_cpu_supports("avx2");
    case MapWay::Avx512:
      return __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
#endif
    default:
      return false;
  }
}

bool PairTable::Load(const uint8_t* map) {
  std::memcpy(map_.data(), map, map_.size());
  identity_ = true;
  for (unsigned v = 0; v < 256; ++v) identity_ = identity_ && map_[v] == v;
  // The half-byte maps are read off bytes 0x00 to 0x0F and 0x00 to 0xF0;
  // the map is theirs when every byte maps to their two halves joined.
  for (unsigned h = 0; h < 16; ++h) {
    lowHalf_[h] = map_[h] & 0x0F;
    highHalf_[h] = map_[h << 4] & 0xF0;
  }
  bool halves = true;
  for (unsigned v = 0; v < 256 && halves; ++v) {
    halves = map_[v] == (highHalf_[v >> 4] | lowHalf_[v & 0x0F]);
  }
  return halves;
}

void PairTable::Finish() {
  if (way_ != MapWay::Pairs) return;
  for (uint32_t p = 0; p < pairs_.size(); ++p) {
    pairs_[p] = static_cast<uint16_t>(map_[p & 0xFF] | map_[p >> 8] << 8);
  }
}

void PairTable::Build(const uint8_t* map) {
  // Two shuffles beat the permutes where a map allows them.
  const bool halves = Load(map);
  if (halves && MapWaySupported(MapWay::Avx2)) {
    way_ = MapWay::Avx2;
  } else if (MapWaySupported(MapWay::Avx512)) {
    way_ = MapWay::Avx512;
  } else {
    way_ = MapWay::Pairs;
  }
  Finish();
}

void PairTable::Build(const uint8_t* map, MapWay way) {
  const bool halves = Load(map);
  way_ = MapWaySupported(way) && (way != MapWay::Avx2 || halves)
             ? way
             : MapWay::Pairs;
  Finish();
}

void PairTable::Map(const uint8_t* in, std::size_t n, uint8_t* out) const {
  switch (way_) {
#if PIX_X86_MAPS
    case MapWay::Avx2:
      MapByAvx2(lowHalf_.data(), highHalf_.data(), map_.data(), in, n, out);
      return;
    case MapWay::Avx512:
      MapByAvx512(map_.data(), in, n, out);
      return;
#endif
    default:
      MapByPairs(pairs_.data(), map_.data(), in, n, out);
      return;
  }
}

}  // namespace pix
