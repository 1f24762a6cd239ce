// SPDX-License-Identifier: MIT
// The long options of the writing tools that shape their destination:
// --rle (pixtrim, pixweld, pixslim), --bits=N and --opaque (pixweld,
// pixslim).
#pragma once

#include <cstdint>

#include "arguments.hpp"
#include "bmp.hpp"
#include "errors.hpp"

namespace pix {

// What the options ask of a destination.
struct OutputOptions {
  // --rle: a 4- or 8-bit destination run-length encoded where that makes
  // it smaller.
  bool runLengths = false;
  // --bits=N: the fewest bits per pixel of a paletted or 24-bit
  // destination (0: no floor).
  uint16_t leastBits = 0;
  // --opaque: every alpha counts as 255.
  bool opaque = false;
};

// The options a tool takes.
enum OutputOption : unsigned {
  kRunLengthsOption = 1,
  kBitsOption = 2,
  kOpaqueOption = 4,
};

// Applies the long option `arg` to `options` where it is one of
// `accepted` (OutputOption bits): true, with `err` Err::Ok, or
// Err::InvalidOption for a value that it does not take (--rle and
// --opaque take none, --bits one of 1, 4, 8, 24). False for any other
// long option, `err` untouched.
bool TakeOutputOption(const Argument& arg, unsigned accepted,
                      OutputOptions& options, Err& err);

// `bits` (that of a paletted or 24-bit destination, as its colors need it)
// raised to the floor `leastBits` (0, 1, 4, 8 or 24).
BitCount RaisedBits(BitCount bits, uint16_t leastBits);

}  // namespace pix
