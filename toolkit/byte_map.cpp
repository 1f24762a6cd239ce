// SPDX-License-Identifier: MIT
#include "byte_map.hpp"

#include <cstring>

#include "built_ways.hpp"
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

// A 256-entry table in four vectors. A two-table permute looks up 128
// entries by the low seven bits of each byte; the byte's top bit then
// chooses between the lower and the upper half of the table.
struct Table512 {
  __m512i q0, q1, q2, q3;

  __attribute__((target("avx512f,avx512bw,avx512vbmi"))) explicit Table512(
      const uint8_t* table)
      : q0(_mm512_load_si512(table)),
        q1(_mm512_load_si512(table + 64)),
        q2(_mm512_load_si512(table + 128)),
        q3(_mm512_load_si512(table + 192)) {}

  __attribute__((target("avx512f,avx512bw,avx512vbmi"))) __m512i Lookup(
      __m512i x) const {
    const __m512i low = _mm512_permutex2var_epi8(q0, x, q1);
    const __m512i high = _mm512_permutex2var_epi8(q2, x, q3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), low, high);
  }
};

// The bytes of the 64-byte step at j of n that lie before n: all of them
// but in the last step, which is read and written under this mask and so
// touches no byte past n.
__attribute__((target("avx512f,avx512bw"))) inline __mmask64 LiveBytes(
    std::size_t j, std::size_t n) {
  return n - j >= 64 ? ~__mmask64{0} : (__mmask64{1} << (n - j)) - 1;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void MapByAvx512(
    const uint8_t* map, const uint8_t* in, std::size_t n, uint8_t* out) {
  const Table512 table(map);
  for (std::size_t j = 0; j < n; j += 64) {
    const __mmask64 live = LiveBytes(j, n);
    const __m512i x = _mm512_maskz_loadu_epi8(live, in + j);
    _mm512_mask_storeu_epi8(out + j, live, table.Lookup(x));
  }
}

// Membership of each of 32 bytes in a set of 256 (0xFF for a member) by 16
// shuffles: block h of the set (values 16h to 16h + 15) is looked up with
// the bytes less 16h, which leaves a byte of that block 0 to 15 and makes
// every other one 16 or more, or wraps it round to 240 or more; adding 112
// with unsigned saturation keeps the low four bits of the first kind and
// sets the top bit of all the others, for which the shuffle gives 0. So
// exactly one shuffle looks each byte up, and OR-ing them all gives its
// membership.
__attribute__((target("avx2"))) std::size_t FindMissingByAvx2(
    const uint8_t* members, const uint8_t* in, std::size_t from,
    std::size_t n) {
  __m256i blocks[16];
  for (int h = 0; h < 16; ++h) {
    blocks[h] = _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(members + 16 * h)));
  }
  const __m256i sixteen = _mm256_set1_epi8(16);
  const __m256i lift = _mm256_set1_epi8(112);
  std::size_t j = from;
  for (; n - j >= 32; j += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + j));
    __m256i found = _mm256_setzero_si256();
    for (int h = 0; h < 16; ++h) {
      found = _mm256_or_si256(
          found, _mm256_shuffle_epi8(blocks[h], _mm256_adds_epu8(x, lift)));
      x = _mm256_sub_epi8(x, sixteen);
    }
    const auto missing = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(found, _mm256_setzero_si256())));
    if (missing != 0)
      return j + static_cast<std::size_t>(__builtin_ctz(missing));
  }
  for (; j < n; ++j) {
    if (members[in[j]] == 0) return j;
  }
  return n;
}

// Membership of each of 64 bytes by a lookup in the set's table, as in
// MapByAvx512; bytes past n count as members.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t
FindMissingByAvx512(const uint8_t* members, const uint8_t* in, std::size_t from,
                    std::size_t n) {
  const Table512 table(members);
  for (std::size_t j = from; j < n; j += 64) {
    const __mmask64 live = LiveBytes(j, n);
    const __m512i found = table.Lookup(_mm512_maskz_loadu_epi8(live, in + j));
    const __mmask64 missing = _mm512_testn_epi8_mask(found, found) & live;
    if (missing != 0) {
      return j + static_cast<std::size_t>(__builtin_ctzll(missing));
    }
  }
  return n;
}

#endif  // PIX_X86_MAPS

}  // namespace

bool VectorWaySupported(VectorWay way) {
  // Every way is named on every processor, so that a new way cannot be
  // left out of the switch anywhere; the vector ways exist on x86-64 only.
  switch (way) {
    case VectorWay::Portable:
      return true;
    case VectorWay::Avx2:
#if PIX_X86_MAPS
      return built_ways::kVectorCap >= 1 && __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case VectorWay::Avx512:
#if PIX_X86_MAPS
      return built_ways::kVectorCap >= 2 &&
             __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
#else
      return false;
#endif
  }
  return false;
}

bool PairTable::Load(const uint8_t* map) {
  std::memcpy(map_.data(), map, map_.size());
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
  if (way_ != VectorWay::Portable) return;
  for (uint32_t p = 0; p < pairs_.size(); ++p) {
    pairs_[p] = static_cast<uint16_t>(map_[p & 0xFF] | map_[p >> 8] << 8);
  }
}

VectorWay FastestVectorWay() {
  if (VectorWaySupported(VectorWay::Avx512)) return VectorWay::Avx512;
  if (VectorWaySupported(VectorWay::Avx2)) return VectorWay::Avx2;
  return VectorWay::Portable;
}

ByteSet::ByteSet() : way_(FastestVectorWay()) {}

std::size_t ByteSet::FindMissing(const uint8_t* in, std::size_t from,
                                 std::size_t n) const {
#if PIX_X86_MAPS
  switch (way_) {
    case VectorWay::Avx2:
      return FindMissingByAvx2(members_.data(), in, from, n);
    case VectorWay::Avx512:
      return FindMissingByAvx512(members_.data(), in, from, n);
    case VectorWay::Portable:
      break;
  }
#endif
  for (std::size_t j = from; j < n; ++j) {
    if (members_[in[j]] == 0) return j;
  }
  return n;
}

void PairTable::Build(const uint8_t* map) {
  // Two shuffles beat the permutes where a map allows them.
  const bool halves = Load(map);
  if (halves && VectorWaySupported(VectorWay::Avx2)) {
    way_ = VectorWay::Avx2;
  } else if (VectorWaySupported(VectorWay::Avx512)) {
    way_ = VectorWay::Avx512;
  } else {
    way_ = VectorWay::Portable;
  }
  Finish();
}

void PairTable::Map(const uint8_t* in, std::size_t n, uint8_t* out) const {
#if PIX_X86_MAPS
  switch (way_) {
    case VectorWay::Avx2:
      MapByAvx2(lowHalf_.data(), highHalf_.data(), map_.data(), in, n, out);
      return;
    case VectorWay::Avx512:
      MapByAvx512(map_.data(), in, n, out);
      return;
    case VectorWay::Portable:
      break;
  }
#endif
  MapByPairs(pairs_.data(), map_.data(), in, n, out);
}

}  // namespace pix
