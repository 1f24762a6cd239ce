// SPDX-License-Identifier: MIT
// Bitmap records, their constants and their geometry.
//
// The forms read: a 14-byte file header; an info header of OS/2 (the 12-byte
// core header, or a short one of 16 to 39 bytes) or of 40, 52, 56, 108 or
// 124 bytes; a palette of 3-byte (core) or 4-byte entries; bit fields (of
// channels up to the pixel's width); pixels of 1, 2, 4, 8, 16, 24, 32 and
// 64 bits; rows stored as they are or run-length encoded. The forms
// written: a 40-byte info header (108 bytes for bit fields with an alpha
// mask), 4-byte palette entries, rows bottom row first, each padded to a
// multiple of four bytes.
// Records are decoded from and encoded to their little-endian bytes field by
// field. docs/format-notes.md tells the format's quirks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "bytes.hpp"

namespace pix {

inline constexpr uint16_t kBmpMagic = 0x4D42;  // "BM" in file order
inline constexpr std::size_t kFileHeaderBytes = 14;
inline constexpr std::size_t kQuadBytes = 4;
// A core header's palette entries: blue, green, red.
inline constexpr std::size_t kTripleBytes = 3;

// Sizes of the info header forms (biSize). OS/2: the core header, whose
// 16-bit fields hold width, height, planes and bit count, and the short
// headers from 16 bytes on, which hold the first fields of the 40-byte
// layout. Then the 40-byte header and the longer ones that add the masks
// (52), an alpha mask (56), a color space (108) and a profile (124).
inline constexpr uint32_t kCoreHeaderBytes = 12;
inline constexpr uint32_t kShortHeaderBytes = 16;
inline constexpr std::size_t kInfoHeaderBytes = 40;
inline constexpr uint32_t kMasksHeaderBytes = 52;
inline constexpr uint32_t kAlphaMaskHeaderBytes = 56;
inline constexpr uint32_t kV4HeaderBytes = 108;
inline constexpr uint32_t kV5HeaderBytes = 124;
inline constexpr uint32_t kHeadersBytes = 54;  // file header + info header

// Values of biCompression. Run lengths of 8-bit and 4-bit pixels; bit fields
// are a pixel layout, not a compression: the masks of the red, green, blue
// (and alpha) bits. In an OS/2 header the value 3 is a Huffman compression.
inline constexpr uint32_t kCompressionNone = 0;
inline constexpr uint32_t kCompressionRle8 = 1;
inline constexpr uint32_t kCompressionRle4 = 2;
inline constexpr uint32_t kCompressionBitFields = 3;
inline constexpr uint32_t kCompressionAlphaBitFields = 6;

struct BITMAPFILEHEADER {
  uint16_t bfType = 0;
  uint32_t bfSize = 0;
  uint16_t bfReserved1 = 0;
  uint16_t bfReserved2 = 0;
  uint32_t bfOffBits = 0;
};

struct BITMAPINFOHEADER {
  uint32_t biSize = 0;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 0;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

// A palette entry. Its four file bytes read as one unsigned little-endian
// number, blue lowest and rgbReserved highest, are its color value.
struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

using FileHeaderBytes = std::array<uint8_t, kFileHeaderBytes>;
using InfoHeaderBytes = std::array<uint8_t, kInfoHeaderBytes>;

BITMAPFILEHEADER DecodeFileHeader(const FileHeaderBytes& b);
FileHeaderBytes EncodeFileHeader(const BITMAPFILEHEADER& h);
BITMAPINFOHEADER DecodeInfoHeader(const InfoHeaderBytes& b);
InfoHeaderBytes EncodeInfoHeader(const BITMAPINFOHEADER& h);

// The info header that the 40 bytes after the file header hold, read by the
// size they begin with, as the writing tools read it: a core header's 16-bit
// width, height, planes and bit count in their places and every other field
// 0; a header shorter than 40 bytes with each field that its end cuts, and
// every field after it, 0; a longer one as the 40-byte layout.
BITMAPINFOHEADER DecodeSizedInfoHeader(const InfoHeaderBytes& b);

// The bits of each channel in a 16- or 32-bit pixel word; a zero mask is a
// channel that the pixels do not hold.
struct ChannelMasks {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  uint32_t alpha = 0;
  bool operator==(const ChannelMasks&) const = default;
};

// The bit counts of pixels that the writing tools process. A header's raw
// count becomes one only through CheckedBitCount; every switch over it
// names each count and has no default, so that a new count makes the
// compiler list every place that must learn it.
enum class BitCount : uint16_t {
  One = 1,
  Two = 2,
  Four = 4,
  Eight = 8,
  Sixteen = 16,
  TwentyFour = 24,
  ThirtyTwo = 32,
  SixtyFour = 64
};

// The bit count of the header field `bits`; empty for a count that the
// writing tools do not process.
std::optional<BitCount> CheckedBitCount(uint16_t bits);

// The number of bits, as the header field holds it.
constexpr uint16_t BitsOf(BitCount bits) { return static_cast<uint16_t>(bits); }

// Pixels in one byte of a row: 8, 4, 2, 1 for palette indices of 1, 2, 4,
// 8 bits; 0 for pixels of 16, 24, 32 and 64 bits, which take whole bytes
// each.
unsigned PixelsPerByte(BitCount bits);

// The masks of a 16- or 32-bit pixel without bit fields: 5-5-5 and 8-8-8,
// no alpha (empty masks for the other bit counts, which have no masks; a
// 64-bit pixel's channels are no mask words).
ChannelMasks FixedMasks(BitCount bits);

// How an image stores its pixels, as far as its headers must say: the bit
// count and, for 16 and 32 bits, whether bit fields give the masks (else
// they are FixedMasks).
struct PixelFormat {
  BitCount bits = BitCount::TwentyFour;
  bool bitFields = false;
  ChannelMasks masks;
  bool operator==(const PixelFormat&) const = default;
};

// The format of a 1-, 2-, 4-, 8-, 24- or 64-bit image, or of a 16- or
// 32-bit one with the fixed masks.
PixelFormat PlainFormat(BitCount bits);

// The info header that holds `format`: 40 bytes, or the 108-byte version 4
// header for bit fields with an alpha mask.
uint32_t InfoHeaderBytesOf(const PixelFormat& format);

// Bytes of the headers' tail that follow the 40 bytes of the info header:
// the three masks after a 40-byte header of bit fields, the rest of a
// version 4 header (its masks, "sRGB" as its color space, zero endpoints
// and gammas), or nothing. Writes them to `out` (room for 68 bytes) and
// returns how many.
std::size_t EncodeHeaderTail(const PixelFormat& format, uint8_t* out);

// Palette entries of a bit count: 2, 4, 16, 256 for 1, 2, 4, 8 bits, 0 for
// 16, 24, 32 and 64 bits.
uint16_t ColorCount(BitCount bits);

// Palette entries that a header's bit count field `bits`, whatever it
// holds, stands for: ColorCount for 1, 2, 4, 8 bits, else 1 << bits kept to
// 16 bits (1 for 0 bits, 512..32768 for 9..15 bits, 0 from 16 bits up).
uint16_t ColorCountOfField(uint16_t bits);

// Bytes of a packed row before padding, in 32-bit arithmetic as the format
// defines it. Meaningful for widths of at least 1 (a width of 0 wraps for
// paletted rows) up to kMaxWidth.
uint32_t LineBytes(uint32_t width, BitCount bits);

// Pad bytes (0..3) that bring `lineBytes` up to a multiple of four.
uint32_t LinePad(uint32_t lineBytes);

// The one checked size helper: bytes of one stored row (LineBytes plus
// LinePad) in 64 bits. Empty for a paletted width of 0, whose row size is
// undefined.
std::optional<uint64_t> RowStride(uint32_t width, BitCount bits);

// Largest value a 32-bit size field of the format can hold.
inline constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;
// Widest row the tools accept: keeps one row and one cell line (4 bytes a
// pixel) of a crafted header within about 64 MB (a row of 64-bit pixels,
// which has no cell line, within 128 MB).
inline constexpr uint32_t kMaxWidth = 1u << 24;

// File size of an image whose rows start at `rowsOffset`, in 64 bits; empty
// when the row geometry is undefined or the size passes kMaxFileBytes.
std::optional<uint64_t> CheckedFileBytes(uint64_t rowsOffset, uint32_t width,
                                         uint32_t height, BitCount bits);

// Headers of a new image of width W, height H and bit count B: rows right
// behind the 40-byte header and ColorCount(B) palette entries.
void MakeFreshHeader(uint32_t width, uint32_t height, BitCount bits,
                     BITMAPFILEHEADER& fh, BITMAPINFOHEADER& ih);
// The same for a pixel format: its info header size and compression, the
// rows right behind the header's tail (EncodeHeaderTail).
void MakeFreshHeader(uint32_t width, uint32_t height, const PixelFormat& format,
                     BITMAPFILEHEADER& fh, BITMAPINFOHEADER& ih);

// The headers of a source of pixel format `format` with a new width and
// height, for a destination that keeps the format: every size follows the
// new geometry and the rows follow the palette or the header's tail. The
// info header is 40 bytes long, or the format's longer one; its
// compression is the format's (never a compression of the rows; rows
// bottom up, so a positive height) and its bit count the format's;
// biPlanes is 1, and neither biClrUsed nor biClrImportant claims more
// entries than ColorCount gives (none for 16 and 32 bits); every other
// field is kept.
void MakeCopiedHeader(const BITMAPFILEHEADER& srcFh,
                      const BITMAPINFOHEADER& srcIh, const PixelFormat& format,
                      uint32_t width, uint32_t height, BITMAPFILEHEADER& fh,
                      BITMAPINFOHEADER& ih);

}  // namespace pix
