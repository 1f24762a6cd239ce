// SPDX-License-Identifier: MIT
// The pixels of stored rows as pixslim reads them: each 24-bit pixel's
// color, runs of one color, the words of 16- and 32-bit pixels, and a table
// that finds a color's (or a word's) position in a list.
//
// A color is a pixel's blue, green and red bytes as a number, blue lowest
// (the color value of a palette entry without its fourth byte). Everything
// here is inline: the analysis and the conversion call it per pixel or per
// run.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bmp.hpp"
#include "bytes.hpp"
#include "colors.hpp"

namespace pix::slim {

// The color of the 24-bit pixel at `p`.
inline uint32_t PixelColor(const uint8_t* p) {
  return uint32_t{Load16(p)} | uint32_t{p[2]} << 16;
}

// The color of a 24-bit pixel at `p` that another pixel follows: one 4-byte
// load, whose fourth byte (the next pixel's) is masked off.
inline uint32_t WordColor(const uint8_t* p) { return Load32(p) & kColorBytes; }

// The color of pixel x of a 24-bit row of `width` pixels, read without
// touching a byte after the row's pixels.
inline uint32_t RowColor(const uint8_t* row, uint32_t x, uint32_t width) {
  const uint8_t* p = row + 3 * std::size_t{x};
  return x + 1 < width ? WordColor(p) : PixelColor(p);
}

// The first pixel from x on (x from 1 to `width`) of a stored 24-bit row of
// `width` pixels whose color differs from the pixel before it; `width` when
// there is none. Reads no byte after the row's pixels.
//
// A row byte equal to the byte three before it repeats the previous pixel's
// byte, so the run ends in the pixel that holds the first byte that differs
// from its counterpart: the scan compares the row with itself shifted by
// one pixel, sixteen bytes at once where the host has SSE2, else two words
// of eight, and finishes with one word and single bytes.
inline uint32_t RunEnd(const uint8_t* row, uint32_t x, uint32_t width) {
  std::size_t b = 3 * std::size_t{x};
  const std::size_t end = 3 * std::size_t{width};
#if defined(__SSE2__)
  // The mask has bit i set where byte b + i equals byte b + i - 3, so the
  // lowest bit of its complement is the first byte that differs (and the
  // complement is not 0 there, as __builtin_ctz needs).
  if (end - b >= 16) {
    const std::size_t last = end - 16;
    do {
      const __m128i here =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b));
      const __m128i before =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b - 3));
      const auto differ = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(here, before)) ^ 0xFFFF);
      if (differ != 0) {
        return static_cast<uint32_t>((b + __builtin_ctz(differ)) / 3);
      }
      b += 16;
    } while (b <= last);
  }
#else
  // Two words are tested together. Words are loaded little-endian, so the
  // lowest byte that differs is the first in the row.
  while (end - b >= 16) {
    const uint64_t low = Load64(row + b) ^ Load64(row + b - 3);
    const uint64_t high = Load64(row + b + 8) ^ Load64(row + b + 5);
    if ((low | high) != 0) {
      const std::size_t at = low != 0 ? b + std::countr_zero(low) / 8
                                      : b + 8 + std::countr_zero(high) / 8;
      return static_cast<uint32_t>(at / 3);
    }
    b += 16;
  }
#endif
  if (end - b >= 8) {
    const uint64_t diff = Load64(row + b) ^ Load64(row + b - 3);
    if (diff != 0) {
      return static_cast<uint32_t>((b + std::countr_zero(diff) / 8) / 3);
    }
    b += 8;
  }
  while (b < end && row[b] == row[b - 3]) ++b;
  return static_cast<uint32_t>(b / 3);
}

// Keys, each with the position in a list at which it was added first: an
// open-addressing table with room for twice the most keys it holds, so that
// probes stay short. A key is a value's bits under kKeyMask; kNone is never
// one.
template <uint32_t kKeyMask>
class PositionTable {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr uint32_t kCapacity = 512;

  PositionTable() { Clear(); }

  // Empties the table.
  void Clear() {
    keys_.fill(kNone);
    positions_.fill(0);
  }

  // The position of the key of `value`, or kNone.
  uint32_t Find(uint32_t value) const {
    const uint32_t key = value & kKeyMask;
    // The table is never more than half full, so a free slot ends every
    // probe.
    for (uint32_t s = SlotOf(key);; s = (s + 1) & (kSlots - 1)) {
      if (keys_[s] == key) return positions_[s];
      if (keys_[s] == kNone) return kNone;
    }
  }

  // Adds the key of `value` at `position` unless it is there already; true
  // when added. At most kCapacity keys may be added.
  bool Insert(uint32_t value, uint32_t position) {
    const uint32_t key = value & kKeyMask;
    for (uint32_t s = SlotOf(key), probes = 0;;
         s = (s + 1) & (kSlots - 1), ++probes) {
      if (keys_[s] == key) return false;
      if (keys_[s] == kNone) {
        keys_[s] = key;
        positions_[s] = static_cast<uint16_t>(position);
        return true;
      }
      if (probes == kSlots) return false;
    }
  }

 private:
  static constexpr uint32_t kSlots = 2 * kCapacity;

  // Fibonacci hashing: the multiplication spreads the key bits over the
  // top bits of the product, which pick the slot.
  static uint32_t SlotOf(uint32_t key) {
    constexpr int kSlotBits = std::countr_zero(kSlots);
    return (key * 0x9E3779B1u) >> (32 - kSlotBits);
  }

  // kNone marks a free slot.
  std::array<uint32_t, kSlots> keys_;
  std::array<uint16_t, kSlots> positions_;
};

// 24-bit colors, a fourth byte ignored: kNone, whose fourth byte is set, is
// never a key.
using ColorPositions = PositionTable<kColorBytes>;

// The channel bits of 16- and 32-bit pixel words: at most 24 bits are set
// in them, so kNone is never a key.
using WordPositions = PositionTable<0xFFFFFFFFu>;

// The little-endian pixel word of `kBytes` (2 or 4) bytes at `p`.
template <unsigned kBytes>
inline uint32_t PixelWord(const uint8_t* p) {
  static_assert(kBytes == 2 || kBytes == 4);
  if constexpr (kBytes == 2) {
    return Load16(p);
  } else {
    return Load32(p);
  }
}

// Pixels of `kBytes`-byte words in 16 stored bytes.
template <unsigned kBytes>
inline constexpr uint32_t kWordsInSixteenBytes = 16 / kBytes;

// The low `kBytes` bytes of `word` in every word slot of a 64-bit number,
// as Load64 reads eight stored bytes of such words.
template <unsigned kBytes>
inline uint64_t RepeatedWord(uint32_t word) {
  if constexpr (kBytes == 2) {
    return (word & 0xFFFFu) * 0x0001000100010001u;
  } else {
    return uint64_t{word} * 0x0000000100000001u;
  }
}

// True when the 16 bytes at `p` are words that all equal the one that
// `repeated` (RepeatedWord) holds: a run is passed over that many pixels at
// a time.
inline bool SixteenBytesRepeat(const uint8_t* p, uint64_t repeated) {
  return ((Load64(p) ^ repeated) | (Load64(p + 8) ^ repeated)) == 0;
}

// What a 16- or 32-bit pixel word must hold for pixslim to convert it
// without losing a value, and which of its bits tell its color.
struct WordRule {
  BitCount bits = BitCount::ThirtyTwo;  // 16 or 32
  uint32_t channels = 0;                // the red, green and blue masks
  // Bits that must equal `value` in every pixel: the alpha mask's, all set
  // (opaque), and those outside every mask, as the first pixel has them.
  uint32_t fixed = 0;
  uint32_t value = 0;

  bool Convertible(uint32_t word) const { return (word & fixed) == value; }
};

}  // namespace pix::slim
