// SPDX-License-Identifier: MIT
#include "bmp.hpp"

namespace pix {

// Converts bitmap headers between bytes and structs, works out row, palette and file sizes, and
// builds the headers of new images. The functions keep no state and work from their arguments
// alone. MakeFreshHeader and MakeCopiedHeader take their sizes from LineBytes, LinePad and
// ColorCount, which compute in narrow types and report no overflow. A caller therefore needs the
// answers of CheckedBitCount and CheckedFileBytes before it builds headers from dimensions it does
// not control.
BITMAPFILEHEADER DecodeFileHeader(const FileHeaderBytes& b) {
  BITMAPFILEHEADER h;
  h.bfType = Load16(&b[0]);
  h.bfSize = Load32(&b[2]);
  h.bfReserved1 = Load16(&b[6]);
  h.bfReserved2 = Load16(&b[8]);
  h.bfOffBits = Load32(&b[10]);
  return h;
}

// The offsets mirror DecodeFileHeader. bfSize starts at byte 2, where a struct would usually have
// padding, so the struct cannot simply be copied as 14 bytes.
FileHeaderBytes EncodeFileHeader(const BITMAPFILEHEADER& h) {
  FileHeaderBytes b{};
  Store16(&b[0], h.bfType);
  Store32(&b[2], h.bfSize);
  Store16(&b[6], h.bfReserved1);
  Store16(&b[8], h.bfReserved2);
  Store32(&b[10], h.bfOffBits);
  return b;
}

BITMAPINFOHEADER DecodeInfoHeader(const InfoHeaderBytes& b) {
  BITMAPINFOHEADER h;
  h.biSize = Load32(&b[0]);
  // The cast keeps the bit pattern, so 0xFFFFFFFF becomes -1; a negative height is how the format
  // marks rows stored top down.
  h.biWidth = static_cast<int32_t>(Load32(&b[4]));
  h.biHeight = static_cast<int32_t>(Load32(&b[8]));
  h.biPlanes = Load16(&b[12]);
  h.biBitCount = Load16(&b[14]);
  h.biCompression = Load32(&b[16]);
  h.biSizeImage = Load32(&b[20]);
  h.biXPelsPerMeter = static_cast<int32_t>(Load32(&b[24]));
  h.biYPelsPerMeter = static_cast<int32_t>(Load32(&b[28]));
  h.biClrUsed = Load32(&b[32]);
  h.biClrImportant = Load32(&b[36]);
  return h;
}

InfoHeaderBytes EncodeInfoHeader(const BITMAPINFOHEADER& h) {
  InfoHeaderBytes b{};
  Store32(&b[0], h.biSize);
  Store32(&b[4], static_cast<uint32_t>(h.biWidth));
  Store32(&b[8], static_cast<uint32_t>(h.biHeight));
  Store16(&b[12], h.biPlanes);
  Store16(&b[14], h.biBitCount);
  Store32(&b[16], h.biCompression);
  Store32(&b[20], h.biSizeImage);
  Store32(&b[24], static_cast<uint32_t>(h.biXPelsPerMeter));
  Store32(&b[28], static_cast<uint32_t>(h.biYPelsPerMeter));
  Store32(&b[32], h.biClrUsed);
  Store32(&b[36], h.biClrImportant);
  return b;
}

BITMAPINFOHEADER DecodeSizedInfoHeader(const InfoHeaderBytes& b) {
  BITMAPINFOHEADER ih = DecodeInfoHeader(b);
  if (ih.biSize == kCoreHeaderBytes) {
    // The 40-byte decode above read pairs of these 16-bit fields as single numbers, so a fresh
    // struct is filled instead. Width and height are unsigned here: 0xFFFF is 65535, not -1.
    BITMAPINFOHEADER core;
    core.biSize = kCoreHeaderBytes;
    core.biWidth = Load16(&b[4]);
    core.biHeight = Load16(&b[6]);
    core.biPlanes = Load16(&b[8]);
    core.biBitCount = Load16(&b[10]);
    return core;
  }
  if (ih.biSize >= kInfoHeaderBytes) return ih;
  const uint32_t held = ih.biSize;
  // Bytes past the header's end belong to whatever follows it, so a field survives only if it ends
  // within the header. With a biSize of 18, biBitCount (bytes 14 and 15) stays, while
  // biCompression (16 to 19) becomes 0.
  auto keep = [held](auto& field, uint32_t offset) {
    if (offset + sizeof field > held) field = 0;
  };
  keep(ih.biWidth, 4);
  keep(ih.biHeight, 8);
  keep(ih.biPlanes, 12);
  keep(ih.biBitCount, 14);
  keep(ih.biCompression, 16);
  keep(ih.biSizeImage, 20);
  keep(ih.biXPelsPerMeter, 24);
  keep(ih.biYPelsPerMeter, 28);
  keep(ih.biClrUsed, 32);
  keep(ih.biClrImportant, 36);
  return ih;
}

std::optional<BitCount> CheckedBitCount(uint16_t bits) {
  // Any 16-bit value is a value of the enumeration; the switch keeps those
  // it names.
  const auto count = static_cast<BitCount>(bits);
  switch (count) {
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
    case BitCount::Eight:
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      return count;
  }
  // Reached for counts such as 0, 3 or 5.
  return std::nullopt;
}

unsigned PixelsPerByte(BitCount bits) {
  switch (bits) {
    case BitCount::One:
      return 8;
    case BitCount::Two:
      return 4;
    case BitCount::Four:
      return 2;
    case BitCount::Eight:
      return 1;
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      return 0;
  }
  return 0;
}

uint16_t ColorCount(BitCount bits) {
  switch (bits) {
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
    case BitCount::Eight:
      return static_cast<uint16_t>(1u << BitsOf(bits));
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      return 0;
  }
  return 0;
}

uint16_t ColorCountOfField(uint16_t bits) {
  // 1 << 16 no longer fits the result, and a shift by 32 or more would be undefined.
  if (bits >= 16) return 0;
  return static_cast<uint16_t>(1u << bits);
}

uint32_t LineBytes(uint32_t width, BitCount bits) {
  switch (bits) {
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
    case BitCount::Eight: {
      const uint32_t perByte = PixelsPerByte(bits);
      // Rounds up without a sum that could wrap: 10 pixels of 1 bit give 9 / 8 + 1 = 2 bytes.
      return (width - 1) / perByte + 1;
    }
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      // Fits 32 bits up to kMaxWidth: 2^24 pixels of 8 bytes make 2^27.
      return width * (BitsOf(bits) / 8u);
  }
  return 0;
}

uint32_t LinePad(uint32_t lineBytes) {
  const uint32_t r = lineBytes % 4;
  // 5 bytes need 3 more, but a remainder of 0 must give 0 and not 4.
  return r == 0 ? 0 : 4 - r;
}

std::optional<uint64_t> RowStride(uint32_t width, BitCount bits) {
  const unsigned perByte = PixelsPerByte(bits);
  // A width of 0 is defined here and gives a stride of 0. 5 pixels of 24 bits take 15 bytes,
  // rounded up to 16.
  if (perByte == 0) return (uint64_t{width} * (BitsOf(bits) / 8u) + 3) / 4 * 4;
  if (width == 0) return std::nullopt;
  // Divide before multiplying: whole bytes of pixels, then whole words.
  const uint64_t bytes = (uint64_t{width} + perByte - 1) / perByte;
  // 33 pixels of 1 bit take 5 bytes, which become a stride of 8.
  return (bytes + 3) / 4 * 4;
}

std::optional<uint64_t> CheckedFileBytes(uint64_t rowsOffset, uint32_t width,
                                         uint32_t height, BitCount bits) {
  const auto stride = RowStride(width, bits);
  // These limits must come before the multiplication, whose bound rests on them.
  if (!stride || width > kMaxWidth || rowsOffset > kMaxFileBytes) {
    return std::nullopt;
  }
  // stride <= 2^27 (8 bytes a pixel) and height < 2^32, so the product
  // stays below 2^60.
  const uint64_t total = rowsOffset + *stride * height;
  if (total > kMaxFileBytes) return std::nullopt;
  return total;
}

ChannelMasks FixedMasks(BitCount bits) {
  switch (bits) {
    case BitCount::Sixteen:
      // Red takes bits 10 to 14, green 5 to 9 and blue 0 to 4; bit 15 belongs to no channel.
      return {0x7C00, 0x03E0, 0x001F, 0};
    case BitCount::ThirtyTwo:
      return {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Four:
    case BitCount::Eight:
    case BitCount::TwentyFour:
    case BitCount::SixtyFour:
      return {};
  }
  return {};
}

PixelFormat PlainFormat(BitCount bits) {
  // The masks are filled in even without bit fields, because comparing two PixelFormats compares
  // their masks too.
  return PixelFormat{bits, false, FixedMasks(bits)};
}

uint32_t InfoHeaderBytesOf(const PixelFormat& format) {
  return format.bitFields && format.masks.alpha != 0 ? kV4HeaderBytes
                                                     : kInfoHeaderBytes;
}

std::size_t EncodeHeaderTail(const PixelFormat& format, uint8_t* out) {
  if (!format.bitFields) return 0;
  const ChannelMasks& m = format.masks;
  Store32(out, m.red);
  Store32(out + 4, m.green);
  Store32(out + 8, m.blue);
  if (m.alpha == 0) return 12;
  // The rest of a version 4 header: the alpha mask, the color space
  // ("sRGB", so the endpoints and gammas after it are not used) and zeros.
  constexpr uint32_t kSrgb = 0x73524742;
  constexpr std::size_t kTail = kV4HeaderBytes - kInfoHeaderBytes;
  // Clears bytes 12 to 67 before the two stores below, which it would otherwise overwrite.
  for (std::size_t i = 12; i < kTail; ++i) out[i] = 0;
  Store32(out + 12, m.alpha);
  Store32(out + 16, kSrgb);
  return kTail;
}

void MakeFreshHeader(uint32_t width, uint32_t height, BitCount bits,
                     BITMAPFILEHEADER& fh, BITMAPINFOHEADER& ih) {
  const uint32_t line = LineBytes(width, bits);
  fh = BITMAPFILEHEADER{};
  ih = BITMAPINFOHEADER{};
  fh.bfType = kBmpMagic;
  // Palette entries take 4 bytes each, so 8-bit rows start at 54 + 1024 = 1078.
  fh.bfOffBits = kHeadersBytes + 4u * ColorCount(bits);
  ih.biSize = kInfoHeaderBytes;
  ih.biWidth = static_cast<int32_t>(width);
  ih.biHeight = static_cast<int32_t>(height);
  ih.biPlanes = 1;
  ih.biBitCount = BitsOf(bits);
  // The product is taken in 32 bits and would wrap for larger images. For 10 by 2 pixels of 24
  // bits, (30 + 2) * 2 = 64, and bfSize becomes 54 + 64 = 118.
  ih.biSizeImage = (line + LinePad(line)) * height;
  fh.bfSize = fh.bfOffBits + ih.biSizeImage;
}

void MakeFreshHeader(uint32_t width, uint32_t height, const PixelFormat& format,
                     BITMAPFILEHEADER& fh, BITMAPINFOHEADER& ih) {
  // Builds the plain headers first and then replaces what bit fields alter. biSizeImage stands,
  // since masks do not change the length of a row.
  MakeFreshHeader(width, height, format.bits, fh, ih);
  uint8_t tail[kV4HeaderBytes];
  ih.biSize = InfoHeaderBytesOf(format);
  ih.biCompression =
      format.bitFields ? kCompressionBitFields : kCompressionNone;
  // Only the tail's length is used here; its bytes are dropped, so whoever writes the file must
  // encode the tail again. Rows of 16 bits start at 54 with fixed masks, at 66 with three masks
  // and at 122 with an alpha mask.
  fh.bfOffBits =
      static_cast<uint32_t>(kHeadersBytes + EncodeHeaderTail(format, tail) +
                            4u * ColorCount(format.bits));
  fh.bfSize = fh.bfOffBits + ih.biSizeImage;
}

void MakeCopiedHeader(const BITMAPFILEHEADER& srcFh,
                      const BITMAPINFOHEADER& srcIh, const PixelFormat& format,
                      uint32_t width, uint32_t height, BITMAPFILEHEADER& fh,
                      BITMAPINFOHEADER& ih) {
  // Copying everything first carries over the fields not set below, such as the resolution and the
  // reserved words.
  fh = srcFh;
  ih = srcIh;
  const uint16_t colors = ColorCount(format.bits);
  const uint32_t line = LineBytes(width, format.bits);
  uint8_t tail[kV4HeaderBytes];
  ih.biSize = InfoHeaderBytesOf(format);
  ih.biWidth = static_cast<int32_t>(width);
  ih.biHeight = static_cast<int32_t>(height);
  ih.biBitCount = BitsOf(format.bits);
  // A destination is never compressed; bit fields are a layout.
  ih.biCompression =
      format.bitFields ? kCompressionBitFields : kCompressionNone;
  ih.biSizeImage = (line + LinePad(line)) * height;
  // The format knows one plane only, and a reader may not trust a count of
  // entries beyond the palette.
  ih.biPlanes = 1;
  // Only lowers the count: for 8 bits, 300 becomes 256, while 0 or 16 stays. The row offset below
  // counts the full palette regardless, so a destination with a biClrUsed of 16 still needs room
  // for 256 entries.
  if (ih.biClrUsed > colors) ih.biClrUsed = colors;
  if (ih.biClrImportant > colors) ih.biClrImportant = colors;
  fh.bfOffBits = static_cast<uint32_t>(
      kHeadersBytes + EncodeHeaderTail(format, tail) + 4u * colors);
  // Must come last, as it adds up the new offset and the new image size, not the source's.
  fh.bfSize = fh.bfOffBits + ih.biSizeImage;
}

}  // namespace pix
