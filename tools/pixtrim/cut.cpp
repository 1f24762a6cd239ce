#include "cut.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "bytes.hpp"

namespace pix {

void CutRow(const uint8_t* srcRow, uint32_t srcLineBytes, uint16_t bits,
            uint32_t X_Start, uint8_t* destRow, uint32_t destLineBytes) {
  switch (bits) {
    case 8:
    case 24:
      // Whole-byte pixels: the cells from X_Start pack back into the
      // source's bytes from that pixel on.
      std::memcpy(destRow, srcRow + std::size_t{X_Start} * (bits / 8),
                  destLineBytes);
      return;
    case 1:
    case 4:
      break;
    default:
      return;
  }
  // A 1- or 4-bit row is one bit stream, leftmost pixel in the most
  // significant bit, and the cells hold its bits unchanged (with zeros past
  // the source's last byte, where no unpack ever writes). Packing from cell
  // X_Start is therefore the stream shifted left by X_Start * bits bits:
  // each destination byte joins the low bits of one source byte with the
  // high bits of the next.
  const uint64_t shift = uint64_t{X_Start} * bits;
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
  // Past the source row the cells are zero.
  for (; j < destLineBytes; ++j) {
    destRow[j] = static_cast<uint8_t>(from[j] << up);
  }
}

Err WriteCut(Source& src, const CropRange& r, Destination& dst) {
  const uint16_t bits = src.bits();
  const uint32_t width = r.X_End - r.X_Start + 1;
  const uint32_t height = r.Y_End - r.Y_Start + 1;
  const uint32_t srcLine = src.lineBytes();
  const uint32_t destLine = LineBytes(width, bits);
  const uint32_t destStride = destLine + LinePad(destLine);
  // Rows are stored bottom row first, so the kept picture rows Y_Start to
  // Y_End are the stored rows from height - 1 - Y_End on; the rows around
  // them are never read.
  src.SeekRow(uint64_t{src.height()} - 1 - r.Y_End, height);
  // The whole width without pad bytes: a row's cut is the row itself,
  // trailing bits included, and the kept rows lie back to back.
  if (r.X_Start == 0 && width == src.width() && src.stride() == srcLine) {
    return dst.CopyRows(src, height);
  }
  // Only the source bytes the cut takes are read: from the byte that holds
  // pixel X_Start on. A cut that starts on a byte boundary is those bytes
  // themselves; else each destination byte joins two source bytes, which
  // CutRow then gets as a row that starts at that byte.
  const uint64_t startBit = uint64_t{r.X_Start} * bits;
  const auto from = static_cast<uint32_t>(startBit / 8);
  const unsigned up = static_cast<unsigned>(startBit % 8);
  const uint32_t pad = destStride - destLine;
  for (uint32_t i = 0; i < height; ++i) {
    uint8_t* out = nullptr;
    if (up == 0) {
      out = dst.Room(destStride);
      if (out == nullptr) return Err::CantWrite;
      if (src.ReadRowPart(from, destLine, out) != Err::Ok) return Err::TooShort;
    } else {
      const uint32_t n = std::min(destLine + 1, srcLine - from);
      const uint8_t* part = nullptr;
      if (src.NextRowPart(from, n, part) != Err::Ok) return Err::TooShort;
      out = dst.Room(destStride);
      if (out == nullptr) return Err::CantWrite;
      CutRow(part, n, bits, up / bits, out, destLine);
    }
    std::memset(out + destLine, 0, pad);
  }
  return Err::Ok;
}

}  // namespace pix
