// SPDX-License-Identifier: MIT
// The PNG writer of samples/ and bmp2png: checksums against their published
// check values, the stream's structure read back chunk by chunk and block by
// block, and the pixels of converted bitmaps.
#include "png.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 |
         p[3];
}

// A PNG read back: its size and the filtered rows the zlib stream holds.
struct Decoded {
  uint32_t width = 0, height = 0;
  Bytes raw;     // every row's filter byte and pixels
  int idat = 0;  // IDAT chunks
};

// Reads `png` as the writer must have made it, failing the test at the
// first departure: signature, IHDR (8-bit RGB), IDAT chunks, IEND, each
// chunk's CRC; in the IDATs a zlib header, stored blocks with matching
// length complements and the final flag on the last only, and the Adler-32
// of the payload.
Decoded Decode(const Bytes& png) {
  Decoded d;
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  EXPECT_GE(png.size(), 8u);
  EXPECT_EQ(0, std::memcmp(png.data(), kSig, 8));
  std::vector<std::string> types;
  Bytes zlib;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t len = Be32(&png[at]);
    EXPECT_LE(at + 12 + len, png.size());
    if (at + 12 + len > png.size()) return d;
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    EXPECT_EQ(pixpng::Crc32(&png[at + 4], 4 + len), Be32(&png[at + 8 + len]))
        << "CRC of chunk " << types.size() << " (" << type << ")";
    const uint8_t* data = &png[at + 8];
    if (type == "IHDR") {
      EXPECT_EQ(13u, len);
      d.width = Be32(data);
      d.height = Be32(data + 4);
      EXPECT_EQ(8, data[8]);  // bits per sample
      EXPECT_EQ(2, data[9]);  // RGB
      EXPECT_EQ(0, data[10] | data[11] | data[12]);
    } else if (type == "IDAT") {
      ++d.idat;
      zlib.insert(zlib.end(), data, data + len);
    }
    types.push_back(type);
    at += 12 + len;
  }
  EXPECT_EQ(png.size(), at) << "bytes after the last chunk";
  EXPECT_GE(types.size(), 3u);
  if (types.size() < 3) return d;
  EXPECT_EQ("IHDR", types.front());
  EXPECT_EQ("IEND", types.back());
  for (size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ("IDAT", types[i]);

  EXPECT_GE(zlib.size(), 2u + 5 + 4);
  if (zlib.size() < 11) return d;
  EXPECT_EQ(8, zlib[0] & 0x0F) << "deflate";
  EXPECT_EQ(0, (zlib[0] * 256 + zlib[1]) % 31) << "zlib header check bits";
  EXPECT_EQ(0, zlib[1] & 0x20) << "no preset dictionary";
  size_t p = 2;
  bool final_seen = false;
  while (!final_seen && p + 5 <= zlib.size()) {
    const uint8_t head = zlib[p];
    EXPECT_EQ(0, head & 0x06) << "stored block type at " << p;
    final_seen = head & 1;
    const uint32_t len = zlib[p + 1] | zlib[p + 2] << 8;
    const uint32_t nlen = zlib[p + 3] | zlib[p + 4] << 8;
    EXPECT_EQ(len ^ 0xFFFF, nlen);
    p += 5;
    EXPECT_LE(p + len, zlib.size());
    if (p + len > zlib.size()) return d;
    d.raw.insert(d.raw.end(), zlib.begin() + p, zlib.begin() + p + len);
    p += len;
  }
  EXPECT_TRUE(final_seen);
  EXPECT_EQ(zlib.size(), p + 4) << "the Adler-32 ends the stream";
  if (p + 4 == zlib.size()) {
    EXPECT_EQ(pixpng::Adler32(d.raw.data(), d.raw.size()), Be32(&zlib[p]));
  }
  return d;
}

class VectorSink : public pixpng::ByteSink {
 public:
  // Fails the write numbered `fail_at` (0 = the first) and every later one.
  explicit VectorSink(int fail_at = -1) : fail_at_(fail_at) {}
  bool Write(const uint8_t* data, size_t size) override {
    if (fail_at_ >= 0 && writes_ >= fail_at_) return false;
    ++writes_;
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  int writes() const { return writes_; }
  Bytes bytes;

 private:
  int fail_at_;
  int writes_ = 0;
};

TEST(PngChecksums, PublishedCheckValues) {
  const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(0xCBF43926u, pixpng::Crc32(digits, 9));
  EXPECT_EQ(0xCBF43926u,
            pixpng::Crc32(digits + 4, 5, pixpng::Crc32(digits, 4)));
  EXPECT_EQ(0u, pixpng::Crc32(digits, 0));
  const auto* word = reinterpret_cast<const uint8_t*>("Wikipedia");
  EXPECT_EQ(0x11E60398u, pixpng::Adler32(word, 9));
  EXPECT_EQ(0x11E60398u,
            pixpng::Adler32(word + 3, 6, pixpng::Adler32(word, 3)));
}

TEST(PngChecksums, AdlerOverLongRunsOfTheLargestByte) {
  // 0xFF bytes make the sums grow fastest: the modulo taken once per
  // stretch must give what one taken per byte gives.
  for (size_t n : {5551u, 5552u, 5553u, 100000u}) {
    const Bytes ones(n, 0xFF);
    uint32_t a = 1, b = 0;
    for (uint8_t v : ones) {
      a = (a + v) % 65521;
      b = (b + a) % 65521;
    }
    EXPECT_EQ(b << 16 | a, pixpng::Adler32(ones.data(), n)) << n << " bytes";
  }
}

// Pixel (x, y) of the writer tests' pictures: every byte of a row differs
// from its neighbours and from the rows around it.
uint8_t Sample(uint32_t x, uint32_t y, int channel) {
  return static_cast<uint8_t>(x * 7 + y * 13 + channel * 101);
}

TEST(PngWriter, StreamsRowsIntoStoredBlocks) {
  struct Case {
    uint32_t width, height;
    int idat;  // stored blocks of at most 65535 bytes, one chunk each
  };
  const Case cases[] = {
      {1, 1, 1},     {3, 2, 1},
      {28, 771, 1},   // a payload of exactly 65535 bytes
      {28, 772, 2},   // one row more
      {200, 300, 3},  // 180300 bytes
      {21845, 3, 4},  // rows one byte longer than a block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    VectorSink sink;
    pixpng::RgbWriter png(sink);
    ASSERT_TRUE(png.Start(c.width, c.height));
    Bytes expected, row(3 * c.width);
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < 3 * c.width; ++x)
        row[x] = Sample(x / 3, y, x % 3);
      ASSERT_TRUE(png.Row(row.data()));
      expected.push_back(0);
      expected.insert(expected.end(), row.begin(), row.end());
    }
    EXPECT_FALSE(png.Row(row.data())) << "a row past the last";
    const Decoded d = Decode(sink.bytes);
    EXPECT_EQ(c.width, d.width);
    EXPECT_EQ(c.height, d.height);
    EXPECT_EQ(c.idat, d.idat);
    EXPECT_TRUE(d.raw == expected) << "payload differs";
  }
}

TEST(PngWriter, RefusesEmptySidesAndReportsAFailingSink) {
  VectorSink sink;
  pixpng::RgbWriter empty(sink);
  EXPECT_FALSE(empty.Start(0, 5));
  EXPECT_FALSE(empty.Start(5, 0));
  EXPECT_FALSE(empty.Start(0x80000000u, 1));

  // Rows longer than a block, so that blocks end inside rows: a failure of
  // any one write is reported, and the image is whole when none fails.
  const Bytes row(3 * 40000, 9);
  VectorSink whole;
  pixpng::RgbWriter all(whole);
  ASSERT_TRUE(all.Start(40000, 2) && all.Row(row.data()) &&
              all.Row(row.data()));
  const int writes = whole.writes();
  EXPECT_GE(writes, 1 + 3 + 4 * 3 + 2);  // signature, IHDR, 4 IDATs, IEND
  for (int fail_at = 0; fail_at < writes; ++fail_at) {
    VectorSink failing(fail_at);
    pixpng::RgbWriter png(failing);
    const bool ok =
        png.Start(40000, 2) && png.Row(row.data()) && png.Row(row.data());
    EXPECT_FALSE(ok) << "the write numbered " << fail_at << " failed";
  }
  VectorSink last(writes);
  pixpng::RgbWriter png(last);
  EXPECT_TRUE(png.Start(40000, 2) && png.Row(row.data()) &&
              png.Row(row.data()));
  EXPECT_TRUE(last.bytes == whole.bytes);
}

// Color 0xRRGGBB of pixel (x, y) of a bitmap the tests made.
uint32_t ColorAt(const pixtest::TestImage& image, uint32_t x, uint32_t y) {
  const uint32_t v = pixtest::PixelAt(image, x, y);
  return image.ih.biBitCount == 24 ? v : image.palette.at(v);
}

TEST(Bmp2png, ConvertsEveryBitCountRowByRowAndScaled) {
  pixtest::TempDir dir;
  for (uint16_t bits : {1, 4, 8, 24}) {
    // Distinct palette colors and a pattern that uses them all, in an odd
    // width so the rows have pad bytes.
    const uint32_t colors = bits == 24 ? 0 : 1u << bits;
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < colors; ++i)
      palette.push_back(0x10305 * i ^ 0xA01F40);
    const pixtest::TestImage image = pixtest::MakeImage(
        13, 7, bits, palette, [&](uint32_t x, uint32_t y) -> uint32_t {
          const uint32_t k = x * 5 + y * 3 + x * y;
          return bits == 24 ? (k * 0x0B0703) & 0xFFFFFF : k % colors;
        });
    const std::string bmp = dir / ("in" + std::to_string(bits) + ".bmp");
    pixtest::WriteFile(bmp, image.Encode());
    for (uint32_t scale : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(bits) + " bits, scale " +
                   std::to_string(scale));
      const std::string png = dir / ("out" + std::to_string(bits) + "-" +
                                     std::to_string(scale) + ".png");
      const auto run = pixtest::Run(
          PIX_BMP2PNG, {"--scale=" + std::to_string(scale), bmp, png});
      ASSERT_EQ(0, run.status) << run.err;
      const Decoded d = Decode(pixtest::ReadFile(png));
      ASSERT_EQ(13 * scale, d.width);
      ASSERT_EQ(7 * scale, d.height);
      ASSERT_EQ(size_t{d.height} * (1 + 3 * d.width), d.raw.size());
      int wrong = 0;
      for (uint32_t y = 0; y < d.height; ++y) {
        const uint8_t* row = &d.raw[y * (1 + 3 * d.width)];
        EXPECT_EQ(0, row[0]) << "filter of row " << y;
        for (uint32_t x = 0; x < d.width; ++x) {
          const uint32_t want = ColorAt(image, x / scale, y / scale);
          const uint32_t got = uint32_t{row[1 + 3 * x]} << 16 |
                               uint32_t{row[2 + 3 * x]} << 8 | row[3 + 3 * x];
          if (got != want && wrong++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                          << got << " instead of " << want;
          }
        }
      }
    }
  }
}

TEST(Bmp2png, RefusesWithoutLeavingAFile) {
  pixtest::TempDir dir;
  const Bytes good = pixtest::MakeF(9, 5, 8).Encode();
  Bytes cut(good.begin(), good.end() - 30);  // the top rows missing
  Bytes packed = good;
  packed[30] = 1;  // run-length compressed
  Bytes text = good;
  text[0] = 'X';
  pixtest::WriteFile(dir / "good.bmp", good);
  pixtest::WriteFile(dir / "cut.bmp", cut);
  pixtest::WriteFile(dir / "packed.bmp", packed);
  pixtest::WriteFile(dir / "text.bmp", text);
  pixtest::WriteFile(dir / "taken.png", {1, 2, 3});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string dest;  // must not exist afterwards ("" for none)
  };
  const Case cases[] = {
      {{}, 1, ""},
      {{"--scale=0", "good.bmp", "a.png"}, 1, "a.png"},
      {{"--scale=17", "good.bmp", "a.png"}, 1, "a.png"},
      {{"missing.bmp", "a.png"}, 2, "a.png"},
      {{"text.bmp", "a.png"}, 3, "a.png"},
      {{"packed.bmp", "a.png"}, 3, "a.png"},
      {{"cut.bmp", "a.png"}, 3, "a.png"},
      {{"good.bmp", "taken.png"}, 4, ""},
      {{"good.bmp", "no-such-dir/a.png"}, 5, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("bmp2png" + line);
    const auto run = pixtest::Run(PIX_BMP2PNG, c.args, dir.path());
    EXPECT_EQ(c.status, run.status) << run.err;
    EXPECT_FALSE(run.err.empty()) << "no message";
    if (!c.dest.empty()) {
      EXPECT_FALSE(pixtest::Exists(dir / c.dest));
    }
  }
  EXPECT_TRUE(pixtest::ReadFile(dir / "taken.png") == (Bytes{1, 2, 3}));
}

}  // namespace
