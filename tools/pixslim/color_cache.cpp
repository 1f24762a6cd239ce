// SPDX-License-Identifier: MIT
#include "color_cache.hpp"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstring>

#include "pixels.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PIX_X86_CACHE 1
#include <immintrin.h>
#else
#define PIX_X86_CACHE 0
#endif

namespace pix::slim {

namespace {

// The multipliers that Fill chooses from, the first also the census's: odd,
// so that no two colors' products are equal, and each with its top bit set
// (SlotOf).
constexpr uint32_t kMultipliers[] = {0x9E3779B1u, 0x85EBCA6Bu, 0xC2B2AE35u,
                                     0xCC9E2D51u, 0xBB67AE85u, 0xA54FF53Bu,
                                     0x9B05688Du, 0xD6E8FEB7u};

#if PIX_X86_CACHE

// Entry m holds, in byte i, how many of bits 0 to i of m are set: for a
// block's bits of the pixels that begin runs, the run of pixel i counted
// from 1 (0 for a pixel of the run that began before the block).
constexpr std::array<uint64_t, 256> MakeRanks() {
  std::array<uint64_t, 256> ranks{};
  for (uint32_t m = 0; m < 256; ++m) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      count += m >> i & 1;
      ranks[m] |= uint64_t{count} << 8 * i;
    }
  }
  return ranks;
}
constexpr std::array<uint64_t, 256> kRanks = MakeRanks();

// Entry m holds, in its half byte t, the place of the t-th set bit of m:
// the lanes that a compress of 8 lanes under mask m takes, in order.
constexpr std::array<uint32_t, 256> MakeCompress() {
  std::array<uint32_t, 256> places{};
  for (uint32_t m = 0; m < 256; ++m) {
    uint32_t t = 0;
    for (uint32_t i = 0; i < 8; ++i) {
      if ((m >> i & 1) != 0) places[m] |= i << 4 * t++;
    }
  }
  return places;
}
constexpr std::array<uint32_t, 256> kCompress = MakeCompress();

// The complement of the color of the first pixel at `p` (of its low three
// bytes, for a word) differs from it: as the pixel "before" a stretch, it
// makes the first pixel begin a run.
inline uint32_t NotFirstColor(const uint8_t* p) { return ~PixelColor(p); }

// The 48 bytes of 16 pixels spread to one pixel a dword: dword i takes
// bytes 3i to 3i + 2. Its fourth byte's index is any; the mask kColorLanes
// makes that byte 0.
alignas(64) constexpr uint8_t kSpread16[64] = {
    0,  1,  2,  0, 3,  4,  5,  0, 6,  7,  8,  0, 9,  10, 11, 0,
    12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0,
    24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0, 33, 34, 35, 0,
    36, 37, 38, 0, 39, 40, 41, 0, 42, 43, 44, 0, 45, 46, 47, 0};
// The top byte of each of 16 dwords (a slot's value), in the low 16 bytes.
alignas(64) constexpr uint8_t kTops16[64] = {
    3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63,
    3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63,
    3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63,
    3, 7, 11, 15, 19, 23, 27, 31, 35, 39, 43, 47, 51, 55, 59, 63};
// A product's top kSlotBits bits are its slot.
constexpr int kShift = 32 - ColorCache::kSlotBits;
// The three color bytes of every dword.
constexpr __mmask64 kColorLanes = 0x7777777777777777u;
// The 48 bytes of 16 pixels.
constexpr __mmask64 kBlockBytes = 0xFFFFFFFFFFFFu;

// Every lane of 16 dwords: the masked forms of the AVX-512 permutes,
// shifts and gathers, whose plain forms leave GCC 12 warning of an
// uninitialised vector in its headers.
constexpr __mmask16 kAllLanes = 0xFFFF;
// Pixels of an AVX-512 step, and the pixels of the step at x of n.
constexpr uint32_t kWide = 16;
inline uint32_t StepPixels(uint32_t x, uint32_t n, uint32_t step) {
  return n - x < step ? n - x : step;
}

// The runs that begin among the 16 colors `colors` of a step (the `lanes`
// that hold pixels): each color's predecessor is the vector moved up one
// lane, with the last of the step before (`before`) in lane 0. A compress
// packs the colors that differ from their predecessors to the front,
// stored at the end of the list `starts` of `k` colors.
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"),
               always_inline)) inline void
ListRuns512(__m512i colors, __mmask16 lanes, __m512i& before, uint32_t* starts,
            uint32_t& k, uint8_t* begins) {
  const __m512i previous =
      _mm512_maskz_alignr_epi32(kAllLanes, colors, before, 15);
  const __mmask16 begin =
      _mm512_mask_cmpneq_epi32_mask(lanes, colors, previous);
  _mm512_storeu_si512(starts + k, _mm512_maskz_compress_epi32(begin, colors));
  k += static_cast<uint32_t>(__builtin_popcount(begin));
  const auto bits = static_cast<uint16_t>(begin);
  std::memcpy(begins, &bits, 2);
  before = colors;
}

// Sixteen pixels a step: spread to dwords by a byte permute, their runs
// listed by ListRuns512. The last step loads and counts only the pixels
// left.
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"),
               always_inline)) inline void
FindRunsStep512(const uint8_t* p, __mmask64 bytes, __mmask16 lanes,
                __m512i spread, __m512i& before, uint32_t* starts, uint32_t& k,
                uint8_t* begins) {
  const __m512i raw = _mm512_maskz_loadu_epi8(bytes, p);
  const __m512i colors =
      _mm512_maskz_permutexvar_epi8(kColorLanes, spread, raw);
  ListRuns512(colors, lanes, before, starts, k, begins);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"))) uint32_t
FindRunsBy512(const uint8_t* pixels, uint32_t n, uint32_t* starts,
              uint8_t* begins) {
  const __m512i spread = _mm512_load_si512(kSpread16);
  __m512i before = _mm512_set1_epi32(static_cast<int>(NotFirstColor(pixels)));
  uint32_t k = 0;
  uint32_t x = 0;
  for (; n - x >= kWide; x += kWide) {
    FindRunsStep512(pixels + 3 * std::size_t{x}, kBlockBytes, kAllLanes, spread,
                    before, starts, k, begins + x / 8);
  }
  if (const uint32_t live = n - x; live > 0) {
    FindRunsStep512(pixels + 3 * std::size_t{x}, (__mmask64{1} << 3 * live) - 1,
                    static_cast<__mmask16>((1u << live) - 1), spread, before,
                    starts, k, begins + x / 8);
  }
  return k;
}

// FindRunsStep512 for 32-bit words: the low three bytes of each are its
// color, and each word's bits under `fixed` that are not `value` set its
// lane in `broken`.
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"),
               always_inline)) inline void
FindWordRunsStep512(const uint8_t* p, __mmask16 lanes, __m512i fixed,
                    __m512i value, __m512i& before, uint32_t* starts,
                    uint32_t& k, uint8_t* begins, __mmask16& broken) {
  const __m512i low24 = _mm512_set1_epi32(static_cast<int>(kColorBytes));
  const __m512i words = _mm512_maskz_loadu_epi32(lanes, p);
  broken |= _mm512_mask_cmpneq_epi32_mask(lanes, _mm512_and_si512(words, fixed),
                                          value);
  const __m512i colors = _mm512_and_si512(words, low24);
  ListRuns512(colors, lanes, before, starts, k, begins);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"))) uint32_t
FindWordRunsBy512(const uint8_t* words, uint32_t n, uint32_t fixed,
                  uint32_t value, uint32_t* starts, uint8_t* begins) {
  const __m512i fixedV = _mm512_set1_epi32(static_cast<int>(fixed));
  const __m512i valueV = _mm512_set1_epi32(static_cast<int>(value));
  __m512i before = _mm512_set1_epi32(static_cast<int>(NotFirstColor(words)));
  __mmask16 broken = 0;
  uint32_t k = 0;
  uint32_t x = 0;
  for (; n - x >= kWide; x += kWide) {
    FindWordRunsStep512(words + 4 * std::size_t{x}, kAllLanes, fixedV, valueV,
                        before, starts, k, begins + x / 8, broken);
  }
  if (const uint32_t live = n - x; live > 0) {
    FindWordRunsStep512(words + 4 * std::size_t{x},
                        static_cast<__mmask16>((1u << live) - 1), fixedV,
                        valueV, before, starts, k, begins + x / 8, broken);
  }
  return broken != 0 ? ColorCache::kBroken : k;
}

// Sixteen colors a step: hashed, their slots gathered; a slot holds a
// color where its low three bytes equal it, so one test of the XOR of all
// 16 tells whether the group passes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint32_t LookUpBy512(
    const uint32_t* slots, uint32_t multiplier, const uint32_t* colors,
    uint32_t j, uint32_t k, uint8_t* values) {
  const __m512i tops = _mm512_load_si512(kTops16);
  const __m512i mul = _mm512_set1_epi32(static_cast<int>(multiplier));
  const __m512i low24 = _mm512_set1_epi32(static_cast<int>(kColorBytes));
  const __m512i zero = _mm512_setzero_si512();
  for (; j < k; j += ColorCache::kGroup) {
    const uint32_t live = StepPixels(j, k, ColorCache::kGroup);
    const auto lanes = static_cast<__mmask16>((1u << live) - 1);
    const __m512i c = _mm512_maskz_loadu_epi32(lanes, colors + j);
    const __m512i slot =
        _mm512_maskz_srli_epi32(lanes, _mm512_mullo_epi32(c, mul), kShift);
    const __m512i held =
        _mm512_mask_i32gather_epi32(zero, lanes, slot, slots, 4);
    if (_mm512_mask_test_epi32_mask(lanes, _mm512_xor_si512(held, c), low24) !=
        0) {
      return j;
    }
    if (values != nullptr) {
      _mm512_mask_storeu_epi8(values + j, lanes,
                              _mm512_maskz_permutexvar_epi8(lanes, tops, held));
    }
  }
  return k;
}

// Sixteen pixels a step: each byte of the step's ranks (kRanks) picks its
// run's value from the 64 bytes that begin at the run before the step's
// first run, by one byte permute.
__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"),
               always_inline)) inline void
SpreadStep512(uint32_t low, uint32_t high, const uint8_t* values,
              uint32_t& before, uint8_t* out, __mmask64 live) {
  // The ranks of the high eight pixels count the low eight's runs too; no
  // byte's rank exceeds 16, so adding to all eight at once carries nothing
  // from byte to byte.
  const uint64_t lowRanks = kRanks[low];
  const uint64_t highRanks =
      kRanks[high] + uint64_t{static_cast<uint32_t>(__builtin_popcount(low))} *
                         0x0101010101010101u;
  const __m512i ranks =
      _mm512_set_epi64(0, 0, 0, 0, 0, 0, static_cast<long long>(highRanks),
                       static_cast<long long>(lowRanks));
  const __m512i run = _mm512_loadu_si512(values + before);
  _mm512_mask_storeu_epi8(
      out, live, _mm512_maskz_permutexvar_epi8(~__mmask64{0}, ranks, run));
  before += static_cast<uint32_t>(__builtin_popcount(low | high << 8));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,popcnt"))) void SpreadBy512(
    const uint8_t* begins, const uint8_t* values, uint32_t n, uint8_t* out) {
  uint32_t before = 0;  // runs that began before the step
  uint32_t x = 0;
  for (; n - x >= kWide; x += kWide) {
    SpreadStep512(begins[x / 8], begins[x / 8 + 1], values, before, out + x,
                  0xFFFF);
  }
  if (const uint32_t live = n - x; live > 0) {
    SpreadStep512(begins[x / 8], live > 8 ? begins[x / 8 + 1] : 0, values,
                  before, out + x, (__mmask64{1} << live) - 1);
  }
}

// Eight pixels in a 256-bit vector: the 16 bytes from pixel 0 and the 16
// from byte 8, whose bytes 4 to 15 are pixels 4 to 7, so that the two loads
// end with the 24 bytes of the pixels. A shuffle in each 128-bit half
// spreads its four pixels to dwords; index 0x80 gives a 0 byte.
alignas(32) constexpr uint8_t kSpread8[32] = {
    0, 1, 2, 0x80, 3, 4, 5, 0x80, 6,  7,  8,  0x80, 9,  10, 11, 0x80,
    4, 5, 6, 0x80, 7, 8, 9, 0x80, 10, 11, 12, 0x80, 13, 14, 15, 0x80};
// The top byte of each dword of a 128-bit half, in its low four bytes.
alignas(32) constexpr uint8_t kTops8[32] = {
    3,    7,    11,   15,   0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 3,    7,    11,   15,   0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

constexpr uint32_t kNarrow = 8;  // pixels of an AVX2 step

__attribute__((target("avx2"))) inline __m256i Colors8(const uint8_t* p,
                                                       __m256i spread) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  return _mm256_shuffle_epi8(
      _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), spread);
}

// ListRuns512 for the 8 colors of a step: the predecessors are the lanes
// rotated up by one with the step before's last in lane 0, and the
// compress is a permute by the lanes that kCompress lists.
__attribute__((target("avx2,popcnt"), always_inline)) inline void ListRuns256(
    __m256i colors, uint32_t lanes, __m256i& before, uint32_t* starts,
    uint32_t& k, uint8_t* begins) {
  const __m256i up = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
  const __m256i nibbles = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
  const __m256i previous =
      _mm256_blend_epi32(_mm256_permutevar8x32_epi32(colors, up),
                         _mm256_permutevar8x32_epi32(before, up), 0x01);
  const auto same = static_cast<uint32_t>(_mm256_movemask_ps(
      _mm256_castsi256_ps(_mm256_cmpeq_epi32(colors, previous))));
  const uint32_t begin = ~same & lanes;
  const __m256i places = _mm256_and_si256(
      _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(kCompress[begin])),
                        nibbles),
      _mm256_set1_epi32(7));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(starts + k),
                      _mm256_permutevar8x32_epi32(colors, places));
  k += static_cast<uint32_t>(__builtin_popcount(begin));
  *begins = static_cast<uint8_t>(begin);
  before = colors;
}

// FindRunsBy512 in steps of eight (ListRuns256). The last step, where
// fewer than eight pixels are left, reads them from a copy.
__attribute__((target("avx2,popcnt"))) uint32_t FindRunsBy256(
    const uint8_t* pixels, uint32_t n, uint32_t* starts, uint8_t* begins) {
  const __m256i spread =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread8));
  __m256i before = _mm256_set1_epi32(static_cast<int>(NotFirstColor(pixels)));
  uint32_t k = 0;
  for (uint32_t x = 0; x < n; x += kNarrow) {
    const uint32_t live = StepPixels(x, n, kNarrow);
    const uint8_t* p = pixels + 3 * std::size_t{x};
    alignas(32) uint8_t last[32] = {};
    if (live < kNarrow) {
      std::memcpy(last, p, 3 * live);
      p = last;
    }
    ListRuns256(Colors8(p, spread), (1u << live) - 1, before, starts, k,
                begins + x / 8);
  }
  return k;
}

// FindWordRunsBy512 in steps of eight, as FindRunsBy256 does.
__attribute__((target("avx2,popcnt"))) uint32_t FindWordRunsBy256(
    const uint8_t* words, uint32_t n, uint32_t fixed, uint32_t value,
    uint32_t* starts, uint8_t* begins) {
  const __m256i low24 = _mm256_set1_epi32(static_cast<int>(kColorBytes));
  const __m256i fixedV = _mm256_set1_epi32(static_cast<int>(fixed));
  const __m256i valueV = _mm256_set1_epi32(static_cast<int>(value));
  __m256i before = _mm256_set1_epi32(static_cast<int>(NotFirstColor(words)));
  uint32_t broken = 0;
  uint32_t k = 0;
  for (uint32_t x = 0; x < n; x += kNarrow) {
    const uint32_t live = StepPixels(x, n, kNarrow);
    const uint32_t lanes = (1u << live) - 1;
    const uint8_t* p = words + 4 * std::size_t{x};
    alignas(32) uint8_t last[32] = {};
    if (live < kNarrow) {
      std::memcpy(last, p, 4 * live);
      p = last;
    }
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const auto kept =
        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
            _mm256_cmpeq_epi32(_mm256_and_si256(w, fixedV), valueV))));
    broken |= ~kept & lanes;
    ListRuns256(_mm256_and_si256(w, low24), lanes, before, starts, k,
                begins + x / 8);
  }
  return broken != 0 ? ColorCache::kBroken : k;
}

// LookUpBy512 in two gathers of eight; lanes past k load 0, whose slot
// lies in the table, and are not tested.
__attribute__((target("avx2"))) uint32_t LookUpBy256(const uint32_t* slots,
                                                     uint32_t multiplier,
                                                     const uint32_t* colors,
                                                     uint32_t j, uint32_t k,
                                                     uint8_t* values) {
  const __m256i tops =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kTops8));
  const __m256i mul = _mm256_set1_epi32(static_cast<int>(multiplier));
  const __m256i low24 = _mm256_set1_epi32(static_cast<int>(kColorBytes));
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Dwords 0 and 4: the values of the two halves.
  const __m256i join = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  const auto* base = reinterpret_cast<const int*>(slots);
  for (; j < k; j += ColorCache::kGroup) {
    const uint32_t live = StepPixels(j, k, ColorCache::kGroup);
    const __m256i liveA =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(live)), lane);
    const __m256i liveB =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(live) - 8), lane);
    const auto* c = reinterpret_cast<const int*>(colors + j);
    const __m256i a = _mm256_maskload_epi32(c, liveA);
    const __m256i b = _mm256_maskload_epi32(c + 8, liveB);
    const __m256i heldA = _mm256_i32gather_epi32(
        base, _mm256_srli_epi32(_mm256_mullo_epi32(a, mul), kShift), 4);
    const __m256i heldB = _mm256_i32gather_epi32(
        base, _mm256_srli_epi32(_mm256_mullo_epi32(b, mul), kShift), 4);
    const __m256i differ =
        _mm256_or_si256(_mm256_and_si256(_mm256_xor_si256(heldA, a), liveA),
                        _mm256_and_si256(_mm256_xor_si256(heldB, b), liveB));
    if (!_mm256_testz_si256(differ, low24)) return j;
    if (values != nullptr) {
      // All 16 bytes are stored: those past k lie in the values' room.
      const __m256i va =
          _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(heldA, tops), join);
      const __m256i vb =
          _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(heldB, tops), join);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(values + j),
                       _mm_unpacklo_epi64(_mm256_castsi256_si128(va),
                                          _mm256_castsi256_si128(vb)));
    }
  }
  return k;
}

// SpreadBy512 in steps of eight, by a byte shuffle of 16 bytes (ranks go
// up to 8).
__attribute__((target("avx2,popcnt"))) void SpreadBy256(const uint8_t* begins,
                                                        const uint8_t* values,
                                                        uint32_t n,
                                                        uint8_t* out) {
  uint32_t before = 0;
  for (uint32_t x = 0; x < n; x += kNarrow) {
    const uint32_t live = StepPixels(x, n, kNarrow);
    const uint32_t m = begins[x / 8];
    const __m128i ranks = _mm_cvtsi64_si128(static_cast<long long>(kRanks[m]));
    const __m128i run =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + before));
    const __m128i picked = _mm_shuffle_epi8(run, ranks);
    if (live == kNarrow) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), picked);
    } else {
      alignas(16) uint8_t last[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), picked);
      std::memcpy(out + x, last, live);
    }
    before += static_cast<uint32_t>(__builtin_popcount(m));
  }
}

#endif  // PIX_X86_CACHE

}  // namespace

ColorCache::ColorCache()
    : multiplier_(kMultipliers[0]), way_(FastestVectorWay()) {
  Clear();
}

void ColorCache::Clear() {
  // A slot that holds color 0 | 0 << 24 is empty for every color but 0;
  // slot 0, color 0's own, holds color 1 instead, which lies in another
  // slot and so matches no color there.
  slots_.fill(0);
  slots_[SlotOf(0)] = 1;
}

void ColorCache::Fill(const uint32_t* colors, uint32_t n) {
  Fill(colors, nullptr, n);
}

void ColorCache::Fill(const uint32_t* colors, const uint32_t* positions,
                      uint32_t n) {
  // The slots in use under each multiplier, one after the other.
  uint32_t best = kMultipliers[0];
  uint32_t fewest = n + 1;
  std::bitset<kSlots> used;
  for (const uint32_t m : kMultipliers) {
    multiplier_ = m;
    used.reset();
    uint32_t shared = 0;
    for (uint32_t j = 0; j < n; ++j) {
      const uint32_t s = SlotOf(colors[j]);
      shared += used[s] ? 1 : 0;
      used[s] = true;
    }
    if (shared < fewest) {
      fewest = shared;
      best = m;
    }
    if (shared == 0) break;
  }
  multiplier_ = best;
  Clear();
  // Backwards, so that the first of equal colors keeps the slot.
  for (uint32_t j = n; j-- > 0;) {
    Put(colors[j],
        static_cast<uint8_t>(positions != nullptr ? positions[j] : j));
  }
}

uint32_t ColorCache::FindRuns(const uint8_t* pixels, uint32_t n,
                              StretchRuns& runs) const {
#if PIX_X86_CACHE
  switch (way_) {
    case VectorWay::Avx512:
      return FindRunsBy512(pixels, n, runs.starts.data(), runs.begins.data());
    case VectorWay::Avx2:
      return FindRunsBy256(pixels, n, runs.starts.data(), runs.begins.data());
    case VectorWay::Portable:
      break;
  }
#else
  (void)pixels;
  (void)n;
  (void)runs;
#endif
  return 0;
}

uint32_t ColorCache::FindWordRuns(const uint8_t* words, uint32_t n,
                                  uint32_t fixed, uint32_t value,
                                  StretchRuns& runs) const {
#if PIX_X86_CACHE
  switch (way_) {
    case VectorWay::Avx512:
      return FindWordRunsBy512(words, n, fixed, value, runs.starts.data(),
                               runs.begins.data());
    case VectorWay::Avx2:
      return FindWordRunsBy256(words, n, fixed, value, runs.starts.data(),
                               runs.begins.data());
    case VectorWay::Portable:
      break;
  }
#else
  (void)words;
  (void)n;
  (void)fixed;
  (void)value;
  (void)runs;
#endif
  return kBroken;
}

uint32_t ColorCache::LookUp(const uint32_t* colors, uint32_t j, uint32_t k,
                            uint8_t* values) const {
#if PIX_X86_CACHE
  switch (way_) {
    case VectorWay::Avx512:
      return LookUpBy512(slots_.data(), multiplier_, colors, j, k, values);
    case VectorWay::Avx2:
      return LookUpBy256(slots_.data(), multiplier_, colors, j, k, values);
    case VectorWay::Portable:
      break;
  }
#else
  (void)colors;
  (void)k;
  (void)values;
#endif
  return j;
}

void ColorCache::Spread(const StretchRuns& runs, uint32_t n,
                        uint8_t* out) const {
#if PIX_X86_CACHE
  switch (way_) {
    case VectorWay::Avx512:
      return SpreadBy512(runs.begins.data(), runs.values.data(), n, out);
    case VectorWay::Avx2:
      return SpreadBy256(runs.begins.data(), runs.values.data(), n, out);
    case VectorWay::Portable:
      break;
  }
#else
  (void)runs;
  (void)n;
  (void)out;
#endif
}

}  // namespace pix::slim
