// SPDX-License-Identifier: MIT
// The fourth bytes of 32-bit pixels without bit fields: the byte after
// blue, green and red, which the fixed masks leave out. Some writers keep
// an alpha there, others leave 0 or 255 in every pixel.
#pragma once

#include <cstdint>

#include "errors.hpp"
#include "row_reader.hpp"

namespace pix {

// True when fourth bytes that are all `value` hold nothing: all 0 or all
// 255, the values of writers that put no alpha there.
inline bool EmptyFourthByte(uint32_t value) {
  return value == 0 || value == 0xFF;
}

// Reads the rows of `rows` (a checked 32-bit source without bit fields)
// from the bottom row up and sets `held` to whether its fourth bytes hold
// something: they differ between two pixels, or all are one value other
// than 0 and 255. A source without pixels holds nothing. The reader's
// error (Err::SourceChanged) when a row cannot be read; the reader is left
// anywhere. Allocates nothing.
Err ReadFourthBytes(RowReader& rows, bool& held);

}  // namespace pix
