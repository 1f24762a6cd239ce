// SPDX-License-Identifier: MIT
#include "index_colors.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "bytes.hpp"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PIX_X86_COLORS 1
#include <immintrin.h>
#else
#define PIX_X86_COLORS 0
#endif

namespace pix {

namespace {

// Copies the N-byte table entry of each of the `n` bytes to consecutive
// places: N is a constant, so each copy compiles to a few moves.
template <std::size_t N>
void ExpandBy(const uint8_t* table, const uint8_t* in, std::size_t n,
              uint8_t* out) {
  for (std::size_t j = 0; j < n; ++j) {
    std::memcpy(out + N * j, table + N * in[j], N);
  }
}

// Entries of 3 bytes from their words: every pixel but the last stores its
// whole word, whose fourth byte the next pixel's store puts right; the
// last one's 3 bytes are copied, so that no byte past the result is
// written.
void ExpandWords3(const uint32_t* words, const uint8_t* table,
                  const uint8_t* in, std::size_t n, uint8_t* out) {
  if (n == 0) return;
  for (std::size_t j = 0; j + 1 < n; ++j) Store32(out + 3 * j, words[in[j]]);
  std::memcpy(out + 3 * (n - 1), table + 3 * std::size_t{in[n - 1]}, 3);
}

void ExpandPortable(const uint8_t* table, unsigned chunk, const uint8_t* in,
                    std::size_t n, uint8_t* out) {
  switch (chunk) {
    case 2:
      return ExpandBy<2>(table, in, n, out);
    case 3:
      return ExpandBy<3>(table, in, n, out);
    case 4:
      return ExpandBy<4>(table, in, n, out);
    case 6:
      return ExpandBy<6>(table, in, n, out);
    case 8:
      return ExpandBy<8>(table, in, n, out);
    case 24:
      return ExpandBy<24>(table, in, n, out);
    case 32:
      return ExpandBy<32>(table, in, n, out);
    default:
      for (std::size_t j = 0; j < n; ++j) {
        std::memcpy(out + chunk * j, table + chunk * std::size_t{in[j]}, chunk);
      }
      return;
  }
}

#if PIX_X86_COLORS

using Planes = std::array<std::array<uint8_t, 256>, 4>;

// The mask of the first `n` of 64 bytes (all of them from 64 on).
__attribute__((target("avx512f,avx512bw"))) inline __mmask64 FirstBytes(
    std::size_t n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

// P planes, one byte of each pixel's entry in each, woven into the P * 64
// bytes of 64 pixels' entries: byte g of the result is byte g % P of pixel
// g / P. Each 64-byte part draws on pixels 64 / P apart at most, so a
// two-plane permute of each pair of planes and a blend of the two pairs by
// plane gives it; `weave` holds the permute's indices of part i (the pixel,
// and in bit 6 the plane's place in its pair), `upper` the blend's mask
// (the second pair).
template <unsigned P>
struct Weave {
  __m512i index[P];
  __mmask64 upper[P];

  __attribute__((target("avx512f,avx512bw"))) Weave() {
    for (unsigned i = 0; i < P; ++i) {
      alignas(64) uint8_t at[64];
      uint64_t high = 0;
      for (unsigned k = 0; k < 64; ++k) {
        const unsigned g = 64 * i + k, plane = g % P;
        at[k] = static_cast<uint8_t>(g / P | (plane & 1) << 6);
        high |= uint64_t{plane >> 1} << k;
      }
      index[i] = _mm512_load_si512(at);
      upper[i] = high;
    }
  }
};

// Stores the entries of the `pixels` (at most 64) whose planes are `pl` at
// `out`, and no byte past them.
template <unsigned P>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline void StoreWoven(
    const Weave<P>& weave, const __m512i* pl, std::size_t pixels,
    uint8_t* out) {
  const std::size_t bytes = pixels * P;
  for (unsigned i = 0; i < P && 64 * i < bytes; ++i) {
    __m512i v = _mm512_permutex2var_epi8(pl[0], weave.index[i], pl[1 % P]);
    if constexpr (P >= 3) {
      v = _mm512_mask_blend_epi8(
          weave.upper[i], v,
          _mm512_permutex2var_epi8(pl[2], weave.index[i], pl[P - 1]));
    }
    _mm512_mask_storeu_epi8(out + 64 * i, FirstBytes(bytes - 64 * i), v);
  }
}

// 8-bit indices, 64 a step: each plane is a 256-entry table in four
// vectors, looked up by two two-table permutes (the low seven bits of each
// index) between which the index's top bit chooses.
template <unsigned P>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ColorsOf8ByAvx512(
    const Planes& planes, const uint8_t* in, std::size_t n, uint8_t* out) {
  const Weave<P> weave;
  __m512i q[P][4];
  for (unsigned c = 0; c < P; ++c) {
    for (unsigned h = 0; h < 4; ++h) {
      q[c][h] = _mm512_load_si512(planes[c].data() + 64 * h);
    }
  }
  for (std::size_t j = 0; j < n; j += 64) {
    const std::size_t pixels = std::min<std::size_t>(64, n - j);
    const __m512i x = _mm512_maskz_loadu_epi8(FirstBytes(pixels), in + j);
    const __mmask64 top = _mm512_movepi8_mask(x);
    __m512i pl[P];
    for (unsigned c = 0; c < P; ++c) {
      pl[c] = _mm512_mask_blend_epi8(
          top, _mm512_permutex2var_epi8(q[c][0], x, q[c][1]),
          _mm512_permutex2var_epi8(q[c][2], x, q[c][3]));
    }
    StoreWoven<P>(weave, pl, pixels, out + P * j);
  }
}

// 4-bit indices, 32 source bytes (64 pixels) a step: each byte widened to
// 16 bits gives its high half byte in the low byte and its low half byte in
// the high byte, which is the order of its two pixels; a shuffle of each
// plane's 16 entries then looks them up.
template <unsigned P>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void ColorsOf4ByAvx512(
    const Planes& planes, const uint8_t* in, std::size_t n, uint8_t* out) {
  const Weave<P> weave;
  // The planes of 4-bit indices repeat their 16 entries: their first 64
  // bytes are a shuffle's table in each lane.
  __m512i q[P];
  for (unsigned c = 0; c < P; ++c) q[c] = _mm512_load_si512(planes[c].data());
  const __m512i low = _mm512_set1_epi16(0x0F);
  for (std::size_t j = 0; j < n; j += 32) {
    const std::size_t bytes = std::min<std::size_t>(32, n - j);
    // The last step's bytes are copied out, so that none past n is read.
    alignas(32) uint8_t last[32] = {};
    const uint8_t* from = in + j;
    if (bytes < 32)
      from = static_cast<const uint8_t*>(std::memcpy(last, from, bytes));
    const __m512i w = _mm512_cvtepu8_epi16(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    const __m512i x =
        _mm512_or_si512(_mm512_srli_epi16(w, 4),
                        _mm512_slli_epi16(_mm512_and_si512(w, low), 8));
    __m512i pl[P];
    for (unsigned c = 0; c < P; ++c) pl[c] = _mm512_shuffle_epi8(q[c], x);
    if constexpr (P == 1) {
      _mm512_mask_storeu_epi8(out + 2 * j, FirstBytes(2 * bytes), pl[0]);
    } else {
      StoreWoven<P>(weave, pl, 2 * bytes, out + 2 * P * j);
    }
  }
}

// 4-bit indices into 8-bit ones, 32 source bytes a step: a shuffle of the
// 16 entries looks up the high and the low half bytes, and unpacking the
// two in turn puts each byte's pixels side by side (within each 16-byte
// lane, which the last two permutes put in order).
__attribute__((target("avx2"))) void PairsOf4ByAvx2(const uint8_t* plane,
                                                    const uint8_t* table,
                                                    const uint8_t* in,
                                                    std::size_t n,
                                                    uint8_t* out) {
  const __m256i t = _mm256_load_si256(reinterpret_cast<const __m256i*>(plane));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  std::size_t j = 0;
  for (; j + 32 <= n; j += 32) {
    const __m256i x =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + j));
    // 16-bit shifts carry bits across bytes; the mask drops them.
    const __m256i hi = _mm256_shuffle_epi8(
        t, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
    const __m256i lo = _mm256_shuffle_epi8(t, _mm256_and_si256(x, nibble));
    const __m256i a = _mm256_unpacklo_epi8(hi, lo);
    const __m256i b = _mm256_unpackhi_epi8(hi, lo);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j),
                        _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j + 32),
                        _mm256_permute2x128_si256(a, b, 0x31));
  }
  ExpandBy<2>(table, in + j, n - j, out + 2 * j);
}

#endif  // PIX_X86_COLORS

}  // namespace

bool IndexColors::Load(unsigned bits, const uint8_t* bytes, unsigned chunk) {
  bits_ = bits;
  chunk_ = chunk;
  bytes_.assign(bytes, bytes + 256 * std::size_t{chunk});
  const unsigned perByte = bits == 4 ? 2 : bits == 8 ? 1 : 0;
  if (perByte == 0 || chunk % perByte != 0) return false;
  pixelBytes_ = chunk / perByte;
  // 8-bit indices into 8-bit ones are byte maps (byte_map.hpp).
  if (bits == 8 ? pixelBytes_ != 3 && pixelBytes_ != 4
                : pixelBytes_ != 1 && pixelBytes_ != 3 && pixelBytes_ != 4) {
    return false;
  }
  if (bits == 8 && pixelBytes_ == 3) {
    for (unsigned v = 0; v < 256; ++v) {
      uint32_t w = 0;
      for (unsigned c = pixelBytes_; c-- > 0;)
        w = w << 8 | bytes_[v * chunk + c];
      words_[v] = w;
    }
  }
  // A pixel's entry is read off the byte that holds it leftmost; the table
  // is the planes' when every byte's chunk is its pixels' entries.
  // The 16 entries of 4-bit indices are repeated over the plane, as a
  // shuffle's table in every 16-byte lane.
  for (unsigned i = 0; i < 256; ++i) {
    const unsigned v = bits == 4 ? (i & 15u) << 4 : i;
    for (unsigned c = 0; c < pixelBytes_; ++c) {
      planes_[c][i] = bytes_[v * chunk + c];
    }
  }
  for (unsigned v = 0; v < 256; ++v) {
    for (unsigned k = 0; k < perByte; ++k) {
      const unsigned pixel = bits == 4 ? (k == 0 ? v >> 4 : v & 15u) : v;
      for (unsigned c = 0; c < pixelBytes_; ++c) {
        if (bytes_[v * chunk + k * pixelBytes_ + c] != planes_[c][pixel]) {
          return false;
        }
      }
    }
  }
  return true;
}

bool IndexColors::Runs(VectorWay way, bool planes) const {
  // The permutes serve every table that has planes; the shuffles of AVX2
  // only 4-bit indices into 8-bit ones. (Gathers of 8-bit indices' words
  // lose to the portable way's word stores: 1.11 to 1.15 times its time
  // into 24 bits on an AMD EPYC.)
  switch (way) {
    case VectorWay::Avx512:
      return planes;
    case VectorWay::Avx2:
      return planes && bits_ == 4 && pixelBytes_ == 1;
    case VectorWay::Portable:
      return true;
  }
  return false;
}

void IndexColors::Build(unsigned bits, const uint8_t* bytes, unsigned chunk) {
  const bool planes = Load(bits, bytes, chunk);
  way_ = VectorWay::Portable;
  for (VectorWay way : {VectorWay::Avx512, VectorWay::Avx2}) {
    if (Runs(way, planes) && VectorWaySupported(way)) {
      way_ = way;
      break;
    }
  }
}

void IndexColors::Expand(const uint8_t* in, std::size_t n, uint8_t* out) const {
#if PIX_X86_COLORS
  switch (way_) {
    case VectorWay::Avx512:
      if (bits_ == 8 && pixelBytes_ == 3) {
        return ColorsOf8ByAvx512<3>(planes_, in, n, out);
      }
      if (bits_ == 8 && pixelBytes_ == 4) {
        return ColorsOf8ByAvx512<4>(planes_, in, n, out);
      }
      if (bits_ == 4 && pixelBytes_ == 1) {
        return ColorsOf4ByAvx512<1>(planes_, in, n, out);
      }
      if (bits_ == 4 && pixelBytes_ == 3) {
        return ColorsOf4ByAvx512<3>(planes_, in, n, out);
      }
      if (bits_ == 4 && pixelBytes_ == 4) {
        return ColorsOf4ByAvx512<4>(planes_, in, n, out);
      }
      break;
    case VectorWay::Avx2:
      if (bits_ == 4 && pixelBytes_ == 1) {
        return PairsOf4ByAvx2(planes_[0].data(), bytes_.data(), in, n, out);
      }
      break;
    case VectorWay::Portable:
      break;
  }
#endif
  if (bits_ == 8 && chunk_ == 3) {
    return ExpandWords3(words_.data(), bytes_.data(), in, n, out);
  }
  ExpandPortable(bytes_.data(), chunk_, in, n, out);
}

}  // namespace pix
