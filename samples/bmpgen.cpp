// SPDX-License-Identifier: MIT
// bmpgen: writes the project's own test and sample bitmaps, row by row.
//
//   bmpgen OUT WIDTH HEIGHT BITS PATTERN [LAYOUT]
//
// PATTERN "sample": a red F on blue with a strip of 12 grey shades along
// the bottom, in a full palette of which only those colors are used.
// "stripes": a few colors in diagonal stripes (24-bit: at most 256 colors).
// "stripes2": the same colors in stripes of the other slant, so that two
// images of the same size and bit count differ in every row yet share one
// palette (second sources for joining).
// "shuffled" (1, 4 and 8 bits): the picture of "stripes2" with the palette
// entries in another order (entry i holds the color of entry (i*37+11) mod
// 2^bits), so that joined with a "stripes" image the merged palette has the
// same colors but neither source's map into it is the identity.
// "scattered" (4 and 8 bits): stripes of 12 of the 16 or 200 of the 256
// palette entries, spread over the palette ((k%12)*5 mod 16, (k%200)*37 mod
// 256), so that a slimmed palette maps no index to itself and no analysis
// can stop before the last row.
// "many": a 24-bit color per pixel from its position (many thousands).
// "patches": long runs of one index (up to 250 pixels) between stretches of
// noise, the mix that run-length encoding meets in drawings.
// 16- and 32-bit images hold the pattern's 24-bit colors (16 bits: 5-5-5).
//
// LAYOUT "plain" (the default); "down": rows stored top row first; "alpha"
// (32 bits): bit fields with an alpha mask in a 108-byte header, alpha 255;
// "rle" (4 and 8 bits): run-length encoded, an end of row after every row
// and an end of bitmap after the last.
// The file is written in constant memory; an existing OUT is refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bmp.hpp"

namespace {

constexpr uint32_t kBlue = 0x0000C0, kRed = 0xE02020;

// Palette index (or 24-bit color) of picture pixel (x, y), y = 0 the top.
uint32_t Pixel(const std::string& pattern, uint16_t bits, uint32_t x,
               uint32_t y, uint32_t w, uint32_t h) {
  if (pattern == "sample") {
    if (y >= h - h / 6)
      return bits == 24 ? (x * 12 / w) * 0x151515 : 2 + x * 12 / w;
    const uint32_t left = w / 5, stem = w / 8 + 1, bar = h / 8 + 1;
    const bool f =
        (x >= left && x < left + stem && y >= h / 8 && y < h - h / 4) ||
        (y >= h / 8 && y < h / 8 + bar && x >= left && x < w - w / 6) ||
        (y >= h / 2 - bar / 2 && y < h / 2 + bar / 2 + 1 && x >= left &&
         x < left + w / 2);
    if (bits == 24) return f ? kRed : kBlue;
    return f ? 1 : 0;
  }
  if (pattern == "stripes" || pattern == "stripes2") {
    const uint32_t k =
        (pattern == "stripes" ? x + 2 * y : x + 2 * (h - 1 - y)) / 16;
    if (bits == 24) return (k % 200) * 0x010305 + 0x102030;
    return k % (1u << (bits > 8 ? 8 : bits));
  }
  if (pattern == "shuffled") {
    // The entry that holds the color of "stripes2" index k: the inverse of
    // i -> i*37+11. 173 is the inverse of 37 modulo 256, hence modulo every
    // smaller power of two, and unsigned wrap-around keeps k - 11 right
    // modulo 2^bits.
    const uint32_t k = Pixel("stripes2", bits, x, y, w, h);
    return ((k - 11) * 173) & ((1u << bits) - 1);
  }
  if (pattern == "scattered") {
    const uint32_t k = (x + 2 * y) / 16;
    return bits == 4 ? (k % 12) * 5 % 16 : (k % 200) * 37 % 256;
  }
  if (pattern == "patches") {
    if (x % 300 < 250) return ((x / 300 + y / 8) * 37) % (bits == 4 ? 16 : 200);
    return ((x * 7 + y * 13) ^ (x >> 2)) % (bits == 4 ? 16 : 256);
  }
  // many
  return (x * 0x9E37u + y * 0x7F4Bu) & 0xFFFFFF;
}

// Palette entry i of an image of `bits` (1, 4 or 8) bits.
uint32_t PaletteEntry(const std::string& pattern, uint16_t bits, uint32_t i) {
  if (pattern == "sample") {
    if (i == 0) return kBlue;
    if (i == 1) return kRed;
    if (i < 14) return (i - 2) * 0x151515;
    return (i * 0x010101) ^ 0x804020;  // present in the palette, never used
  }
  // 37 is odd, so i -> i*37+11 is a permutation modulo any power of two.
  if (pattern == "shuffled") i = (i * 37 + 11) & ((1u << bits) - 1);
  return (i * 0x3F1D07u) & 0xFFFFFF;
}

}  // namespace

// The run-length codes of one row of `width` pixels (4 or 8 bits) whose
// indices `pixel(x)` gives: runs of one index (at least three pixels, at
// most 255), literal stretches between them, then `end` (0 for the end of a
// row, 1 for the end of the bitmap).
template <typename PixelOf>
void EncodeRow(std::vector<uint8_t>& out, uint32_t width, uint16_t bits,
               const PixelOf& pixel, uint8_t end) {
  out.clear();
  auto runAt = [&](uint32_t x) {
    uint32_t n = 1;
    while (x + n < width && n < 255 && pixel(x + n) == pixel(x)) ++n;
    return n;
  };
  for (uint32_t x = 0; x < width;) {
    const uint32_t run = runAt(x);
    if (run >= 3 || width - x < 3) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(static_cast<uint8_t>(bits == 8 ? pixel(x) : pixel(x) * 17));
      x += run;
      continue;
    }
    uint32_t n = 3;
    while (x + n < width && n < 254 && runAt(x + n) < 3) ++n;
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(n));
    const std::size_t at = out.size();
    for (uint32_t k = 0; k < n; ++k) {
      if (bits == 8) {
        out.push_back(static_cast<uint8_t>(pixel(x + k)));
      } else if (k % 2 == 0) {
        out.push_back(static_cast<uint8_t>(pixel(x + k) << 4));
      } else {
        out.back() |= static_cast<uint8_t>(pixel(x + k));
      }
    }
    if ((out.size() - at) % 2) out.push_back(0);
    x += n;
  }
  out.push_back(0);
  out.push_back(end);
}

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fputs(
        "usage: bmpgen OUT WIDTH HEIGHT BITS "
        "sample|stripes|stripes2|shuffled|scattered|many|patches "
        "[plain|down|alpha|rle]\n",
        stderr);
    return 2;
  }
  const std::string out = argv[1], pattern = argv[5];
  const std::string layout = argc == 7 ? argv[6] : "plain";
  const uint32_t w = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const uint32_t h = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto bits = static_cast<uint16_t>(std::strtoul(argv[4], nullptr, 10));
  const std::optional<pix::BitCount> count = pix::CheckedBitCount(bits);
  if (!count || w == 0 ||
      !pix::CheckedFileBytes(pix::kHeadersBytes + 4u * pix::ColorCount(*count),
                             w, h, *count) ||
      (pattern != "sample" && pattern != "stripes" && pattern != "stripes2" &&
       pattern != "shuffled" && pattern != "scattered" && pattern != "many" &&
       pattern != "patches") ||
      (pattern == "many" && bits < 16) || (pattern == "shuffled" && bits > 8) ||
      (pattern == "scattered" && bits != 4 && bits != 8) ||
      (layout != "plain" && layout != "down" && layout != "alpha" &&
       layout != "rle") ||
      (layout == "alpha" && bits != 32) ||
      (layout == "rle" && bits != 4 && bits != 8)) {
    std::fputs("bmpgen: unsupported arguments\n", stderr);
    return 2;
  }
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    std::perror(out.c_str());
    return 1;
  }
  pix::PixelFormat format = pix::PlainFormat(*count);
  if (layout == "alpha") {
    format.bitFields = true;
    format.masks.alpha = 0xFF000000;
  }
  pix::BITMAPFILEHEADER fh;
  pix::BITMAPINFOHEADER ih;
  pix::MakeFreshHeader(w, h, format, fh, ih);
  if (layout == "down") ih.biHeight = -ih.biHeight;
  if (layout == "rle") {
    // The sizes are known once the rows are written: they are set then.
    ih.biCompression =
        bits == 8 ? pix::kCompressionRle8 : pix::kCompressionRle4;
  }
  auto writeHeaders = [&] {
    const auto fhb = pix::EncodeFileHeader(fh);
    const auto ihb = pix::EncodeInfoHeader(ih);
    uint8_t tail[pix::kV4HeaderBytes];
    std::fwrite(fhb.data(), 1, fhb.size(), f);
    std::fwrite(ihb.data(), 1, ihb.size(), f);
    std::fwrite(tail, 1, pix::EncodeHeaderTail(format, tail), f);
  };
  writeHeaders();
  for (uint32_t i = 0; i < pix::ColorCount(*count); ++i) {
    uint8_t q[4];
    pix::Store32(q, PaletteEntry(pattern, bits, i));
    std::fwrite(q, 1, 4, f);
  }
  const uint32_t line = pix::LineBytes(w, *count);
  std::vector<uint8_t> row(line + pix::LinePad(line));
  std::vector<uint8_t> codes;
  uint64_t encoded = 0;
  for (uint32_t r = 0; r < h; ++r) {
    std::fill(row.begin(), row.end(), 0);
    // Rows are stored bottom row first, or top row first.
    const uint32_t y = layout == "down" ? r : h - 1 - r;
    if (layout == "rle") {
      EncodeRow(
          codes, w, bits,
          [&](uint32_t x) { return Pixel(pattern, bits, x, y, w, h); },
          r + 1 == h ? 1 : 0);
      std::fwrite(codes.data(), 1, codes.size(), f);
      encoded += codes.size();
      continue;
    }
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = Pixel(pattern, bits, x, y, w, h);
      if (bits == 16) {
        v = (v >> 9 & 0x7C00) | (v >> 6 & 0x03E0) | (v >> 3 & 0x001F);
      } else if (bits == 32 && layout == "alpha") {
        v |= 0xFF000000;
      }
      switch (bits) {
        case 1:
          row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 4:
          row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(v);
          break;
        case 16:
          pix::Store16(&row[2 * x], static_cast<uint16_t>(v));
          break;
        case 32:
          pix::Store32(&row[4 * x], v);
          break;
        default:
          pix::Store16(&row[3 * x], static_cast<uint16_t>(v));
          row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
      }
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  if (layout == "rle") {
    ih.biSizeImage = static_cast<uint32_t>(encoded);
    fh.bfSize = static_cast<uint32_t>(fh.bfOffBits + encoded);
    std::rewind(f);
    writeHeaders();
  }
  if (std::fclose(f) != 0) {
    std::perror(out.c_str());
    unlink(out.c_str());
    return 1;
  }
  return 0;
}
