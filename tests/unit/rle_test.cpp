// SPDX-License-Identifier: MIT
// Unit tests of the sources the rows of which the reader decodes: run-length
// encoded 8- and 4-bit pixels, and the OS/2 core and short info headers.
#include "rle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bitmap_file.hpp"
#include "bits.hpp"
#include "bmp.hpp"
#include "bmpfile.hpp"
#include "messages.hpp"
#include "runner.hpp"
#include "source.hpp"

namespace {

using pix::Err;
using pixtest::Bytes;
using pixtest::TempDir;

// An image of `width` x `height` pixels of `bits` whose rows are the
// run-length `data` (compression 1 for 8 bits, 2 for 4 bits).
Bytes RleFile(uint16_t bits, uint32_t width, uint32_t height,
              const Bytes& data) {
  pixtest::TestImage img =
      pixtest::MakeImage(width, height, bits, {0x112233, 0x445566},
                         [](uint32_t, uint32_t) { return 0u; });
  img.ih.biCompression = bits == 8 ? 1 : 2;
  img.ih.biSizeImage = static_cast<uint32_t>(data.size());
  img.rows = {data};
  img.fh.bfSize = img.fh.bfOffBits + img.ih.biSizeImage;
  return img.Encode();
}

// The rows a source gives, bottom first, each as its pixel indices; or
// the status of its refusal.
struct Read {
  int status = 0;
  std::vector<std::vector<unsigned>> rows;
  bool operator==(const Read&) const = default;
};

// The indices of a decoded row's `width` pixels.
std::vector<unsigned> Pixels(const uint8_t* row, uint32_t width,
                             uint16_t bits) {
  std::vector<unsigned> pixels;
  for (uint32_t x = 0; x < width; ++x) {
    pixels.push_back(bits == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
  }
  return pixels;
}

Read ReadRows(const Bytes& file) {
  TempDir dir;
  const std::string path = dir / "s.bmp";
  pixtest::WriteFile(path, file);
  pix::Source src;
  Read r;
  const pix::Outcome o =
      pix::OpenSources({{src, path}}, pix::SourceUse::Convert);
  r.status = pix::StatusOf(o.err);
  if (o.err != Err::Ok) return r;
  src.rows().SeekRow(0, src.geometry().height());
  for (uint32_t y = 0; y < src.geometry().height(); ++y) {
    const uint8_t* row = nullptr;
    EXPECT_EQ(src.rows().NextRow(row), Err::Ok);
    const std::vector<unsigned> pixels =
        Pixels(row, src.geometry().width(), pix::BitsOf(src.geometry().bits()));
    // Bits beyond the width and the pad are 0, as in an uncompressed row.
    if (src.geometry().bits() == pix::BitCount::Four &&
        src.geometry().width() % 2) {
      EXPECT_EQ(row[src.geometry().width() / 2] & 15, 0);
    }
    for (uint32_t i = src.geometry().lineBytes(); i < src.geometry().stride();
         ++i) {
      EXPECT_EQ(row[i], 0);
    }
    r.rows.push_back(pixels);
  }
  return r;
}

struct Case {
  const char* what;
  uint16_t bits;
  uint32_t width, height;
  Bytes data;
  std::vector<std::vector<unsigned>> rows;  // bottom row first
};

// Every code, each case's data ending where its picture is complete.
const Case kCases[] = {
    {"4 bits: a run alternates the nibbles",
     4,
     5,
     1,
     {0x03, 0x12, 0, 1},
     {{1, 2, 1, 0, 0}}},
    {"4 bits: 5 literal nibbles and the pad",
     4,
     5,
     1,
     {0, 5, 0x12, 0x34, 0x50, 0},
     {{1, 2, 3, 4, 5}}},
    {"4 bits: 3 literal nibbles, no pad",
     4,
     4,
     1,
     {0, 3, 0x12, 0x30, 0, 1},
     {{1, 2, 3, 0}}},
    {"8 bits: a literal with its pad, then a run",
     8,
     5,
     1,
     {0, 3, 7, 8, 9, 0, 2, 7},
     {{7, 8, 9, 7, 7}}},
    {"8 bits: a run past the right edge, end of row",
     8,
     3,
     2,
     {5, 4, 0, 0, 2, 9, 0, 1},
     {{4, 4, 4}, {9, 9, 0}}},
    {"8 bits: a delta across a row",
     8,
     4,
     3,
     {1, 5, 0, 2, 2, 1, 1, 6, 0, 1},
     {{5, 0, 0, 0}, {0, 0, 0, 6}, {0, 0, 0, 0}}},
    {"8 bits: a delta past the top ends the picture",
     8,
     2,
     2,
     {0, 2, 0, 5},
     {{0, 0}, {0, 0}}},
    {"8 bits: an end of row past the top ends it",
     8,
     2,
     1,
     {1, 3, 0, 0},
     {{3, 0}}},
    {"8 bits: the top row's last pixel ends it",
     8,
     2,
     2,
     {0, 0, 2, 6},
     {{0, 0}, {6, 6}}},
    {"8 bits: a run past the top row's right edge does not end it",
     8,
     2,
     1,
     {0, 2, 3, 0, 2, 5, 0, 1},
     {{0, 0}}},
    {"4 bits: a literal past the right edge",
     4,
     3,
     1,
     {0, 6, 0x12, 0x34, 0x56, 0},
     {{1, 2, 3}}},
};

TEST(RunLength, EveryCodeDecodesToTheRowsOfTheUncompressedPicture) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Read want;
    want.rows = c.rows;
    EXPECT_EQ(ReadRows(RleFile(c.bits, c.width, c.height, c.data)), want);
  }
}

// Data cut anywhere before the picture is complete is too short; the rows
// of a source are read again from any row.
TEST(RunLength, EveryShorterDataIsTooShort) {
  for (const Case& c : kCases) {
    for (std::size_t n = 0; n < c.data.size(); ++n) {
      const Bytes cut(c.data.begin(), c.data.begin() + n);
      EXPECT_EQ(ReadRows(RleFile(c.bits, c.width, c.height, cut)).status, 16)
          << c.what << ", " << n << " bytes";
    }
  }
}

TEST(RunLength, RowsFromAnyRowAndAgain) {
  const Case& c = kCases[5];  // the delta across a row
  TempDir dir;
  const std::string path = dir / "s.bmp";
  pixtest::WriteFile(path, RleFile(c.bits, c.width, c.height, c.data));
  pix::Source src;
  ASSERT_EQ(pix::OpenSources({{src, path}}, pix::SourceUse::Convert).err,
            Err::Ok);
  for (const uint32_t first : {1u, 0u, 2u, 1u}) {
    src.rows().SeekRow(first, c.height - first);
    const uint8_t* row = nullptr;
    ASSERT_EQ(src.rows().NextRow(row), Err::Ok);
    EXPECT_EQ(std::vector<unsigned>(row, row + c.width), c.rows[first])
        << "from row " << first;
  }
}

// Codes of every kind and length in a seeded random order, and the rows
// they stand for (bottom row first): runs and literals that may pass the
// right edge, deltas along a row and up, ends of rows; the top row's end of
// row ends the picture. Runs and literals are at most `longest` pixels (3
// and more); with `bitmapEnds` an end of bitmap may come early, leaving
// the rest of the picture 0.
struct Coded {
  Bytes data;
  std::vector<std::vector<unsigned>> rows;
};

Coded RandomCodes(uint16_t bits, uint32_t width, uint32_t height, uint32_t seed,
                  uint32_t longest = 255, bool bitmapEnds = false) {
  std::mt19937 random(seed);
  auto pick = [&](uint32_t lo, uint32_t hi) {
    return lo + static_cast<uint32_t>(random() % (hi - lo + 1));
  };
  Coded c;
  c.rows.assign(height, std::vector<unsigned>(width, 0));
  uint32_t x = 0, y = 0;
  auto paint = [&](unsigned index) {
    if (x < width) c.rows[y][x] = index;
    ++x;
  };
  auto put = [&](std::initializer_list<uint32_t> bytes) {
    for (const uint32_t b : bytes) c.data.push_back(static_cast<uint8_t>(b));
  };
  while (y < height) {
    if (bitmapEnds && pick(0, 40) == 0) {
      put({0, 1});
      break;
    }
    const uint32_t kind = pick(0, 11);
    if (x >= width || kind == 0) {
      put({0, 0});
      x = 0;
      ++y;
    } else if (kind == 1) {
      const uint32_t dx = pick(0, 40);
      const uint32_t dy = std::min(pick(0, 3) / 2, height - 1 - y);
      put({0, 2, dx, dy});
      x += dx;
      y += dy;
    } else if (kind < 6) {
      const uint32_t n = pick(1, longest), b = pick(0, 255);
      put({n, b});
      for (uint32_t k = 0; k < n; ++k) {
        paint(bits == 8 ? b : k % 2 == 0 ? b >> 4 : b & 15);
      }
    } else {
      const uint32_t n = pick(3, longest);
      put({0, n});
      std::size_t bytes = 0;
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t index = pick(0, bits == 8 ? 255 : 15);
        paint(index);
        if (bits == 8 || k % 2 == 0) {
          put({bits == 8 ? index : index << 4});
          ++bytes;
        } else {
          c.data.back() |= static_cast<uint8_t>(index);
        }
      }
      if (bytes % 2) put({0});
    }
  }
  return c;
}

// Opens `c`'s data, written as the file `path`, as `file`.
void OpenCodes(const Coded& c, const std::string& path, pix::BitmapFile& file) {
  pixtest::WriteFile(path, c.data);
  ASSERT_EQ(file.Open(path), Err::Ok);
}

// Every buffer size from the smallest the decoder takes through one
// longest code more: each size refills at other places of the data, so that
// codes lie across the end of the bytes read at many offsets (long literals
// above all, at even and odd pixels) and every kind comes right after a
// refill. Each size checks the data, then decodes it, every third row
// passed over.
TEST(RunLength, CodesAcrossTheEndOfTheBufferDecodeAsTheyStand) {
  for (const uint16_t bits : {8, 4}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    const uint32_t width = 301, height = 40;
    const Coded c = RandomCodes(bits, width, height, 16 + bits);
    TempDir dir;
    const std::string path = dir / "codes";
    pix::BitmapFile file;
    ASSERT_NO_FATAL_FAILURE(OpenCodes(c, path, file));
    constexpr std::size_t kSmallest = 260, kLongestCode = 258;
    std::vector<uint8_t> buffer(kSmallest + kLongestCode);
    std::vector<uint8_t> row(pix::LineBytes(width, pixtest::Bits(bits)));
    for (std::size_t capacity = kSmallest; capacity <= buffer.size();
         ++capacity) {
      SCOPED_TRACE("buffer of " + std::to_string(capacity));
      pix::RleDecoder decoder;
      decoder.Start(file, 0, width, height, pixtest::Bits(bits), buffer.data(),
                    capacity);
      ASSERT_EQ(decoder.Verify(Err::TooShort), Err::Ok);
      decoder.Start(file, 0, width, height, pixtest::Bits(bits), buffer.data(),
                    capacity);
      for (uint32_t y = 0; y < height; ++y) {
        const bool pass = y % 3 == 1;
        ASSERT_EQ(decoder.NextRow(pass ? nullptr : row.data(), Err::TooShort),
                  Err::Ok);
        if (!pass) {
          ASSERT_EQ(Pixels(row.data(), width, bits), c.rows[y]) << "row " << y;
          if (bits == 4) {
            ASSERT_EQ(row.back() & 15, 0);
          }
        }
      }
    }
  }
}

// The places the check notes: decoding on from any of them gives the rows
// of the picture from its row on, whatever the codes did before it (deltas
// up over a mark included); marks every 1, 3 and 7 rows, and fewer marks
// than the picture has room for.
TEST(RunLength, RowsDecodedOnFromANotedPlace) {
  for (const uint16_t bits : {8, 4}) {
    const uint32_t width = 301, height = 40;
    const Coded c = RandomCodes(bits, width, height, 40 + bits);
    TempDir dir;
    const std::string path = dir / "codes";
    pix::BitmapFile file;
    ASSERT_NO_FATAL_FAILURE(OpenCodes(c, path, file));
    std::vector<uint8_t> buffer(4096);
    std::vector<uint8_t> row(pix::LineBytes(width, pixtest::Bits(bits)));
    for (const uint64_t every : {1u, 3u, 7u}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, a mark every " +
                   std::to_string(every) + " rows");
      std::vector<pix::RleDecoder::Resume> marks(12);
      std::size_t marked = 0;
      pix::RleDecoder check;
      check.Start(file, 0, width, height, pixtest::Bits(bits), buffer.data(),
                  buffer.size());
      ASSERT_EQ(check.Verify(Err::TooShort, marks.data(), marks.size(), every,
                             &marked),
                Err::Ok);
      EXPECT_EQ(marked,
                std::min<std::size_t>(marks.size(), (height - 1) / every));
      for (std::size_t m = 0; m < marked; ++m) {
        ASSERT_EQ(marks[m].rows, (m + 1) * every);
        pix::RleDecoder decoder;
        decoder.Start(file, 0, width, height, pixtest::Bits(bits),
                      buffer.data(), buffer.size());
        decoder.ResumeAt(marks[m]);
        for (uint64_t y = marks[m].rows; y < height; ++y) {
          ASSERT_EQ(decoder.NextRow(row.data(), Err::TooShort), Err::Ok);
          ASSERT_EQ(Pixels(row.data(), width, bits), c.rows[y])
              << "row " << y << " from mark " << m;
        }
      }
    }
  }
}

// The rows of `c` (`width` pixels of `bits`) decoded whole, each as the
// reader holds it: its LineBytes bytes, then its zero pad.
std::vector<Bytes> WholeRows(const Coded& c, const pix::BitmapFile& file,
                             uint32_t width, uint16_t bits) {
  const uint32_t line = pix::LineBytes(width, pixtest::Bits(bits));
  std::vector<uint8_t> buffer(4096);
  pix::RleDecoder decoder;
  decoder.Start(file, 0, width, static_cast<uint32_t>(c.rows.size()),
                pixtest::Bits(bits), buffer.data(), buffer.size());
  std::vector<Bytes> rows;
  for (std::size_t y = 0; y < c.rows.size(); ++y) {
    Bytes row(line + pix::LinePad(line), 0);
    EXPECT_EQ(decoder.NextRow(row.data(), Err::TooShort), Err::Ok);
    EXPECT_EQ(Pixels(row.data(), width, bits), c.rows[y]) << "row " << y;
    rows.push_back(row);
  }
  return rows;
}

// Decodes the data of `whole`'s rows again, bytes [from, from + n) of each
// through NextRowPart, into a part with guard bytes on both sides, and
// checks them against the whole rows' bytes; every third row (another one
// for each part) is decoded whole in between, through NextRow.
void CheckParts(const pix::BitmapFile& file, uint32_t width, uint16_t bits,
                const std::vector<Bytes>& whole, uint32_t from, uint32_t n) {
  constexpr std::size_t kGuard = 8;
  constexpr uint8_t kUntouched = 0xA5;
  const auto height = static_cast<uint32_t>(whole.size());
  const uint32_t line = pix::LineBytes(width, pixtest::Bits(bits));
  std::vector<uint8_t> buffer(4096);
  pix::RleDecoder decoder;
  decoder.Start(file, 0, width, height, pixtest::Bits(bits), buffer.data(),
                buffer.size());
  for (uint32_t y = 0; y < height; ++y) {
    SCOPED_TRACE("bytes " + std::to_string(from) + " + " + std::to_string(n) +
                 ", row " + std::to_string(y));
    const Bytes& want = whole[y];
    if ((y + from + n) % 3 == 2) {
      // NextRow writes the row's LineBytes, not its pad.
      Bytes row(line, kUntouched);
      ASSERT_EQ(decoder.NextRow(row.data(), Err::TooShort), Err::Ok);
      ASSERT_EQ(row, Bytes(want.begin(), want.begin() + line));
      continue;
    }
    Bytes out(n + 2 * kGuard, kUntouched);
    ASSERT_EQ(decoder.NextRowPart(out.data() + kGuard, from, n, Err::TooShort),
              Err::Ok);
    ASSERT_EQ(Bytes(out.begin() + kGuard, out.end() - kGuard),
              Bytes(want.begin() + from, want.begin() + from + n));
    for (std::size_t i = 0; i < kGuard; ++i) {
      ASSERT_EQ(out[i], kUntouched);
      ASSERT_EQ(out[kGuard + n + i], kUntouched);
    }
  }
}

// A part of a row decodes to the bytes of the whole row's decode there,
// for every part (from, n) of every stored row (pad included) of random
// data 1 to 40 pixels wide: runs and literals short enough to straddle
// either edge of a part or lie wholly outside, and long ones that pass the
// right edge, deltas, early ends of row and of bitmap; 4-bit codes that
// begin left of a part at either parity.
TEST(RunLength, EveryPartOfNarrowRowsIsThatOfTheWholeRow) {
  TempDir dir;
  for (const uint16_t bits : {8, 4}) {
    for (uint32_t width = 1; width <= 40; ++width) {
      for (uint32_t seed = 0; seed < 4; ++seed) {
        SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(width) +
                     " wide, seed " + std::to_string(seed));
        const uint32_t longest = seed % 2 == 0 ? 5 : width + 4;
        const Coded c =
            RandomCodes(bits, width, 6, 1000 * width + 10 * seed + bits,
                        longest, seed >= 2);
        const std::string path = dir / "codes";
        pix::BitmapFile file;
        ASSERT_NO_FATAL_FAILURE(OpenCodes(c, path, file));
        const std::vector<Bytes> whole = WholeRows(c, file, width, bits);
        ASSERT_FALSE(HasFailure());
        const auto stride = static_cast<uint32_t>(whole[0].size());
        for (uint32_t from = 0; from <= stride; ++from) {
          for (uint32_t n = 0; from + n <= stride; ++n) {
            ASSERT_NO_FATAL_FAILURE(
                CheckParts(file, width, bits, whole, from, n));
          }
        }
      }
    }
  }
}

// Wide rows of codes up to 255 pixels: parts that start and end near the
// left edge, the middle and the right edge, past the width into the pad.
TEST(RunLength, PartsOfWideRowsAreThoseOfTheWholeRow) {
  TempDir dir;
  for (const uint16_t bits : {8, 4}) {
    const uint32_t width = 3001;
    for (uint32_t seed = 0; seed < 2; ++seed) {
      SCOPED_TRACE(std::to_string(bits) + " bits, seed " +
                   std::to_string(seed));
      const Coded c =
          RandomCodes(bits, width, 12, 70 + seed + bits, 255, seed == 1);
      const std::string path = dir / "codes";
      pix::BitmapFile file;
      ASSERT_NO_FATAL_FAILURE(OpenCodes(c, path, file));
      const std::vector<Bytes> whole = WholeRows(c, file, width, bits);
      ASSERT_FALSE(HasFailure());
      const auto stride = static_cast<uint32_t>(whole[0].size());
      const uint32_t line = pix::LineBytes(width, pixtest::Bits(bits));
      const uint32_t mid = line / 2;
      const uint32_t edges[] = {0,        1,    2,          3,
                                mid - 1,  mid,  mid + 1,    line - 2,
                                line - 1, line, stride - 1, stride};
      for (const uint32_t from : edges) {
        for (const uint32_t to : edges) {
          if (from > to) continue;
          ASSERT_NO_FATAL_FAILURE(
              CheckParts(file, width, bits, whole, from, to - from));
        }
      }
    }
  }
}

TEST(RunLength, CompressionGoesWithItsBitCount) {
  const struct {
    uint16_t bits;
    uint32_t compression;
    int status;
  } cases[] = {{8, 1, 0},  {4, 2, 0},  {4, 1, 12},
               {8, 2, 12}, {1, 1, 12}, {24, 2, 12}};
  for (const auto& c : cases) {
    Bytes file = RleFile(c.bits, 2, 1, {2, 1, 0, 1});
    pix::Store32(&file[30], c.compression);
    EXPECT_EQ(ReadRows(file).status, c.status)
        << c.bits << " bits, compression " << c.compression;
  }
  // Run-length rows are stored bottom up only.
  Bytes file = RleFile(8, 2, 1, {2, 1, 0, 1});
  pix::Store32(&file[22], static_cast<uint32_t>(-1));
  EXPECT_EQ(ReadRows(file).status, 15);
}

// A 12-byte core header: 16-bit width, height, planes and bit count, 3-byte
// palette entries; and short headers of 16 to 39 bytes, which hold the
// fields of the 40-byte layout that lie inside them.
TEST(Os2Headers, CoreAndShortHeadersReadAsTheirFields) {
  // A core header of a 3 x 2 4-bit image.
  Bytes core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                0,   12,  0, 0, 0, 3, 0, 2, 0, 1, 0, 4, 0};
  for (unsigned i = 0; i < 16; ++i) {
    for (const uint8_t v : {uint8_t(i), uint8_t(16 * i), uint8_t(255 - i)}) {
      core.push_back(v);
    }
  }
  const uint32_t rowsAt = static_cast<uint32_t>(core.size());
  pix::Store32(&core[10], rowsAt);
  for (const uint8_t b : {0x12, 0x30, 0, 0, 0x45, 0x60, 0, 0})
    core.push_back(b);
  TempDir dir;
  const std::string path = dir / "core.bmp";
  pixtest::WriteFile(path, core);
  pix::Source src;
  ASSERT_EQ(pix::OpenSources({{src, path}}, pix::SourceUse::Crop).err, Err::Ok);
  EXPECT_EQ(src.geometry().width(), 3u);
  EXPECT_EQ(src.geometry().height(), 2u);
  EXPECT_EQ(src.infoHeader().biPlanes, 1);
  EXPECT_EQ(src.infoHeader().biCompression, 0u);
  uint32_t palette[16];
  ASSERT_EQ(src.ReadPalette(palette), Err::Ok);
  EXPECT_EQ(palette[0], 0x00FF0000u);  // blue, green, red; no fourth byte
  EXPECT_EQ(palette[5], 0x00FA5005u);
  EXPECT_EQ(ReadRows(core).rows,
            (std::vector<std::vector<unsigned>>{{1, 2, 3}, {4, 5, 6}}));

  // Short headers: a field cut by the header's end, and those after it, are
  // 0; a compression field held is checked.
  pixtest::TestImage img = pixtest::MakeF(5, 3, 8);
  const struct {
    uint32_t size;
    uint32_t compression;
    int status;
  } shorts[] = {{16, 2, 0}, {18, 2, 0},  {20, 2, 12}, {20, 3, 12}, {20, 4, 12},
                {24, 0, 0}, {13, 0, 15}, {15, 0, 15}, {11, 0, 15}};
  for (const auto& c : shorts) {
    pixtest::TestImage t = img;
    t.ih.biSize = c.size;
    t.ih.biCompression = c.compression;
    const Bytes file = t.Encode();
    // The palette follows the short header.
    Bytes moved(file.begin(), file.begin() + 14 + c.size);
    moved.insert(moved.end(), file.begin() + 54, file.end());
    pix::Store32(&moved[10], t.fh.bfOffBits - (40 - c.size));
    const Read r = ReadRows(moved);
    EXPECT_EQ(r.status, c.status) << c.size << " bytes, " << c.compression;
    if (c.status == 0) {
      ASSERT_EQ(r.rows.size(), 3u);
      EXPECT_EQ(r.rows[2][1], pixtest::PixelAt(img, 1, 0)) << c.size;
    }
  }
}

}  // namespace
