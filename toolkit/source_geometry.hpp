// SPDX-License-Identifier: MIT
// The row geometry of a checked source: what the acceptance stage found,
// and what the row reader and the tools work from.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>

#include "bmp.hpp"

namespace pix {

// How a stored row holds its pixels: palette indices of 1, 2, 4 or 8 bits
// (the leftmost pixel in the most significant bits of a byte), blue, green
// and red bytes, little-endian 16- or 32-bit words whose channels the
// format's masks give (each at most 8 bits wide), or wide words: 64-bit
// pixels, and 16- or 32-bit words with a channel wider than 8 bits, which
// the tools carry byte for byte and never convert.
enum class PixelLayout { Indexed, BlueGreenRed, MaskedWords, WideWords };

// The layout of rows of `bits`, for 16 and 32 bits that of channels of at
// most 8 bits.
inline PixelLayout LayoutOf(BitCount bits) {
  switch (bits) {
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
    case BitCount::Eight:
      return PixelLayout::Indexed;
    case BitCount::TwentyFour:
      return PixelLayout::BlueGreenRed;
    case BitCount::Sixteen:
    case BitCount::ThirtyTwo:
      return PixelLayout::MaskedWords;
    case BitCount::SixtyFour:
      return PixelLayout::WideWords;
  }
  return PixelLayout::Indexed;
}

// True when a mask of `format` holds more than 8 bits: a channel that no
// 8-bit color value holds without losing bits.
inline bool HasWideChannel(const PixelFormat& format) {
  const ChannelMasks& m = format.masks;
  for (const uint32_t mask : {m.red, m.green, m.blue, m.alpha}) {
    if (std::popcount(mask) > 8) return true;
  }
  return false;
}

// The layout of rows of `format`: LayoutOf its bit count, but WideWords for
// words with a wide channel.
inline PixelLayout LayoutOf(const PixelFormat& format) {
  const PixelLayout layout = LayoutOf(format.bits);
  if (layout == PixelLayout::MaskedWords && HasWideChannel(format)) {
    return PixelLayout::WideWords;
  }
  return layout;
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

  PixelLayout layout() const { return LayoutOf(format_); }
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
