// SPDX-License-Identifier: MIT
#include "rle_encode.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bytes.hpp"

namespace pix {

namespace {

constexpr uint32_t kLongestCount = 255;
constexpr uint64_t kEveryByte = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

// The number of the lowest byte of the little-endian word `word` that
// differs from zero (`word` not 0): where the first of its bytes stood.
unsigned FirstSetByte(uint64_t word) {
  return static_cast<unsigned>(std::countr_zero(word)) / 8;
}

// Pixels from `x` on (x below `width`) equal to pixel x, at most 255.
uint32_t RunFrom(const uint8_t* p, uint32_t x, uint32_t width) {
  const uint32_t limit = std::min(width - x, kLongestCount);
  const uint64_t same = p[x] * kEveryByte;
  uint32_t n = 1;
  // Eight pixels at a time: the word's bytes that differ from the pixel
  // are its nonzero bytes once xored with it.
  for (; n + 8 <= limit; n += 8) {
    const uint64_t differ = Load64(p + x + n) ^ same;
    if (differ != 0) return n + FirstSetByte(differ);
  }
  while (n < limit && p[x + n] == p[x]) ++n;
  return n;
}

// The end of the stretch that starts at `x` (pixel x differs from the one
// after it): the first pixel after x that starts a run of two, or the
// row's end, but at most 255 pixels from x.
uint32_t StretchEnd(const uint8_t* p, uint32_t x, uint32_t width) {
  const uint32_t limit = x + std::min(width - x, kLongestCount);
  uint32_t j = x + 1;
  // Eight pixel pairs at a time: pixel j + k equals pixel j + k + 1 where
  // byte k of the xor of the two words is zero. The lowest zero byte is
  // the lowest byte that (b - 1) & ~b marks in its high bit: a borrow runs
  // only up from a zero byte, so no mark below the first zero is false.
  for (; j + 9 <= width && j + 8 <= limit; j += 8) {
    const uint64_t pairs = Load64(p + j) ^ Load64(p + j + 1);
    const uint64_t zero = (pairs - kEveryByte) & ~pairs & kHighBits;
    if (zero != 0) return j + FirstSetByte(zero);
  }
  for (; j < limit; ++j) {
    if (j + 1 < width && p[j] == p[j + 1]) return j;
  }
  return limit;
}

// Both nibbles of a code byte hold the 4-bit pixel `v`.
uint8_t Doubled(uint8_t v) { return static_cast<uint8_t>(v << 4 | v); }

// Writes the absolute code of the `n` (3 to 255) pixels at `p` to `out`;
// returns its bytes, the pad included.
std::size_t Absolute(const uint8_t* p, uint32_t n, bool nibbles, uint8_t* out) {
  out[0] = 0;
  out[1] = static_cast<uint8_t>(n);
  std::size_t bytes = n;
  if (!nibbles) {
    std::memcpy(out + 2, p, n);
  } else {
    bytes = (n + 1) / 2;
    for (uint32_t k = 0; k + 1 < n; k += 2) {
      out[2 + k / 2] = static_cast<uint8_t>(p[k] << 4 | p[k + 1]);
    }
    if (n % 2 == 1) out[2 + n / 2] = static_cast<uint8_t>(p[n - 1] << 4);
  }
  if (bytes % 2 == 1) out[2 + bytes++] = 0;
  return 2 + bytes;
}

}  // namespace

std::size_t EncodeRunLengths(const uint8_t* pixels, uint32_t width,
                             bool nibbles, uint32_t& x, uint8_t* out,
                             std::size_t room) {
  std::size_t n = 0;
  auto run = [&](uint32_t count, uint8_t v) {
    out[n++] = static_cast<uint8_t>(count);
    out[n++] = nibbles ? Doubled(v) : v;
  };
  while (x < width && room - n >= kLongestEncodedStep) {
    const uint32_t same = RunFrom(pixels, x, width);
    if (same >= 2) {
      run(same, pixels[x]);
      x += same;
      continue;
    }
    const uint32_t stretch = StretchEnd(pixels, x, width) - x;
    if (stretch >= 3) {
      n += Absolute(pixels + x, stretch, nibbles, out + n);
    } else if (stretch == 2 && nibbles) {
      out[n++] = 2;
      out[n++] = static_cast<uint8_t>(pixels[x] << 4 | pixels[x + 1]);
    } else {
      for (uint32_t k = 0; k < stretch; ++k) run(1, pixels[x + k]);
    }
    x += stretch;
  }
  return n;
}

void UnpackNibbles(const uint8_t* row, uint32_t width, uint8_t* pixels) {
  for (uint32_t i = 0; i + 1 < width; i += 2) {
    pixels[i] = row[i / 2] >> 4;
    pixels[i + 1] = row[i / 2] & 15u;
  }
  if (width % 2 == 1) pixels[width - 1] = row[width / 2] >> 4;
}

}  // namespace pix
