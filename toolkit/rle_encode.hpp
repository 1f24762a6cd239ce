// SPDX-License-Identifier: MIT
// Run-length codes written for 8- and 4-bit rows, by one greedy rule, so
// that a picture always gets the same bytes. From the current pixel:
// - a run of 2 or more equal pixels (up to 255) is one run code;
// - otherwise the stretch up to the next such run (or the row's end), at
//   most 255 pixels, is one absolute code (padded to 16 bits) when it holds
//   3 or more pixels; its 1 or 2 pixels are else run codes of one pixel
//   each (4 bits: one run code of 2 holding both).
// A run code of 4-bit pixels holds its pixel in both nibbles; a code of
// two different 4-bit pixels the first in the high nibble. The ends of
// rows and of the bitmap are the caller's: docs/format-notes.md, "Run-length
// codes written".
#pragma once

#include <cstddef>
#include <cstdint>

namespace pix {

// The most bytes one step of EncodeRunLengths writes: an absolute code of
// 255 8-bit pixels and its pad.
inline constexpr std::size_t kLongestEncodedStep = 2 + 255 + 1;

// Writes the codes of pixels `x` to `width` - 1 of `pixels` (one byte a
// pixel: an 8-bit index, or with `nibbles` a 4-bit one below 16) to `out`,
// a step at a time while at least kLongestEncodedStep of its `room` bytes
// are left; moves `x` past the pixels written and returns the bytes
// written. Called again with the same `x` it goes on where it stopped: a
// step depends on the pixels from `x` on alone.
std::size_t EncodeRunLengths(const uint8_t* pixels, uint32_t width,
                             bool nibbles, uint32_t& x, uint8_t* out,
                             std::size_t room);

// Writes the `width` 4-bit pixels of the packed row `row` (leftmost in the
// high nibble) to `pixels`, one byte each.
void UnpackNibbles(const uint8_t* row, uint32_t width, uint8_t* pixels);

}  // namespace pix
