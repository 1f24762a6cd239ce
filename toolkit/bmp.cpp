// SPDX-License-Identifier: MIT
#include "bmp.hpp"

namespace pix {

BITMAPFILEHEADER DecodeFileHeader(const FileHeaderBytes& b) {
  BITMAPFILEHEADER h;
  h.bfType = Load16(&b[0]);
  h.bfSize = Load32(&b[2]);
  h.bfReserved1 = Load16(&b[6]);
  h.bfReserved2 = Load16(&b[8]);
  h.bfOffBits = Load32(&b[10]);
  return h;
}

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

uint16_t ColorCount(uint16_t bits) {
  if (bits == 24 || bits >= 16) return 0;
  return static_cast<uint16_t>(1u << bits);
}

uint32_t LineBytes(uint32_t width, uint16_t bits) {
  if (bits == 16 || bits == 24 || bits == 32) return width * (bits / 8u);
  if (bits == 0 || bits > 8) return 0;
  const uint32_t perByte = 8u / bits;
  return (width - 1) / perByte + 1;
}

uint32_t LinePad(uint32_t lineBytes) {
  const uint32_t r = lineBytes % 4;
  return r == 0 ? 0 : 4 - r;
}

bool SupportedBits(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
         bits == 32;
}

std::optional<uint64_t> RowStride(uint32_t width, uint16_t bits) {
  if (!SupportedBits(bits)) return std::nullopt;
  if (bits >= 16) return (uint64_t{width} * (bits / 8u) + 3) / 4 * 4;
  if (width == 0) return std::nullopt;
  // Divide before multiplying: whole bytes of pixels, then whole words.
  const uint64_t perByte = 8u / bits;
  const uint64_t bytes = (uint64_t{width} + perByte - 1) / perByte;
  return (bytes + 3) / 4 * 4;
}

std::optional<uint64_t> CheckedFileBytes(uint64_t rowsOffset, uint32_t width,
                                         uint32_t height, uint16_t bits) {
  const auto stride = RowStride(width, bits);
  if (!stride || width > kMaxWidth || rowsOffset > kMaxFileBytes) {
    return std::nullopt;
  }
  // stride < 2^27 and height < 2^32, so the product stays below 2^59.
  const uint64_t total = rowsOffset + *stride * height;
  if (total > kMaxFileBytes) return std::nullopt;
  return total;
}

ChannelMasks FixedMasks(uint16_t bits) {
  if (bits == 16) return {0x7C00, 0x03E0, 0x001F, 0};
  if (bits == 32) return {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  return {};
}

PixelFormat PlainFormat(uint16_t bits) {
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
  for (std::size_t i = 12; i < kTail; ++i) out[i] = 0;
  Store32(out + 12, m.alpha);
  Store32(out + 16, kSrgb);
  return kTail;
}

void MakeFreshHeader(uint32_t width, uint32_t height, uint16_t bits,
                     BITMAPFILEHEADER& fh, BITMAPINFOHEADER& ih) {
  const uint32_t line = LineBytes(width, bits);
  fh = BITMAPFILEHEADER{};
  ih = BITMAPINFOHEADER{};
  fh.bfType = kBmpMagic;
  fh.bfOffBits = kHeadersBytes + 4u * ColorCount(bits);
  ih.biSize = kInfoHeaderBytes;
  ih.biWidth = static_cast<int32_t>(width);
  ih.biHeight = static_cast<int32_t>(height);
  ih.biPlanes = 1;
  ih.biBitCount = bits;
  ih.biSizeImage = (line + LinePad(line)) * height;
  fh.bfSize = fh.bfOffBits + ih.biSizeImage;
}

void MakeFreshHeader(uint32_t width, uint32_t height, const PixelFormat& format,
                     BITMAPFILEHEADER& fh, BITMAPINFOHEADER& ih) {
  MakeFreshHeader(width, height, format.bits, fh, ih);
  uint8_t tail[kV4HeaderBytes];
  ih.biSize = InfoHeaderBytesOf(format);
  ih.biCompression =
      format.bitFields ? kCompressionBitFields : kCompressionNone;
  fh.bfOffBits =
      static_cast<uint32_t>(kHeadersBytes + EncodeHeaderTail(format, tail) +
                            4u * ColorCount(format.bits));
  fh.bfSize = fh.bfOffBits + ih.biSizeImage;
}

void MakeCopiedHeader(const BITMAPFILEHEADER& srcFh,
                      const BITMAPINFOHEADER& srcIh, const PixelFormat& format,
                      uint32_t width, uint32_t height, BITMAPFILEHEADER& fh,
                      BITMAPINFOHEADER& ih) {
  MakeCopiedHeader(srcFh, srcIh, width, height, fh, ih);
  // A destination is never compressed; bit fields are a layout.
  ih.biCompression =
      format.bitFields ? kCompressionBitFields : kCompressionNone;
  if (format.bits < 16 || format.bits == 24) return;
  uint8_t tail[kV4HeaderBytes];
  ih.biSize = InfoHeaderBytesOf(format);
  fh.bfOffBits =
      static_cast<uint32_t>(kHeadersBytes + EncodeHeaderTail(format, tail));
  fh.bfSize = fh.bfOffBits + ih.biSizeImage;
}

void MakeCopiedHeader(const BITMAPFILEHEADER& srcFh,
                      const BITMAPINFOHEADER& srcIh, uint32_t width,
                      uint32_t height, BITMAPFILEHEADER& fh,
                      BITMAPINFOHEADER& ih) {
  fh = srcFh;
  ih = srcIh;
  const uint16_t colors = ColorCount(ih.biBitCount);
  const uint32_t line = LineBytes(width, ih.biBitCount);
  ih.biSize = kInfoHeaderBytes;
  ih.biWidth = static_cast<int32_t>(width);
  ih.biHeight = static_cast<int32_t>(height);
  ih.biSizeImage = (line + LinePad(line)) * height;
  // The format knows one plane only, and a reader may not trust a count of
  // entries beyond the palette.
  ih.biPlanes = 1;
  if (ih.biClrUsed > colors) ih.biClrUsed = colors;
  if (ih.biClrImportant > colors) ih.biClrImportant = colors;
  fh.bfOffBits = kHeadersBytes + 4u * colors;
  fh.bfSize = fh.bfOffBits + ih.biSizeImage;
}

}  // namespace pix
