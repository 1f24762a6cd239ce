// SPDX-License-Identifier: MIT
#include "cut.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "bytes.hpp"

namespace pix {

namespace {

// Where a destination row comes from in its source row, and its bytes.
struct RowCut {
  uint32_t from = 0;        // the source byte that holds the first pixel
  uint32_t firstPixel = 0;  // that pixel among the pixels of its byte
  uint32_t lineBytes = 0;   // packed bytes of a destination row
  uint32_t pad = 0;         // zero bytes after them
};

// The RowCut of `range` in rows of `g`.
RowCut CutOf(const SourceGeometry& g, const CropRange& range) {
  const BitCount bits = g.bits();
  const uint64_t startBit = uint64_t{range.firstColumn} * BitsOf(bits);
  RowCut cut;
  cut.from = static_cast<uint32_t>(startBit / 8);
  cut.firstPixel = static_cast<uint32_t>(startBit % 8) / BitsOf(bits);
  cut.lineBytes = LineBytes(range.width(), bits);
  cut.pad = LinePad(cut.lineBytes);
  return cut;
}

// The source bytes from cut.from on that a row of `cut` takes: its packed
// bytes, and for a cut that starts inside a byte the one after them where
// the row has it (CutRow joins each byte with the next).
uint32_t TakenBytes(const SourceGeometry& g, const RowCut& cut) {
  return cut.firstPixel == 0
             ? cut.lineBytes
             : std::min(cut.lineBytes + 1, g.lineBytes() - cut.from);
}

// Writes the next `rows` rows of a cut that starts on a byte boundary: a
// destination row is the `cut.lineBytes` source bytes from `cut.from` on,
// read straight into the destination's buffer, then its zero pad. The rows
// that fit in the buffer are read together.
Err WriteAlignedRows(RowReader& src, const RowCut& cut, uint32_t rows,
                     Destination& dst) {
  const uint32_t stride = cut.lineBytes + cut.pad;
  for (uint32_t done = 0; done < rows;) {
    const uint32_t fit = static_cast<uint32_t>(std::min<std::size_t>(
        dst.roomLeft() / std::max(stride, 1u), RowReader::kMostRowsAtOnce));
    const uint32_t take = std::min(rows - done, std::max(fit, 1u));
    uint8_t* out = dst.Room(std::size_t{take} * stride);
    if (out == nullptr) return Err::CantWrite;
    if (const Err err =
            src.ReadRowParts(cut.from, cut.lineBytes, take, out, stride);
        err != Err::Ok) {
      return err;
    }
    for (uint32_t i = 0; i < take; ++i) {
      std::memset(out + std::size_t{i} * stride + cut.lineBytes, 0, cut.pad);
    }
    done += take;
  }
  return Err::Ok;
}

// Writes the next `rows` rows of a 1-, 2- or 4-bit cut that starts inside a
// byte: each destination byte joins two source bytes, so a row's CutRow
// takes the source bytes from `cut.from` on and the one after the last
// (where the row has it), then its zero pad follows.
Err WriteShiftedRows(RowReader& src, const RowCut& cut, uint32_t rows,
                     Destination& dst) {
  const BitCount bits = src.geometry().bits();
  const uint32_t stride = cut.lineBytes + cut.pad;
  const uint32_t n =
      std::min(cut.lineBytes + 1, src.geometry().lineBytes() - cut.from);
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t* part = nullptr;
    if (const Err err = src.NextRowPart(cut.from, n, part); err != Err::Ok) {
      return err;
    }
    uint8_t* out = dst.Room(stride);
    if (out == nullptr) return Err::CantWrite;
    CutRow(part, n, bits, cut.firstPixel, out, cut.lineBytes);
    std::memset(out + cut.lineBytes, 0, cut.pad);
  }
  return Err::Ok;
}

}  // namespace

void CutRow(const uint8_t* srcRow, uint32_t srcLineBytes, BitCount bits,
            uint32_t firstPixel, uint8_t* destRow, uint32_t destLineBytes) {
  switch (bits) {
    case BitCount::Eight:
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      // Whole-byte pixels: the cut is the source's bytes from that pixel on.
      std::memcpy(destRow,
                  srcRow + std::size_t{firstPixel} * (BitsOf(bits) / 8u),
                  destLineBytes);
      return;
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
      break;
  }
  // A 1-, 2- or 4-bit row is one bit stream, leftmost pixel in the most
  // significant bit, so the cut is the stream shifted left by firstPixel *
  // bits bits, with zeros after the source's last byte: each destination
  // byte joins the low bits of one source byte with the high bits of the
  // next.
  const uint64_t shift = uint64_t{firstPixel} * BitsOf(bits);
  const uint8_t* from = srcRow + shift / 8;
  const unsigned up = static_cast<unsigned>(shift % 8);
  if (up == 0) {
    std::memcpy(destRow, from, destLineBytes);
    return;
  }
  // Source bytes from `from` on; the cut's last pixel lies in one of them,
  // so at most the last destination byte lacks a following source byte.
  const std::size_t left = srcLineBytes - shift / 8;
  const std::size_t joined = std::min<std::size_t>(destLineBytes, left - 1);
  std::size_t j = 0;
  // Eight bytes at a time: read most significant byte first, the shift of
  // a 64-bit word is the shift of those eight bytes of the stream.
  for (; j + 8 <= joined; j += 8) {
    Store64BigEndian(destRow + j,
                     Load64BigEndian(from + j) << up | from[j + 8] >> (8 - up));
  }
  for (; j < joined; ++j) {
    destRow[j] = static_cast<uint8_t>(from[j] << up | from[j + 1] >> (8 - up));
  }
  // Past the source row the stream is zero.
  for (; j < destLineBytes; ++j) {
    destRow[j] = static_cast<uint8_t>(from[j] << up);
  }
}

Err WriteCut(RowReader& src, const CropRange& range, Destination& dst) {
  const SourceGeometry& g = src.geometry();
  const uint32_t rows = range.height();
  // Rows are stored bottom row first, so the kept picture rows firstRow to
  // lastRow are the stored rows from height - 1 - lastRow on; the rows
  // around them are never read.
  src.SeekRow(uint64_t{g.height()} - 1 - range.lastRow, rows);
  // The whole width without pad bytes: a row's cut is the row itself,
  // trailing bits included, and the kept rows lie back to back.
  if (range.firstColumn == 0 && range.width() == g.width() &&
      g.stride() == g.lineBytes()) {
    return dst.CopyRows(src, rows);
  }
  // Only the source bytes the cut takes are read: from the byte that holds
  // its first pixel on.
  const RowCut cut = CutOf(g, range);
  return cut.firstPixel == 0 ? WriteAlignedRows(src, cut, rows, dst)
                             : WriteShiftedRows(src, cut, rows, dst);
}

Err WriteBandCuts(RowReader& src, std::span<const CropRange> ranges,
                  std::span<Destination* const> dsts, std::size_t& failed) {
  const SourceGeometry& g = src.geometry();
  const BitCount bits = g.bits();
  const std::size_t count = std::min(ranges.size(), kMaxBandCuts);
  std::array<RowCut, kMaxBandCuts> cuts{};
  // The stretch of every source row that the cuts take, from the first
  // one's first byte to the furthest byte any of them takes.
  uint32_t spanEnd = 0;
  for (std::size_t k = 0; k < count; ++k) {
    cuts[k] = CutOf(g, ranges[k]);
    spanEnd = std::max(spanEnd, cuts[k].from + TakenBytes(g, cuts[k]));
  }
  const uint32_t spanFrom = cuts[0].from;
  const uint32_t rows = ranges[0].height();
  src.SeekRow(uint64_t{g.height()} - 1 - ranges[0].lastRow, rows);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* part = nullptr;
    // Each row is copied on at once: read, not mapped.
    if (const Err err = src.NextRowPartRead(spanFrom, spanEnd - spanFrom, part);
        err != Err::Ok) {
      return err;
    }
    for (std::size_t k = 0; k < count; ++k) {
      const RowCut& cut = cuts[k];
      uint8_t* out = dsts[k]->Room(cut.lineBytes + cut.pad);
      if (out == nullptr) {
        failed = k;
        return Err::CantWrite;
      }
      const uint8_t* from = part + (cut.from - spanFrom);
      if (cut.firstPixel == 0) {
        std::memcpy(out, from, cut.lineBytes);
      } else {
        CutRow(from, TakenBytes(g, cut), bits, cut.firstPixel, out,
               cut.lineBytes);
      }
      std::memset(out + cut.lineBytes, 0, cut.pad);
    }
  }
  return Err::Ok;
}

}  // namespace pix
