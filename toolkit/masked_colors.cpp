// SPDX-License-Identifier: MIT
#include "masked_colors.hpp"

#include <bit>

namespace pix {

MaskedColors::MaskedColors(const ChannelMasks& masks)
    : red_(Make(masks.red, 0)),
      green_(Make(masks.green, 0)),
      blue_(Make(masks.blue, 0)),
      alpha_(Make(masks.alpha, 255)) {}

MaskedColors::Channel MaskedColors::Make(uint32_t mask, uint32_t whenMissing) {
  Channel c;
  if (mask == 0) {
    c.constant = whenMissing;
    return c;
  }
  c.mask = mask;
  c.shift = static_cast<unsigned>(std::countr_zero(mask));
  const uint64_t top = (uint64_t{1} << std::popcount(mask)) - 1;
  c.add = static_cast<uint32_t>(top / 2);
  // ceil(2^32 / top): with numerators below 2^16 and top below 2^8 the
  // rounding error of the product stays below one part in 2^32 / 2^24.
  c.multiplier = ((uint64_t{1} << 32) + top - 1) / top;
  return c;
}

}  // namespace pix
