// SPDX-License-Identifier: MIT
// The colors of 16- and 32-bit pixels: each channel's bits, as its mask
// gives them, scaled to 8 bits.
#pragma once

#include <cstdint>

#include "bmp.hpp"

namespace pix {

class MaskedColors {
 public:
  // For pixels whose channels `masks` gives (each mask one run of at most 8
  // bits, or zero).
  explicit MaskedColors(const ChannelMasks& masks);

  // The color of the pixel word `word` as a color value: blue in bits 0-7,
  // green 8-15, red 16-23, alpha 24-31. A channel of n bits with value v
  // becomes the nearest 8-bit value, (v * 255 + (2^n - 1) / 2) / (2^n - 1);
  // a zero mask gives 0, and a missing alpha mask gives 255 (opaque).
  uint32_t ColorOf(uint32_t word) const {
    return Scale(blue_, word) | Scale(green_, word) << 8 |
           Scale(red_, word) << 16 | Scale(alpha_, word) << 24;
  }

 private:
  struct Channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    // The scaled value is (v * 255 + add) * multiplier >> 32: a multiply
    // by the rounded-up reciprocal of 2^n - 1 in place of the division,
    // exact for every numerator below 2^16 (so for every v of up to 8
    // bits). A zero mask has both zero.
    uint32_t add = 0;
    uint64_t multiplier = 0;
    uint32_t constant = 0;  // the value when the mask is zero
  };

  static Channel Make(uint32_t mask, uint32_t whenMissing);

  static uint32_t Scale(const Channel& c, uint32_t word) {
    const uint64_t v = (word & c.mask) >> c.shift;
    return static_cast<uint32_t>(((v * 255 + c.add) * c.multiplier) >> 32) |
           c.constant;
  }

  Channel red_, green_, blue_, alpha_;
};

}  // namespace pix
