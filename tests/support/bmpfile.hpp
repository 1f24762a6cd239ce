// SPDX-License-Identifier: MIT
// Bitmaps that the tests write themselves, and small file helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmp.hpp"

namespace pixtest {

using Bytes = std::vector<uint8_t>;

// An image held as the file will hold it: headers, palette (color values)
// and stored rows (bottom row first, each LineBytes + LinePad bytes).
struct TestImage {
  pix::BITMAPFILEHEADER fh;
  pix::BITMAPINFOHEADER ih;
  // Header bytes after the 40-byte info header: mask words, the rest of a
  // longer header.
  Bytes headerTail;
  std::vector<uint32_t> palette;
  std::vector<Bytes> rows;  // file order: rows[0] is the bottom picture row

  // The file's bytes: headers, palette, then the rows at fh.bfOffBits
  // (any gap between palette and rows is zero-filled).
  Bytes Encode() const;
};

// Pixel value at picture column x, picture row y (0 = top row): a palette
// index for 1-, 2-, 4- and 8-bit images, a color 0xRRGGBB for 24-bit
// images, the pixel word for 16- and 32-bit images, the low four bytes of
// a 64-bit pixel (whose high four bytes are HighWordOf64 of them).
using PixelFn = std::function<uint32_t(uint32_t x, uint32_t y)>;

// The high four bytes of a 64-bit test pixel whose low four bytes are
// `low`: a mix of them, so that a swapped half or byte shows.
inline uint32_t HighWordOf64(uint32_t low) {
  return (low * 0x9E3779B1u) ^ 0x5A5A0000u;
}

// A fresh-header image of the given geometry with `palette` (its entries
// beyond palette.size() up to ColorCount are zero) and pixels from `pixel`.
// Trailing bits of the last byte and pad bytes are 0.
TestImage MakeImage(uint32_t width, uint32_t height, uint16_t bits,
                    const std::vector<uint32_t>& palette, const PixelFn& pixel);

// The asymmetric test picture: a red "F" on blue, odd width, so swapped
// rows, columns or colors show. Palette index 0 blue, 1 red (and a few more
// colors for 4 and 8 bits); 24-bit pixels are the colors themselves.
TestImage MakeF(uint32_t width, uint32_t height, uint16_t bits);

// Pixel value at picture column x, row y of `image` (the inverse of
// MakeImage's packing; of a 64-bit pixel its low four bytes), whichever way
// its rows are stored.
uint32_t PixelAt(const TestImage& image, uint32_t x, uint32_t y);

// `image` (16 or 32 bits) with the headers of `format`: its info header
// size, compression and mask words, rows after them.
TestImage WithFormat(TestImage image, const pix::PixelFormat& format);

// `image` stored top row first: a negative height, the rows reversed.
TestImage TopDown(TestImage image);

// `image` (4 or 8 bits, bottom up) with its rows run-length encoded: runs
// of one index, literal stretches, an end of row after each row but the
// top one, which ends with an end of bitmap.
TestImage RunLengthEncoded(TestImage image);

// `image` (1, 4, 8 or 24 bits) with the 12-byte OS/2 core header and 3-byte
// palette entries; its header keeps only the fields a core header holds.
Bytes EncodeCore(const TestImage& image);

// The file of `image` with an info header of `size` bytes (12 and more):
// its 40-byte header and headerTail give the header's bytes, cut to `size`
// (an OS/2 short header; 12 bytes hold only the size and 8 bytes of the
// 40-byte layout, not a core header's fields) or filled with zeros up to
// it; biSize says `size`; the palette and the rows follow as before, with
// bfOffBits and bfSize moved by the change.
Bytes EncodeWithInfoSize(const TestImage& image, uint32_t size);

// Decodes a whole file's bytes (rows from bfOffBits, the header's tail kept
// as it is, a negative height as top-down rows); returns false when the
// bytes do not hold it all.
bool DecodeImage(const Bytes& file, TestImage& image);

Bytes ReadFile(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
bool Exists(const std::string& path);

}  // namespace pixtest
