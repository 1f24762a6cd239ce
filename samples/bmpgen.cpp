// bmpgen: writes the project's own test and sample bitmaps, row by row.
//
//   bmpgen OUT WIDTH HEIGHT BITS PATTERN
//
// PATTERN "sample": a red F on blue with a strip of 12 grey shades along
// the bottom, in a full palette of which only those colors are used.
// "stripes": a few colors in diagonal stripes (24-bit: at most 256 colors).
// "stripes2": the same colors in stripes of the other slant, so that two
// images of the same size and bit count differ in every row yet share one
// palette (second sources for joining).
// "many": a 24-bit color per pixel from its position (many thousands).
// The file is written in constant memory; an existing OUT is refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
  // many
  return (x * 0x9E37u + y * 0x7F4Bu) & 0xFFFFFF;
}

uint32_t PaletteEntry(const std::string& pattern, uint32_t i) {
  if (pattern == "sample") {
    if (i == 0) return kBlue;
    if (i == 1) return kRed;
    if (i < 14) return (i - 2) * 0x151515;
    return (i * 0x010101) ^ 0x804020;  // present in the palette, never used
  }
  return (i * 0x3F1D07u) & 0xFFFFFF;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fputs(
        "usage: bmpgen OUT WIDTH HEIGHT BITS sample|stripes|stripes2|many\n",
        stderr);
    return 2;
  }
  const std::string out = argv[1], pattern = argv[5];
  const uint32_t w = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const uint32_t h = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  const auto bits = static_cast<uint16_t>(std::strtoul(argv[4], nullptr, 10));
  if (!pix::SupportedBits(bits) || w == 0 ||
      !pix::CheckedFileBytes(pix::kHeadersBytes + 4u * pix::ColorCount(bits), w,
                             h, bits) ||
      (pattern != "sample" && pattern != "stripes" && pattern != "stripes2" &&
       pattern != "many") ||
      (pattern == "many" && bits != 24)) {
    std::fputs("bmpgen: unsupported arguments\n", stderr);
    return 2;
  }
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    std::perror(out.c_str());
    return 1;
  }
  pix::BITMAPFILEHEADER fh;
  pix::BITMAPINFOHEADER ih;
  pix::MakeFreshHeader(w, h, bits, fh, ih);
  const auto fhb = pix::EncodeFileHeader(fh);
  const auto ihb = pix::EncodeInfoHeader(ih);
  std::fwrite(fhb.data(), 1, fhb.size(), f);
  std::fwrite(ihb.data(), 1, ihb.size(), f);
  for (uint32_t i = 0; i < pix::ColorCount(bits); ++i) {
    uint8_t q[4];
    pix::Store32(q, PaletteEntry(pattern, i));
    std::fwrite(q, 1, 4, f);
  }
  const uint32_t line = pix::LineBytes(w, bits);
  std::vector<uint8_t> row(line + pix::LinePad(line));
  for (uint32_t r = 0; r < h; ++r) {
    std::fill(row.begin(), row.end(), 0);
    const uint32_t y = h - 1 - r;  // rows are stored bottom row first
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = Pixel(pattern, bits, x, y, w, h);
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
        default:
          pix::Store16(&row[3 * x], static_cast<uint16_t>(v));
          row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
      }
    }
    std::fwrite(row.data(), 1, row.size(), f);
  }
  if (std::fclose(f) != 0) {
    std::perror(out.c_str());
    unlink(out.c_str());
    return 1;
  }
  return 0;
}
