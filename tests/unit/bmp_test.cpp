// SPDX-License-Identifier: MIT
#include "bmp.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bits.hpp"
#include "quads.hpp"

namespace pix {
namespace {

// Checks the BMP layer from bytes to whole headers: encoding and decoding the records, deriving
// color counts and row sizes from a width and bit count, limiting file sizes, and building fresh
// or copied headers. The figures build on one another: a row's bytes are padded to a stride,
// stride times height gives the image size, and that plus the offset of the rows gives the file
// size. Most tests walk a table of hand-computed cases, and nothing is shared between tests.
TEST(Records, EncodeDecodeLittleEndianFieldByField) {
  BITMAPFILEHEADER fh{kBmpMagic, 0x11223344, 0x5566, 0x7788, 0x99AABBCC};
  const auto fb = EncodeFileHeader(fh);
  const FileHeaderBytes expect{'B',  'M',  0x44, 0x33, 0x22, 0x11, 0x66,
                               0x55, 0x88, 0x77, 0xCC, 0xBB, 0xAA, 0x99};
  EXPECT_EQ(fb, expect);
  const auto fh2 = DecodeFileHeader(fb);
  EXPECT_EQ(fh2.bfSize, fh.bfSize);
  EXPECT_EQ(fh2.bfReserved1, fh.bfReserved1);
  EXPECT_EQ(fh2.bfReserved2, fh.bfReserved2);
  EXPECT_EQ(fh2.bfOffBits, fh.bfOffBits);

  // Byte i holds i + 1, so each expected value below spells out its own offset and width.
  // biPlanes, for example, starts at offset 12 and must read 0x0E0D; a field read from the wrong
  // place or in the wrong byte order gives another number.
  InfoHeaderBytes ib;
  for (std::size_t i = 0; i < ib.size(); ++i)
    ib[i] = static_cast<uint8_t>(i + 1);
  const auto ih = DecodeInfoHeader(ib);
  EXPECT_EQ(ih.biSize, 0x04030201u);
  EXPECT_EQ(ih.biWidth, 0x08070605);
  EXPECT_EQ(ih.biHeight, 0x0C0B0A09);
  EXPECT_EQ(ih.biPlanes, 0x0E0D);
  EXPECT_EQ(ih.biBitCount, 0x100F);
  EXPECT_EQ(ih.biCompression, 0x14131211u);
  EXPECT_EQ(ih.biSizeImage, 0x18171615u);
  EXPECT_EQ(ih.biXPelsPerMeter, 0x1C1B1A19);
  EXPECT_EQ(ih.biYPelsPerMeter, 0x201F1E1D);
  EXPECT_EQ(ih.biClrUsed, 0x24232221u);
  EXPECT_EQ(ih.biClrImportant, 0x28272625u);
  EXPECT_EQ(EncodeInfoHeader(ih), ib);

  InfoHeaderBytes neg{};
  // Bytes 8 to 11 are biHeight. With only the top bit of the last one set, the value is
  // 0x80000000, which must come out as the most negative int32_t, so the sign survives decoding.
  neg[8] = 0x00, neg[9] = 0x00, neg[10] = 0x00, neg[11] = 0x80;
  EXPECT_EQ(DecodeInfoHeader(neg).biHeight, INT32_MIN);

  uint8_t q[4];
  // The first member of the quad lands in the lowest byte of the color value and the fourth in the
  // highest: 1, 2, 3, 4 gives 0x04030201.
  pixtest::EncodeQuad(RGBQUAD{1, 2, 3, 4}, q);
  EXPECT_EQ(pixtest::ColorValue(pixtest::DecodeQuad(q)), 0x04030201u);
}

// A header field's count, whatever it holds, and a checked count: the
// checked counts are exactly the eight the tools process, and both agree
// on them.
TEST(Geometry, ColorCountByBits) {
  // The unchecked count is 2 to the power of bits kept in 16 bits: 15 gives 32768, while 16 and
  // everything above gives 0. So 0 here means "no palette", and an unprocessed depth such as 9
  // still yields 512.
  const struct {
    uint16_t bits;
    uint16_t count;
    bool checked;
  } cases[] = {{0, 1, false},      {1, 2, true},      {2, 4, true},
               {4, 16, true},      {8, 256, true},    {9, 512, false},
               {15, 32768, false}, {16, 0, true},     {24, 0, true},
               {31, 0, false},     {32, 0, true},     {33, 0, false},
               {64, 0, true},      {0xFFFF, 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(ColorCountOfField(c.bits), c.count) << c.bits;
    const std::optional<BitCount> checked = CheckedBitCount(c.bits);
    ASSERT_EQ(checked.has_value(), c.checked) << c.bits;
    if (checked) {
      EXPECT_EQ(BitsOf(*checked), c.bits);
      EXPECT_EQ(ColorCount(*checked), c.count) << c.bits;
    }
  }
}

TEST(Geometry, LineBytesPadAndStride) {
  // The line is width times bits rounded up to whole bytes, and the pad fills it to a multiple of
  // four. For 33 pixels of 1 bit that is 33 bits, 5 bytes, 3 of padding and a stride of 8; 17
  // pixels of 4 bits take 68 bits, 9 bytes and 3 of padding.
  const struct {
    uint32_t width;
    uint16_t bits;
    uint32_t line, pad;
  } cases[] = {{33, 1, 5, 3},  {8, 1, 1, 3},     {9, 1, 2, 2},  {17, 4, 9, 3},
               {1, 4, 1, 3},   {640, 8, 640, 0}, {1, 24, 3, 1}, {2, 24, 6, 2},
               {4, 24, 12, 0}, {0, 24, 0, 0},    {3, 16, 6, 2}, {2, 16, 4, 0},
               {5, 32, 20, 0}, {0, 16, 0, 0},    {0, 32, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(LineBytes(c.width, pixtest::Bits(c.bits)), c.line)
        << c.width << "x" << c.bits;
    EXPECT_EQ(LinePad(c.line), c.pad) << c.width << "x" << c.bits;
    EXPECT_EQ(RowStride(c.width, pixtest::Bits(c.bits)),
              uint64_t{c.line + c.pad});
  }
  // Paletted rows of width 0 have no size (counts without a row size have
  // no BitCount: ColorCountByBits).
  EXPECT_FALSE(RowStride(0, BitCount::One));
  EXPECT_FALSE(RowStride(0, BitCount::Four));
  EXPECT_FALSE(RowStride(0, BitCount::Eight));
  // The largest accepted width does not wrap in 32 bits either.
  EXPECT_EQ(RowStride(kMaxWidth, BitCount::TwentyFour),
            uint64_t{kMaxWidth} * 3);
  // Neither expectation contains padding. Four-byte pixels need none at any width, and three-byte
  // pixels need none only when the width is a multiple of four, so a change of kMaxWidth must keep
  // that.
  EXPECT_EQ(RowStride(kMaxWidth, BitCount::ThirtyTwo), uint64_t{kMaxWidth} * 4);
}

TEST(Geometry, CheckedFileBytesRefusesWhatPassesTheFormatLimit) {
  // The first argument is where the rows start: 62 + 2 rows of 8 bytes = 78.
  EXPECT_EQ(CheckedFileBytes(62, 33, 2, BitCount::One), 78u);
  EXPECT_EQ(CheckedFileBytes(54, 0, 100, BitCount::TwentyFour), 54u);
  // A paletted row of width 0 has no stride, so there is no file size either, unlike the 24-bit
  // case above, whose stride of 0 is a valid figure.
  EXPECT_FALSE(CheckedFileBytes(54, 0, 1, BitCount::Eight));
  EXPECT_FALSE(CheckedFileBytes(54, kMaxWidth + 1, 1, BitCount::Eight));
  // The stride is 196608, and 65536 such rows make exactly 3 * 2^32 bytes. A product kept in 32
  // bits would wrap to 0 and pass for a tiny file.
  EXPECT_FALSE(CheckedFileBytes(54, 65536, 65536, BitCount::TwentyFour));
  EXPECT_FALSE(CheckedFileBytes(0x100000000ull, 1, 1, BitCount::Eight));
  // Exactly at the limit is fine, one byte more is not.
  EXPECT_EQ(CheckedFileBytes(kMaxFileBytes - 4, 1, 1, BitCount::Eight),
            kMaxFileBytes);
  // One 8-bit pixel takes a stride of 4, so starting 3 bytes below the limit ends one byte past
  // it.
  EXPECT_FALSE(CheckedFileBytes(kMaxFileBytes - 3, 1, 1, BitCount::Eight));
}

TEST(Headers, FreshHeaderFigures) {
  // For 33 x 2 at 1 bit: stride 8, image 16, rows at 54 + 2 palette entries of 4 bytes = 62, file
  // 78. For 17 x 3 at 4 bits: stride 12, image 36, rows at 54 + 64 = 118, file 154. A height of 0
  // leaves just the headers.
  const struct {
    uint32_t w, h;
    uint16_t bits;
    uint32_t sizeImage, offBits, fileSize;
  } cases[] = {{33, 2, 1, 16, 62, 78},
               {17, 3, 4, 36, 118, 154},
               {640, 480, 8, 307200, 1078, 308278},
               {2, 2, 24, 16, 54, 70},
               {5, 0, 24, 0, 54, 54}};
  for (const auto& c : cases) {
    // Both records start out filled with nonzero junk, so a field that MakeFreshHeader forgets to
    // set shows up below.
    BITMAPFILEHEADER fh{1, 2, 3, 4, 5};
    BITMAPINFOHEADER ih{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    MakeFreshHeader(c.w, c.h, pixtest::Bits(c.bits), fh, ih);
    EXPECT_EQ(fh.bfType, kBmpMagic);
    EXPECT_EQ(fh.bfSize, c.fileSize);
    EXPECT_EQ(fh.bfReserved1, 0);
    EXPECT_EQ(fh.bfReserved2, 0);
    EXPECT_EQ(fh.bfOffBits, c.offBits);
    EXPECT_EQ(ih.biSize, 40u);
    EXPECT_EQ(ih.biWidth, static_cast<int32_t>(c.w));
    EXPECT_EQ(ih.biHeight, static_cast<int32_t>(c.h));
    EXPECT_EQ(ih.biPlanes, 1);
    EXPECT_EQ(ih.biBitCount, c.bits);
    EXPECT_EQ(ih.biCompression, 0u);
    EXPECT_EQ(ih.biSizeImage, c.sizeImage);
    EXPECT_EQ(ih.biXPelsPerMeter, 0);
    EXPECT_EQ(ih.biYPelsPerMeter, 0);
    EXPECT_EQ(ih.biClrUsed, 0u);
    EXPECT_EQ(ih.biClrImportant, 0u);
  }
}

TEST(Headers, CopiedHeaderKeepsFieldsAndFixesSizes) {
  // The source's sizes are deliberately unusable for the result: file size 999, rows at 1178, a
  // 124-byte info header and 300 colors. The copy must recompute them: rows at 54 + 256 * 4 =
  // 1078, image 40 * 10 = 400, file 1478.
  const BITMAPFILEHEADER srcFh{kBmpMagic, 999, 7, 8, 1178};
  BITMAPINFOHEADER srcIh{124, 640, 480, 1, 8, 0, 1, 2835, 2836, 300, 12};
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER ih;
  MakeCopiedHeader(srcFh, srcIh, PlainFormat(BitCount::Eight), 40, 10, fh, ih);
  EXPECT_EQ(fh.bfType, kBmpMagic);
  EXPECT_EQ(fh.bfReserved1, 7);
  EXPECT_EQ(fh.bfReserved2, 8);
  EXPECT_EQ(fh.bfOffBits, 1078u);  // rows follow the palette, no gap
  EXPECT_EQ(ih.biSizeImage, 400u);
  EXPECT_EQ(fh.bfSize, 1478u);
  EXPECT_EQ(ih.biSize, 40u);  // the header written is 40 bytes long
  EXPECT_EQ(ih.biWidth, 40);
  EXPECT_EQ(ih.biHeight, 10);
  EXPECT_EQ(ih.biPlanes, 1);
  EXPECT_EQ(ih.biBitCount, 8);
  EXPECT_EQ(ih.biXPelsPerMeter, 2835);
  EXPECT_EQ(ih.biYPelsPerMeter, 2836);
  EXPECT_EQ(ih.biClrUsed, 256u);  // never more than the entries written
  EXPECT_EQ(ih.biClrImportant, 12u);

  // Both counts are capped at the entries written, and the plane count is
  // the one the format knows, whatever the source claims.
  const struct {
    // Each row gives a depth, the count the source claims and the count written. 17 colors at 4
    // bits become 16, 16 at 8 bits stay 16, and 24-bit pixels have no entries, so 5 becomes 0.
    uint16_t bits;
    uint32_t count, expect;
  } caps[] = {{8, 16, 16},          {4, 17, 16}, {1, 2, 2},
              {8, 0xFFFFFFFF, 256}, {24, 5, 0},  {24, 0, 0}};
  for (const auto& c : caps) {
    srcIh.biBitCount = c.bits;
    srcIh.biClrUsed = c.count;
    srcIh.biClrImportant = c.count;
    srcIh.biPlanes = 30000;
    MakeCopiedHeader(srcFh, srcIh, PlainFormat(pixtest::Bits(c.bits)), 3, 2, fh,
                     ih);
    EXPECT_EQ(ih.biClrUsed, c.expect) << c.bits;
    EXPECT_EQ(ih.biClrImportant, c.expect) << c.bits;
    EXPECT_EQ(ih.biPlanes, 1) << c.bits;
  }
  // A 24-bit cut-out 2 x 2: no palette, rows at 54.
  EXPECT_EQ(fh.bfOffBits, 54u);
  // The records still hold the loop's last case, 3 x 2 at 24 bits: 9 bytes and 3 of padding make
  // 12 per row, 24 for the image, and 54 + 24 = 78 for the file. Reordering the cases changes
  // these figures.
  EXPECT_EQ(ih.biSizeImage, 24u);
  EXPECT_EQ(fh.bfSize, 78u);
}

}  // namespace
}  // namespace pix

namespace pix {
namespace {

// The three header forms of 16- and 32-bit pixels: fixed masks, bit fields
// in three words after a 40-byte header, and a version 4 header with alpha.
TEST(Headers, PixelFormatsChooseTheirHeaderForm) {
  const ChannelMasks rgb565{0xF800, 0x07E0, 0x001F, 0};
  const ChannelMasks argb{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  const struct {
    PixelFormat format;
    uint32_t infoBytes, compression, rowsAt;
    // The expected bytes after the first 54, each mask stored low byte first; an empty list skips
    // the byte comparison.
    std::vector<uint8_t> tail;
  } cases[] = {
      {PlainFormat(BitCount::Sixteen), 40, 0, 54, {}},
      {PlainFormat(BitCount::ThirtyTwo), 40, 0, 54, {}},
      {{BitCount::Sixteen, true, rgb565},
       40,
       3,
       66,
       {0, 0xF8, 0, 0, 0xE0, 7, 0, 0, 0x1F, 0, 0, 0}},
      {{BitCount::ThirtyTwo, true, argb}, 108, 3, 122, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(BitsOf(c.format.bits)) + " bits, rows at " +
                 std::to_string(c.rowsAt));
    BITMAPFILEHEADER fh;
    BITMAPINFOHEADER ih;
    MakeFreshHeader(3, 2, c.format, fh, ih);
    EXPECT_EQ(ih.biSize, c.infoBytes);
    EXPECT_EQ(ih.biCompression, c.compression);
    EXPECT_EQ(fh.bfOffBits, c.rowsAt);
    // Three 16-bit pixels take 6 bytes and 2 of padding; three 32-bit pixels take 12 and need
    // none.
    const uint32_t stride = c.format.bits == BitCount::Sixteen ? 8 : 12;
    EXPECT_EQ(ih.biSizeImage, 2 * stride);
    EXPECT_EQ(fh.bfSize, c.rowsAt + 2 * stride);
    EXPECT_EQ(ih.biClrUsed, 0u);
    uint8_t tail[kV4HeaderBytes];
    const std::size_t n = EncodeHeaderTail(c.format, tail);
    // The tail is what lies between the 54 fixed bytes and the rows: nothing for the plain forms,
    // 12 bytes of masks for bit fields, and 68 for the version 4 header.
    EXPECT_EQ(kHeadersBytes + n, c.rowsAt);
    if (!c.tail.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(tail, tail + n), c.tail);
    }
    if (c.infoBytes == kV4HeaderBytes) {
      // The alpha mask, then "sRGB" as the color space, then zeros.
      EXPECT_EQ(Load32(tail + 12), 0xFF000000u);
      EXPECT_EQ(Load32(tail + 16), 0x73524742u);
      for (std::size_t i = 20; i < n; ++i) EXPECT_EQ(tail[i], 0) << i;
    }
  }
}

}  // namespace
}  // namespace pix
