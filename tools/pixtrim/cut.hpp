// The cut of one packed row: the pixels from a column on, packed again from
// the first byte.
#pragma once

#include <cstdint>

#include "destination.hpp"
#include "frame.hpp"
#include "ranges.hpp"
#include "source.hpp"

namespace pix {

// Writes the `destLineBytes` packed bytes of a row of bit count `bits` (1,
// 4, 8 or 24) whose pixel 0 is pixel `X_Start` of the source row `srcRow`
// (its `srcLineBytes` packed bytes). The bytes are exactly those that
// unpacking the source row at cell 0 of a zeroed cell line and packing from
// cell X_Start give: in a 1- or 4-bit row the bits beyond the cut's last
// pixel come from the source pixels after it, then from the trailing bits of
// the source row's last byte, then are zero. The cut must end inside the
// source row. The bytes after destLineBytes are left alone; other bit counts
// touch nothing.
void CutRow(const uint8_t* srcRow, uint32_t srcLineBytes, uint16_t bits,
            uint32_t X_Start, uint8_t* destRow, uint32_t destLineBytes);

// Writes the rows of the cut-out of the fitted range `r` from the checked
// source `src` to `dst` in stored order, bottom row first: each one the
// CutRow of its source row followed by zero pad bytes. Only the kept source
// rows are read; where they are the destination rows byte for byte (the
// whole width, no pad bytes) they are copied as one stretch of the file.
// `dst` must have room for one destination row. Err::TooShort when the
// source fails, Err::CantWrite when the destination does.
Err WriteCut(Source& src, const CropRange& r, Destination& dst);

}  // namespace pix
