// SPDX-License-Identifier: MIT
// The cut-out's rows: one packed row cut from a column on, and the kept
// rows of a source written to the destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "destination.hpp"
#include "errors.hpp"
#include "ranges.hpp"
#include "row_reader.hpp"

namespace pix {

// Writes the `destLineBytes` packed bytes of the cut of one row of bit count
// `bits` that starts at pixel `firstPixel` of the source
// row `srcRow` (its `srcLineBytes` packed bytes): pixel i of the cut is
// source pixel firstPixel + i. In a 1-, 2- or 4-bit row the bits of the cut's
// last byte beyond its last pixel are the bits that follow that pixel in
// the source row (its next pixels, then the trailing bits of its last
// byte), and zero where the source row has ended. The cut's last pixel must
// lie in the source row. The bytes after destLineBytes are left alone.
void CutRow(const uint8_t* srcRow, uint32_t srcLineBytes, BitCount bits,
            uint32_t firstPixel, uint8_t* destRow, uint32_t destLineBytes);

// Writes the stored rows of the cut-out `range` (inside the image, first
// column and row not after the last ones) of the rows `src` of a checked
// source to
// `dst`, bottom row first: each one the CutRow of its source row from
// range.firstColumn on, LineBytes(range.width(), bits) bytes, then zero pad
// bytes up to a multiple of four. Only the kept source rows are read, and
// of each only the bytes the cut takes; where the kept rows are the
// destination's rows byte for byte (the whole width, no pad bytes) they are
// copied as one stretch of the file. `dst` must have room for one
// destination row. Err::SourceChanged when the source delivers less than
// it held, Err::CantWrite when the destination fails.
Err WriteCut(RowReader& src, const CropRange& range, Destination& dst);

// The most cut-outs WriteBandCuts writes at once.
inline constexpr std::size_t kMaxBandCuts = 8;

// Writes the cut-outs `ranges` (1 to kMaxBandCuts, each as WriteCut takes
// it), which share their rows and lie left to right, each to its
// destination in `dsts`: the same bytes as WriteCut writes for each, but
// every source row is read once for all of them, as far as they reach.
// Each destination must have room for one of its rows. Err::SourceChanged
// when the source delivers less than it held, Err::CantWrite when a
// destination fails (`failed` is then its index).
Err WriteBandCuts(RowReader& src, std::span<const CropRange> ranges,
                  std::span<Destination* const> dsts, std::size_t& failed);

}  // namespace pix
