// SPDX-License-Identifier: MIT
#include "bmpfile.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "bits.hpp"

namespace pixtest {

// Writes the headers as they stand and recomputes no field, so a test can change a size, offset or
// height in fh or ih and get a file that says exactly that. Palette entries go out low byte first:
// 0xFF0000 becomes 00 00 FF 00.
Bytes TestImage::Encode() const {
  Bytes out;
  const auto fhb = pix::EncodeFileHeader(fh);
  const auto ihb = pix::EncodeInfoHeader(ih);
  out.insert(out.end(), fhb.begin(), fhb.end());
  out.insert(out.end(), ihb.begin(), ihb.end());
  out.insert(out.end(), headerTail.begin(), headerTail.end());
  for (uint32_t c : palette) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(c >> 8 * k));
  }
  // This only grows the file: when headers and palette already reach bfOffBits or pass it, nothing
  // is cut and the rows follow directly.
  if (out.size() < fh.bfOffBits) out.resize(fh.bfOffBits, 0);
  for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// Bits throws for an unsupported count before anything is built. `pixel` is called once for each
// pixel, bottom picture row first and left to right within a row.
TestImage MakeImage(uint32_t width, uint32_t height, uint16_t bits,
                    const std::vector<uint32_t>& palette,
                    const PixelFn& pixel) {
  TestImage img;
  const pix::BitCount count = Bits(bits);
  pix::MakeFreshHeader(width, height, count, img.fh, img.ih);
  img.palette = palette;
  // The resize also drops entries beyond ColorCount, so a caller may pass a longer palette than
  // the format holds.
  img.palette.resize(pix::ColorCount(count), 0);
  const uint32_t line = width ? pix::LineBytes(width, count) : 0;
  const uint32_t stride = line + pix::LinePad(line);
  for (uint32_t r = 0; r < height; ++r) {
    // Stored row 0 is the bottom of the picture: with height 5, r = 0 asks `pixel` for y = 4.
    const uint32_t y = height - 1 - r;
    Bytes row(stride, 0);
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = pixel(x, y);
      switch (bits) {
        case 1:
          // The leftmost pixel takes the highest bit: x = 10 lands in byte 1, shifted by 5. The OR
          // relies on the row starting as zeros.
          row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 2:
          row[x / 4] |= static_cast<uint8_t>((v & 3) << (6 - 2 * (x % 4)));
          break;
        case 4:
          row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = static_cast<uint8_t>(v);
          break;
        case 16:
        case 24:
        case 32:
          for (uint32_t k = 0; k < bits / 8u; ++k) {
            row[bits / 8u * x + k] = static_cast<uint8_t>(v >> 8 * k);
          }
          break;
        case 64: {
          const uint32_t high = HighWordOf64(v);
          for (uint32_t k = 0; k < 4; ++k) {
            row[8 * x + k] = static_cast<uint8_t>(v >> 8 * k);
            row[8 * x + 4 + k] = static_cast<uint8_t>(high >> 8 * k);
          }
          break;
        }
        default:
          throw std::invalid_argument("MakeImage: bit count");
      }
    }
    img.rows.push_back(std::move(row));
  }
  return img;
}

namespace {
constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00,
                   kWhite = 0xFFFFFF;

// The strokes of an "F": a vertical bar at the left, a full-width top bar
// and a shorter middle bar.
bool InF(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  // Below 5 pixels of width or height the strokes are kept at one pixel, so small images still
  // show some of them. For 11 x 10: left = 2 and bar = 2, the vertical bar fills columns 2 and 3
  // from row 1 down, the top bar rows 1 and 2, the middle bar rows 5 and 6 of columns 2 to 6.
  const uint32_t left = w / 5, bar = h / 5 ? h / 5 : 1;
  if (x >= left && x < left + (w / 5 ? w / 5 : 1) && y >= h / 8) return true;
  if (y >= h / 8 && y < h / 8 + bar && x >= left) return true;
  const uint32_t mid = h / 2;
  return y >= mid && y < mid + bar && x >= left && x < left + w / 2;
}
}  // namespace

// Each pixel is first chosen as an index from 0 to 3. Only 24-bit images turn it into a color;
// 16-, 32- and 64-bit ones store the small number itself as the pixel word.
TestImage MakeF(uint32_t width, uint32_t height, uint16_t bits) {
  std::vector<uint32_t> palette{kBlue, kRed, kGreen, kWhite};
  if (bits == 1) palette.resize(2);
  const bool color = bits == 24;
  return MakeImage(width, height, bits,
                   color ? std::vector<uint32_t>{} : palette,
                   [&](uint32_t x, uint32_t y) -> uint32_t {
                     uint32_t v = InF(x, y, width, height) ? 1 : 0;
                     // A green-and-white corner marks the bottom right.
                     if (bits >= 2 && x + 1 == width && y + 1 == height) v = 2;
                     if (bits >= 2 && x + 2 == width && y + 1 == height) v = 3;
                     return color ? palette[v] : v;
                   });
}

// Rows and bytes are read with at(), so a y outside the picture throws std::out_of_range, while an
// x that falls in the pad bytes does not. The rows must be uncompressed.
uint32_t PixelAt(const TestImage& image, uint32_t x, uint32_t y) {
  const auto& row = image.ih.biHeight < 0
                        ? image.rows.at(y)
                        : image.rows.at(image.rows.size() - 1 - y);
  switch (image.ih.biBitCount) {
    case 1:
      return row.at(x / 8) >> (7 - x % 8) & 1;
    case 2:
      return row.at(x / 4) >> (6 - 2 * (x % 4)) & 3;
    case 4:
      return row.at(x / 2) >> (x % 2 ? 0 : 4) & 15;
    case 8:
      return row.at(x);
    case 16:
    case 24:
    case 32:
    case 64: {
      uint32_t v = 0;
      // A 64-bit pixel is stepped over by 8 bytes but only its low 4 are read, as the result has
      // no room for more.
      const uint32_t n = std::min(image.ih.biBitCount / 8u, 4u);
      const uint32_t size = image.ih.biBitCount / 8u;
      for (uint32_t k = 0; k < n; ++k)
        v |= uint32_t{row.at(size * x + k)} << 8 * k;
      return v;
    }
    default:
      throw std::invalid_argument("PixelAt: bit count");
  }
}

TestImage WithFormat(TestImage image, const pix::PixelFormat& format) {
  // The image must still be bottom up: a negative height would turn into a huge unsigned one.
  // Apply TopDown after this, not before.
  const auto height = static_cast<uint32_t>(image.ih.biHeight);
  pix::MakeFreshHeader(static_cast<uint32_t>(image.ih.biWidth), height, format,
                       image.fh, image.ih);
  uint8_t tail[pix::kV4HeaderBytes];
  // EncodeHeaderTail fills the buffer and returns how many bytes the format needs; only those are
  // kept.
  image.headerTail.assign(tail, tail + pix::EncodeHeaderTail(format, tail));
  return image;
}

// Sign and row order change together, so PixelAt gives the same picture before and after, and a
// second call restores the first layout.
TestImage TopDown(TestImage image) {
  std::reverse(image.rows.begin(), image.rows.end());
  image.ih.biHeight = -image.ih.biHeight;
  return image;
}

TestImage RunLengthEncoded(TestImage image) {
  const uint16_t bits = image.ih.biBitCount;
  const auto width = static_cast<uint32_t>(image.ih.biWidth);
  Bytes data;
  for (std::size_t r = 0; r < image.rows.size(); ++r) {
    const Bytes& row = image.rows[r];
    // Reads one index from the packed row. Only columns below the width are asked for, so the
    // row's pad bytes never enter the encoded data.
    auto pixel = [&](uint32_t x) -> uint8_t {
      return bits == 8
                 ? row[x]
                 : static_cast<uint8_t>(row[x / 2] >> (x % 2 ? 0 : 4) & 15);
    };
    for (uint32_t x = 0; x < width;) {
      uint32_t run = 1;
      while (x + run < width && run < 255 && pixel(x + run) == pixel(x)) ++run;
      // The last one or two pixels of a row also go out as runs, even of length 1, because a
      // literal stretch needs at least 3 pixels: after a zero byte, 0, 1 and 2 are escape codes.
      if (run >= 3 || width - x < 3) {
        data.push_back(static_cast<uint8_t>(run));
        // A 4-bit run byte holds two alternating pixels, so the index is put in both halves: 5 *
        // 17 = 0x55.
        data.push_back(
            static_cast<uint8_t>(bits == 8 ? pixel(x) : pixel(x) * 17));
        x += run;
        continue;
      }
      // A literal stretch up to the next run of three.
      uint32_t n = 0;
      while (x + n < width && n < 254 &&
             !(x + n + 2 < width && pixel(x + n) == pixel(x + n + 1) &&
               pixel(x + n) == pixel(x + n + 2))) {
        ++n;
      }
      // At least 3 pixels remain here, so the stretch can be raised to 3 even if that eats into
      // the next run. Indices 1 2 3 3 3 stop at n = 2, become the literal 1 2 3, and leave 3 3 as
      // a run of 2.
      if (n < 3) n = std::min<uint32_t>(3, width - x);
      data.push_back(0);
      data.push_back(static_cast<uint8_t>(n));
      std::size_t bytes = 0;
      for (uint32_t k = 0; k < n; ++k) {
        if (bits == 8) {
          data.push_back(pixel(x + k));
          ++bytes;
        } else if (k % 2 == 0) {
          data.push_back(static_cast<uint8_t>(pixel(x + k) << 4));
          ++bytes;
        } else {
          data.back() |= pixel(x + k);
        }
      }
      // Literal data must fill an even number of bytes: 5 pixels of 4 bits take 3 bytes and get
      // one pad byte.
      if (bytes % 2) data.push_back(0);
      x += n;
    }
    data.push_back(0);
    // After the zero byte, 0 ends a row and 1 ends the bitmap.
    data.push_back(r + 1 == image.rows.size() ? 1 : 0);
  }
  image.ih.biCompression = bits == 8 ? 1 : 2;
  image.ih.biSizeImage = static_cast<uint32_t>(data.size());
  // All encoded rows become one block, which Encode writes out like any row. PixelAt and TopDown
  // no longer apply to the result, so turn or inspect the image before encoding it.
  image.rows = {data};
  image.fh.bfSize = image.fh.bfOffBits + image.ih.biSizeImage;
  return image;
}

// The file size at offset 2 and the row offset at 10 start as zeros and are stored once the
// lengths are known. A 1-bit image with two colors has its rows at 14 + 12 + 6 = 32.
Bytes EncodeCore(const TestImage& image) {
  Bytes out = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0};
  // Core header fields are 16 bits wide, so only the low halves of width and height are kept. The
  // 1 is the plane count.
  for (const uint32_t v : {static_cast<uint32_t>(image.ih.biWidth),
                           static_cast<uint32_t>(image.ih.biHeight), 1u,
                           uint32_t{image.ih.biBitCount}}) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  for (const uint32_t c : image.palette) {
    for (int k = 0; k < 3; ++k) out.push_back(static_cast<uint8_t>(c >> 8 * k));
  }
  pix::Store32(&out[10], static_cast<uint32_t>(out.size()));
  for (const auto& row : image.rows)
    out.insert(out.end(), row.begin(), row.end());
  pix::Store32(&out[2], static_cast<uint32_t>(out.size()));
  return out;
}

Bytes EncodeWithInfoSize(const TestImage& image, uint32_t size) {
  if (size < 12) throw std::invalid_argument("EncodeWithInfoSize: size");
  const Bytes whole = image.Encode();
  const std::size_t had = 40 + image.headerTail.size();
  Bytes header(whole.begin() + 14,
               whole.begin() + 14 + static_cast<std::ptrdiff_t>(had));
  header.resize(size, 0);
  // Stored after the resize so that it replaces the copied biSize; the check for 12 bytes
  // guarantees room for it.
  pix::Store32(header.data(), size);
  Bytes out = whole;
  out.erase(out.begin() + 14,
            out.begin() + 14 + static_cast<std::ptrdiff_t>(had));
  out.insert(out.begin() + 14, header.begin(), header.end());
  // Signed, since the header may shrink: with no tail, size 16 gives -24 and moves bfOffBits from
  // 54 to 30, while size 124 gives +84 and moves it to 138.
  const int64_t moved = int64_t{size} - static_cast<int64_t>(had);
  pix::Store32(&out[2], static_cast<uint32_t>(image.fh.bfSize + moved));
  pix::Store32(&out[10], static_cast<uint32_t>(image.fh.bfOffBits + moved));
  return out;
}

// On false, `image` may already be partly overwritten, so callers should use it only after true.
// Rows are cut by the uncompressed stride, whatever biCompression says.
bool DecodeImage(const Bytes& file, TestImage& image) {
  if (file.size() < pix::kHeadersBytes) return false;
  pix::FileHeaderBytes fhb;
  pix::InfoHeaderBytes ihb;
  std::copy(file.begin(), file.begin() + 14, fhb.begin());
  std::copy(file.begin() + 14, file.begin() + 54, ihb.begin());
  image.fh = pix::DecodeFileHeader(fhb);
  image.ih = pix::DecodeInfoHeader(ihb);
  const std::optional<pix::BitCount> bits =
      pix::CheckedBitCount(image.ih.biBitCount);
  if (!bits) return false;
  const uint32_t colors = pix::ColorCount(*bits);
  // The palette follows the header's tail: the mask words of a 40-byte
  // header of bit fields, or the rest of a longer header.
  const uint64_t tailBytes =
      image.ih.biSize > 40 ? image.ih.biSize - 40
      : image.ih.biCompression == pix::kCompressionBitFields ? 12
                                                             : 0;
  const uint64_t paletteAt = 54 + tailBytes;
  if (file.size() < paletteAt + 4ull * colors) return false;
  image.headerTail.assign(
      file.begin() + 54, file.begin() + static_cast<std::ptrdiff_t>(paletteAt));
  image.palette.clear();
  for (uint32_t i = 0; i < colors; ++i) {
    image.palette.push_back(pix::Load32(&file[paletteAt + 4 * i]));
  }
  const uint32_t w = static_cast<uint32_t>(image.ih.biWidth);
  // Widened before negating, because the lowest 32-bit height has no positive counterpart in 32
  // bits.
  const int64_t signedHeight = image.ih.biHeight;
  const auto h =
      static_cast<uint32_t>(signedHeight < 0 ? -signedHeight : signedHeight);
  const uint32_t line = w ? pix::LineBytes(w, *bits) : 0;
  // 64 bits wide, so that stride * h cannot wrap for large header values and slip past the size
  // check.
  const uint64_t stride = line + pix::LinePad(line);
  if (file.size() < image.fh.bfOffBits + stride * h) return false;
  image.rows.clear();
  for (uint32_t r = 0; r < h; ++r) {
    // Rows are found by bfOffBits alone; bytes between the palette and that offset are skipped and
    // not kept in `image`.
    const auto at = file.begin() + image.fh.bfOffBits + stride * r;
    image.rows.emplace_back(at, at + static_cast<std::ptrdiff_t>(stride));
  }
  return true;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too, since the stream then stays in its failed state through the
  // write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
#if defined(_WIN32)
  // Windows' C library has no lstat; a link's own entry counts there too.
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() !=
         std::filesystem::file_type::not_found;
#else
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return lstat(path.c_str(), &st) == 0;
#endif
}

}  // namespace pixtest
