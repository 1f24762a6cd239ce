// SPDX-License-Identifier: MIT
// The row geometry of a checked source: what the acceptance stage found,
// and what the row reader and the tools work from.
#pragma once

#include <cstdint>

#include "bmp.hpp"

namespace pix {

// How a stored row holds its pixels: palette indices of 1, 4 or 8 bits
// (the leftmost pixel in the most significant bits of a byte), blue, green
// and red bytes, or little-endian 16- or 32-bit words whose channels the
// format's masks give.
enum class PixelLayout { Indexed, BlueGreenRed, MaskedWords };

// The layout of rows of `bits`.
inline PixelLayout LayoutOf(BitCount bits) {
  switch (bits) {
    case BitCount::One:
    case BitCount::Four:
    case BitCount::Eight:
      return PixelLayout::Indexed;
    case BitCount::TwentyFour:
      return PixelLayout::BlueGreenRed;
    case BitCount::Sixteen:
    case BitCount::ThirtyTwo:
      return PixelLayout::MaskedWords;
  }
  return PixelLayout::Indexed;
}

// How the file holds the rows: as they are, or run-length encoded (8- or
// 4-bit pixels), which the row reader decodes.
enum class RowEncoding { None, RunLength8, RunLength4 };

// The geometry of a source that passed the acceptance rules: the sizes fit
// the format's 32-bit fields, the masks are usable, and the file holds
// every row but the last stored row's pad. Only the acceptance stage
// (SourcePipeline, source.cpp) makes one; it keeps the essentials, and
// every other value is worked out from them.
class SourceGeometry {
 public:
  uint32_t width() const { return width_; }
  // Rows of the picture, whichever way they are stored.
  uint32_t height() const { return height_; }
  BitCount bits() const { return format_.bits; }
  // Bit count, bit fields and masks.
  const PixelFormat& format() const { return format_; }
  // True when the rows are stored top row first.
  bool topDown() const { return topDown_; }
  RowEncoding encoding() const { return encoding_; }
  // File offset of the first stored row, or of the encoded data.
  uint64_t rowsOffset() const { return rowsOffset_; }

  PixelLayout layout() const { return LayoutOf(bits()); }
  // Palette entries: ColorCount(bits).
  uint16_t colors() const { return ColorCount(bits()); }
  // Pixel bytes of a row.
  uint32_t lineBytes() const { return LineBytes(width_, bits()); }
  // Bytes of a stored row, pad included.
  uint32_t stride() const { return lineBytes() + LinePad(lineBytes()); }

 private:
  friend struct SourcePipeline;

  SourceGeometry(uint32_t width, uint32_t height, const PixelFormat& format,
                 bool topDown, RowEncoding encoding, uint64_t rowsOffset)
      : width_(width),
        height_(height),
        format_(format),
        topDown_(topDown),
        encoding_(encoding),
        rowsOffset_(rowsOffset) {}

  uint32_t width_;
  uint32_t height_;
  PixelFormat format_;
  bool topDown_;
  RowEncoding encoding_;
  uint64_t rowsOffset_;
};

}  // namespace pix
