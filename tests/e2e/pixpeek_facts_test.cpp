// SPDX-License-Identifier: MIT
// End-to-end tests of pixpeek's --json and --verbose reports: bitmaps of
// every header form, pixel layout and compression, each report checked
// against the file's own bytes and against written-out expected lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "json_reader.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::Json;
using pixtest::RunTool;
using pixtest::TempDir;
using pixtest::TestImage;

// Little-endian fields of a file's bytes, 0 past its end: the tests read
// the files they wrote on their own, not with the tools' decoder.
uint32_t Le(const Bytes& b, std::size_t at, int bytes) {
  // Builds the value from the highest byte down, so each step shifts what is there and adds the
  // next lower byte. The bytes 36 04 00 00 give 0x00000436, which is 1078. At most four bytes fit
  // the result.
  uint32_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) {
    const std::size_t i = at + static_cast<std::size_t>(k);
    // The index is tested for each byte, so a field that straddles the end of the file keeps its
    // stored low bytes and gets zeros above them. The palette checks rely on this where claimed
    // entries run past the end of a small file.
    v = v << 8 | (i < b.size() ? b[i] : 0u);
  }
  return v;
}
uint32_t Le32(const Bytes& b, std::size_t at) { return Le(b, at, 4); }
uint32_t Le16(const Bytes& b, std::size_t at) { return Le(b, at, 2); }

// The inverse of Le32, lowest byte first: Word(0xF000) is the bytes 00 F0 00 00.
Bytes Word(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
}

// `image` with `more` bytes after its header's tail, its rows moved behind
// them.
TestImage WithTail(TestImage image, const Bytes& more) {
  // Appending keeps what the tail already holds in front. An alpha mask added here therefore
  // follows the red, green and blue words that an earlier WithFormat put there.
  image.headerTail.insert(image.headerTail.end(), more.begin(), more.end());
  // Offset and file size grow by the same amount, because the rows keep their length and only
  // start later. biSize is left alone, so the caller decides whether the new bytes count as part
  // of the header or lie behind it.
  image.fh.bfOffBits += static_cast<uint32_t>(more.size());
  image.fh.bfSize += static_cast<uint32_t>(more.size());
  return image;
}

// Changes the header field only and leaves the rows as they are. A file marked 4, 5 or 11 this way
// still holds plain pixel rows, which is enough for tests of what the header says.
TestImage WithCompression(TestImage image, uint32_t compression) {
  image.ih.biCompression = compression;
  return image;
}

// Gives neighboring pixels different 16-bit values: x = 3, y = 1 is 0x369C + 0x0F0F = 0x45AB. The
// mask keeps larger images within 16 bits.
TestImage Pixels16(uint32_t w, uint32_t h) {
  return pixtest::MakeImage(w, h, 16, {}, [](uint32_t x, uint32_t y) {
    return (x * 0x1234u + y * 0x0F0Fu) & 0xFFFFu;
  });
}

// The top byte is FF in each pixel, so an alpha mask of 0xFF000000 reads as opaque. For x = 2, y =
// 1 the value is 0xFF000000 | (0x20406 + 0x302010) = 0xFF322416. The sum must stay below 2^24 to
// leave the top byte to the constant.
TestImage Pixels32(uint32_t w, uint32_t h) {
  return pixtest::MakeImage(w, h, 32, {}, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | (x * 0x10203u + y * 0x302010u);
  });
}

// One file of the tests and what its report must say besides what its
// bytes give.
struct Fixture {
  // Serves as file name, command-line argument, expected "name" and part of the refusal messages.
  // It has to be unique, since the tests write the fixtures into one directory.
  std::string name;
  Bytes bytes;
  const char* form;             // header_form
  // A number is written as text, such as "11", and is compared with the raw text of the JSON
  // number; a known compression is compared as a JSON string.
  std::string compression;      // its key, or the value as a number
  // Empty means that the report must have no "masks" key. Otherwise four values are needed,
  // because the check indexes 0 to 3, with 0 for a missing alpha.
  std::vector<uint32_t> masks;  // the tools' red, green, blue, alpha
  // This can differ from the entries stored in the file: bits3.bmp stores 2 but expects 0 here,
  // because its bit count is refused.
  uint32_t colors;              // the entries the tools read
  // The status that the report states for the file, not pixpeek's exit status, which the tests
  // expect to be 0 for refused files too.
  int status;                   // 0: accepted
  std::string message;          // the refusal's message
};

// Builds the files in memory, and each test writes them to its own directory. The JSON test relies
// on the order, matching array element i to fixture i, and the verbose cases refer to the files by
// name, so a renamed fixture must be renamed there as well.
std::vector<Fixture> Fixtures() {
  using pix::BitCount;
  using pix::PixelFormat;
  std::vector<Fixture> f;
  // The defaults describe an accepted file; only refused fixtures pass a status and a message. The
  // expected form, compression, masks and colors are written by hand, so that they do not come
  // from the code under test.
  const auto add = [&f](std::string name, Bytes bytes, const char* form,
                        std::string compression, std::vector<uint32_t> masks,
                        uint32_t colors, int status = 0,
                        std::string message = "") {
    f.push_back({std::move(name), std::move(bytes), form,
                 std::move(compression), std::move(masks), colors, status,
                 std::move(message)});
  };
  // One ending serves Huffman, JPEG, PNG and the unknown value 11: the expected message calls each
  // of these compressions RLE.
  const std::string kRle = " is RLE Compress !!";

  // The 12-byte core header has 3-byte palette entries, so its palette starts at 14 + 12 = 26 and
  // holds two of them.
  add("core1.bmp", pixtest::EncodeCore(pixtest::MakeF(9, 5, 1)), "core", "none",
      {}, 2);
  // With 24 bits there is no palette, yet the report still has a "header_palette" key, with an
  // empty array, because the header is a core one.
  add("core24.bmp", pixtest::EncodeCore(pixtest::MakeF(5, 4, 24)), "core",
      "none", {}, 0);
  // Sixteen bytes end just after biBitCount, so there is no compression field to read and the
  // expected value is "none".
  add("os2-16.bmp", pixtest::EncodeWithInfoSize(pixtest::MakeF(7, 3, 8), 16),
      "os2", "none", {}, 256);
  // Twenty bytes end just after biCompression, so the header can name RLE4 while the later fields,
  // from biSizeImage on, are absent and reported as 0.
  add("os2-20.bmp",
      pixtest::EncodeWithInfoSize(
          pixtest::RunLengthEncoded(pixtest::MakeF(6, 4, 4)), 20),
      "os2", "rle4", {}, 16);
  // An OS/2 2.x header's 3 is Huffman; the writing tools read a header of
  // 40 bytes and more as the 40-byte layout, whose 3 is bit fields, which
  // 1-bit pixels cannot have.
  add("os2-64.bmp",
      pixtest::EncodeWithInfoSize(WithCompression(pixtest::MakeF(8, 2, 1), 3),
                                  64),
      "os2", "huffman", {}, 2, 12, "This os2-64.bmp" + kRle);
  {
    TestImage img = pixtest::MakeF(7, 3, 8);
    img.ih.biXPelsPerMeter = 2835;
    img.ih.biYPelsPerMeter = 3780;
    // Fewer used colors than the 256 expected below: neither biClrUsed nor biClrImportant reduces
    // the number of entries read.
    img.ih.biClrUsed = 4;
    img.ih.biClrImportant = 2;
    add("info8.bmp", img.Encode(), "info", "none", {}, 256);
  }
  {
    TestImage img = pixtest::TopDown(pixtest::MakeF(9, 2, 1));
    // At 0.0254 meters per inch, 39 pixels per meter is 0.99 dpi. The verbose report must show 1,
    // which tells rounding from cutting off the fraction.
    img.ih.biXPelsPerMeter = 39;
    // A negative resolution checks that the field is read as signed: the report must show -3780
    // and -96 dpi, not a value near 2^32.
    img.ih.biYPelsPerMeter = -3780;
    add("info1.bmp", img.Encode(), "info", "none", {}, 2);
  }
  add("info4.bmp", pixtest::MakeF(5, 3, 4).Encode(), "info", "none", {}, 16);
  add("rle8.bmp", pixtest::RunLengthEncoded(pixtest::MakeF(7, 3, 8)).Encode(),
      "info", "rle8", {}, 256);
  {
    // The run-length data cut after its first code.
    Bytes b = pixtest::RunLengthEncoded(pixtest::MakeF(7, 3, 8)).Encode();
    // 1078 is 14 + 40 + 256 * 4, the start of the run-length data, and the 2 keeps one two-byte
    // code. The cut comes after Encode, so the header fields still describe the full image.
    b.resize(1078 + 2);
    add("rle8cut.bmp", b, "info", "rle8", {}, 256, 16,
        "This rle8cut.bmp is Too Short !!");
  }
  add("info24.bmp", pixtest::MakeF(5, 4, 24).Encode(), "info", "none", {}, 0);
  // The file stores no masks here. The expected ones are the 5-5-5 layout that uncompressed 16-bit
  // pixels have by default.
  add("info16.bmp", Pixels16(4, 2).Encode(), "info", "none",
      {0x7C00, 0x03E0, 0x001F, 0}, 0);
  // With an alpha mask of 0 the image keeps the 40-byte header, its three masks lying behind it.
  // The same colors with an alpha mask give a version 4 header in v4.bmp below.
  add("info32bf.bmp",
      pixtest::WithFormat(
          Pixels32(3, 2),
          PixelFormat{BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0}})
          .Encode(),
      "info", "bitfields", {0xFF0000, 0xFF00, 0xFF, 0}, 0);
  {
    // Compression 6 in a 40-byte header: four mask words after it.
    TestImage img = pixtest::WithFormat(
        Pixels16(4, 2),
        PixelFormat{BitCount::Sixteen, true, {0x0F00, 0x00F0, 0x000F, 0}});
    // The order matters in the inner call: WithFormat has already placed three mask words, so the
    // alpha word becomes the fourth. Only then does 6 replace the compression that WithFormat set.
    // The palette offset becomes 54 + 16 = 70.
    img = WithCompression(WithTail(img, Word(0xF000)), 6);
    add("info16a.bmp", img.Encode(), "info", "alphabitfields",
        {0x0F00, 0x00F0, 0x000F, 0xF000}, 0);
  }
  // 52 is 40 + 3 * 4: the three mask words that would follow a 40-byte header now count as part of
  // it. The palette offset is 14 + 52 = 66 with nothing more to add.
  add("v2.bmp",
      pixtest::EncodeWithInfoSize(
          pixtest::WithFormat(
              Pixels16(4, 2),
              PixelFormat{
                  BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}}),
          52),
      "v2", "bitfields", {0xF800, 0x07E0, 0x001F, 0}, 0);
  // The added word completes the 56 bytes with an alpha mask. The palette offset is 70, as for
  // info16a.bmp, but here it comes from the header size alone.
  add("v3.bmp",
      pixtest::EncodeWithInfoSize(
          WithTail(
              pixtest::WithFormat(
                  Pixels32(3, 2),
                  PixelFormat{
                      BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0}}),
              Word(0xFF000000)),
          56),
      "v3", "bitfields", {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0);
  add("v4.bmp",
      pixtest::WithFormat(
          Pixels32(3, 2),
          PixelFormat{
              BitCount::ThirtyTwo, true, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}})
          .Encode(),
      "v4", "bitfields", {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0);
  {
    // The rest of a version 5 header after the 40 bytes: masks, an
    // embedded profile's color space, endpoints and gammas, then the
    // rendering intent, the profile's offset and size, a reserved word.
    Bytes tail(pix::kV5HeaderBytes - 40, 0);
    // Takes offsets as counted from the start of the header and converts them to the tail, which
    // begins at byte 40: offset 56 is written at tail index 16. Offsets below 40, or less than
    // four bytes from the header's end, would write outside the tail.
    const auto put = [&tail](std::size_t headerOffset, uint32_t v) {
      const Bytes w = Word(v);
      std::copy(w.begin(), w.end(), tail.begin() + (headerOffset - 40));
    };
    put(56, 0x4D424544);  // "MBED"
    put(108, 4);
    // The profile fields are only numbers to be reported; no profile data is added to the file for
    // them to point to.
    put(112, 2000);
    put(116, 16);
    TestImage img = WithTail(pixtest::MakeF(5, 3, 8), tail);
    // WithTail does not change biSize. Left at 40, the file would be reported as "info" and the
    // added bytes would be taken for the start of its palette.
    img.ih.biSize = pix::kV5HeaderBytes;
    add("v5.bmp", img.Encode(), "v5", "none", {}, 256);
  }
  add("jpeg.bmp", WithCompression(pixtest::MakeF(5, 4, 24), 4).Encode(), "info",
      "jpeg", {}, 0, 12, "This jpeg.bmp" + kRle);
  add("png.bmp", WithCompression(pixtest::MakeF(5, 4, 24), 5).Encode(), "info",
      "png", {}, 0, 12, "This png.bmp" + kRle);
  add("comp11.bmp", WithCompression(pixtest::MakeF(5, 4, 24), 11).Encode(),
      "info", "11", {}, 0, 12, "This comp11.bmp" + kRle);
  {
    TestImage img = pixtest::MakeF(9, 2, 1);
    // Changed after the image was made with 1 bit, so the file stores two palette entries while
    // its header claims 3 bits. The -p table then has 1 << 3 = 8 entries, and those after the
    // second are read from the row bytes and beyond.
    img.ih.biBitCount = 3;
    add("bits3.bmp", img.Encode(), "info", "none", {}, 0, 15,
        "This bits3.bmp is Unsupported BMP !! (3 bits per pixel)");
  }
  add("bits2.bmp", pixtest::MakeF(9, 2, 2).Encode(), "info", "none", {}, 4);
  // No masks are expected for 64 bits. The bit count also exercises the guard in the palette
  // counts, since 1u << 64 would be undefined.
  add("bits64.bmp",
      pixtest::MakeImage(
          3, 2, 64, {},
          [](uint32_t x, uint32_t y) { return x * 0x01020304u + y; })
          .Encode(),
      "info", "none", {}, 0);
  // The alpha mask makes this a version 4 header, while the 11-11-10 layout below has none and
  // stays "info". Both have channels wider than 8 bits.
  add("wide1010102.bmp",
      pixtest::WithFormat(Pixels32(3, 2),
                          PixelFormat{BitCount::ThirtyTwo,
                                      true,
                                      {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}})
          .Encode(),
      "v4", "bitfields", {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 0);
  add("wide111110.bmp",
      pixtest::WithFormat(
          Pixels32(3, 2),
          PixelFormat{
              BitCount::ThirtyTwo, true, {0xFFE00000, 0x1FFC00, 0x3FF, 0}})
          .Encode(),
      "info", "bitfields", {0xFFE00000, 0x1FFC00, 0x3FF, 0}, 0);
  // 70 is none of the named header sizes. Being at least 52, it still brings the four mask fields
  // into "info_header", though 8-bit pixels give the report no "masks" object.
  add("other.bmp", pixtest::EncodeWithInfoSize(pixtest::MakeF(5, 3, 8), 70),
      "other", "none", {}, 256);
  return f;
}

// The entries of a palette: `count` of `entryBytes` from `offset`.
void ExpectPalette(const Json& palette, const Bytes& b, uint64_t offset,
                   uint32_t entryBytes, uint32_t count) {
  // A failed assertion here leaves only this function, so the caller goes on with its other
  // checks. Kind and count come first because the loop indexes the array.
  ASSERT_EQ(palette.kind, Json::Kind::Array);
  ASSERT_EQ(palette.items.size(), count);
  for (uint32_t i = 0; i < count; ++i) {
    const Json& e = palette[i];
    // For core1.bmp's header palette, entry 1 lies at 26 + 1 * 3 = 29. Within an entry the bytes
    // run blue, green, red.
    const std::size_t at = offset + std::size_t{i} * entryBytes;
    EXPECT_EQ(e.Keys(), (std::vector<std::string>{"index", "red", "green",
                                                  "blue", "reserved"}));
    EXPECT_EQ(e["index"].Int(), i);
    EXPECT_EQ(e["blue"].Int(), Le(b, at, 1));
    EXPECT_EQ(e["green"].Int(), Le(b, at + 1, 1));
    EXPECT_EQ(e["red"].Int(), Le(b, at + 2, 1));
    // A 3-byte entry has no fourth byte. Reading one would pick up the blue of the next entry, so
    // 0 is expected instead.
    EXPECT_EQ(e["reserved"].Int(), entryBytes == 4 ? Le(b, at + 3, 1) : 0);
  }
}

// Checks the object `o` of fixture `c`, reported with -a, field by field
// against the file's bytes and the fixture's expectations.
void ExpectObjectOfFile(const Json& o, const Fixture& c) {
  SCOPED_TRACE(c.name);
  const Bytes& b = c.bytes;
  // biSize, the first field after the 14-byte file header. It decides which keys the report has
  // and where the other fields lie.
  const uint32_t size = Le32(b, 14);
  const bool core = size == 12;
  // Covers the 16- and 20-byte OS/2 headers. The 64-byte one also has the form "os2" but is not
  // short, so it gets no "header_palette".
  const bool shortHeader = size >= 16 && size < 40;

  // The list is compared as a vector, so the order of the keys is checked along with their
  // presence. The conditional keys below must be added at the place where the report has them.
  std::vector<std::string> keys{"name",        "file_header",    "info_header",
                                "header_form", "width",          "height",
                                "row_order",   "bits_per_pixel", "compression"};
  if (!c.masks.empty()) keys.push_back("masks");
  for (const char* k : {"colors", "palette_offset", "palette_entry_bytes",
                        "palette_entries_stored"}) {
    keys.push_back(k);
  }
  if (size == 108 || size == 124) keys.push_back("color_space");
  if (size == 124) {
    for (const char* k : {"rendering_intent", "profile_offset", "profile_size"})
      keys.push_back(k);
  }
  keys.push_back("palette");
  if (core || shortHeader) keys.push_back("header_palette");
  keys.push_back("accepted");
  if (c.status != 0) {
    keys.push_back("status");
    keys.push_back("message");
  }
  EXPECT_EQ(o.Keys(), keys);

  EXPECT_EQ(o["name"].Str(), c.name);
  const Json& fh = o["file_header"];
  EXPECT_EQ(fh.Keys(),
            (std::vector<std::string>{"bfType", "bfSize", "bfReserved1",
                                      "bfReserved2", "bfOffBits"}));
  EXPECT_EQ(fh["bfType"].Int(), Le16(b, 0));
  EXPECT_EQ(fh["bfSize"].Int(), Le32(b, 2));
  EXPECT_EQ(fh["bfReserved1"].Int(), Le16(b, 6));
  EXPECT_EQ(fh["bfReserved2"].Int(), Le16(b, 8));
  EXPECT_EQ(fh["bfOffBits"].Int(), Le32(b, 10));

  // The fields of the 40-byte layout: offset in the header, bytes, signed.
  const struct {
    const char* key;
    uint32_t at;
    int bytes;
    bool sign;
  } fields[] = {
      {"biSize", 0, 4, false},          {"biWidth", 4, 4, true},
      {"biHeight", 8, 4, true},         {"biPlanes", 12, 2, false},
      {"biBitCount", 14, 2, false},     {"biCompression", 16, 4, false},
      {"biSizeImage", 20, 4, false},    {"biXPelsPerMeter", 24, 4, true},
      {"biYPelsPerMeter", 28, 4, true}, {"biClrUsed", 32, 4, false},
      {"biClrImportant", 36, 4, false}};
  const Json& ih = o["info_header"];
  std::vector<std::string> infoKeys;
  for (const auto& field : fields) infoKeys.push_back(field.key);
  if (size >= 52) {
    for (const char* k : {"redMask", "greenMask", "blueMask", "alphaMask"})
      infoKeys.push_back(k);
  }
  EXPECT_EQ(ih.Keys(), infoKeys);
  // A core header's 16-bit width, height, planes and bit count.
  const uint32_t coreFields[] = {Le16(b, 18), Le16(b, 20), Le16(b, 22),
                                 Le16(b, 24)};
  // Starts at zero, which is the value expected for a field that the header is too short to hold.
  int64_t value[std::size(fields)] = {};
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    const auto& field = fields[i];
    if (core) {
      // Position 0 is the header size, positions 1 to 4 take the 16-bit fields, and the rest do
      // not exist in a core header.
      value[i] = i == 0 ? 12 : i <= 4 ? coreFields[i - 1] : 0;
    } else if (field.at + field.bytes <= size) {
      const uint32_t raw = Le(b, 14 + field.at, field.bytes);
      // The raw value goes through int32_t before it is widened, so 0xFFFFF13C becomes -3780 and
      // not 4294963516.
      value[i] = field.sign ? int64_t{static_cast<int32_t>(raw)} : raw;
    }
    EXPECT_EQ(ih[field.key].Int(), value[i]) << field.key;
  }
  if (size >= 52) {
    EXPECT_EQ(ih["redMask"].Int(), Le32(b, 54));
    EXPECT_EQ(ih["greenMask"].Int(), Le32(b, 58));
    EXPECT_EQ(ih["blueMask"].Int(), Le32(b, 62));
    // A 52-byte header ends before the alpha mask. What lies at offset 66 is then no longer
    // header, so the report must give 0.
    EXPECT_EQ(ih["alphaMask"].Int(), size >= 56 ? Le32(b, 66) : 0);
  }

  const int64_t width = value[1], height = value[2];
  const auto bits = static_cast<uint32_t>(value[4]);
  const auto compression = static_cast<uint32_t>(value[5]);
  EXPECT_EQ(o["header_form"].Str(), c.form);
  // The report gives sizes without a sign; the sign of the height shows only in "row_order".
  EXPECT_EQ(o["width"].Int(), std::llabs(width));
  EXPECT_EQ(o["height"].Int(), std::llabs(height));
  EXPECT_EQ(o["row_order"].Str(), height < 0 ? "top-down" : "bottom-up");
  EXPECT_EQ(o["bits_per_pixel"].Int(), bits);
  const Json& comp = o["compression"];
  // The report writes a compression it has no key for as a number. Its text is compared with the
  // fixture and its value with the header, so both must agree.
  if (comp.kind == Json::Kind::Number) {
    EXPECT_EQ(comp.text, c.compression);
    EXPECT_EQ(comp.Int(), compression);
  } else {
    EXPECT_EQ(comp.Str(), c.compression);
  }
  if (!c.masks.empty()) {
    const Json& m = o["masks"];
    EXPECT_EQ(m.Keys(),
              (std::vector<std::string>{"red", "green", "blue", "alpha"}));
    EXPECT_EQ(m["red"].Int(), c.masks[0]);
    EXPECT_EQ(m["green"].Int(), c.masks[1]);
    EXPECT_EQ(m["blue"].Int(), c.masks[2]);
    EXPECT_EQ(m["alpha"].Int(), c.masks[3]);
  }
  EXPECT_EQ(o["colors"].Int(), c.colors);

  // The palette lies after the header, and after the mask words of a
  // 40-byte header of bit fields (four with compression 6).
  const uint32_t entryBytes = core ? 3 : 4;
  // Only a header of exactly 40 bytes has its masks behind it; larger ones contain them. For
  // info32bf.bmp this gives 54 + 12 = 66.
  uint64_t paletteAt = 14 + uint64_t{size};
  if (size == 40 && (compression == 3 || compression == 6))
    paletteAt += compression == 6 ? 16 : 12;
  // The offset is limited to the file's length, so that entries beyond the end are not counted as
  // stored.
  const uint64_t rowsAt = std::min<uint64_t>(Le32(b, 10), b.size());
  EXPECT_EQ(o["palette_offset"].Int(), paletteAt);
  EXPECT_EQ(o["palette_entry_bytes"].Int(), entryBytes);
  // The comparison guards an unsigned subtraction that would wrap if the rows began before the
  // palette's place. For info8.bmp it gives (1078 - 54) / 4 = 256.
  EXPECT_EQ(o["palette_entries_stored"].Int(),
            rowsAt > paletteAt ? (rowsAt - paletteAt) / entryBytes : 0);
  if (size == 108 || size == 124) {
    EXPECT_EQ(o["color_space"].Int(), Le32(b, 14 + 56));
  }
  if (size == 124) {
    EXPECT_EQ(o["rendering_intent"].Int(), Le32(b, 14 + 108));
    EXPECT_EQ(o["profile_offset"].Int(), Le32(b, 14 + 112));
    EXPECT_EQ(o["profile_size"].Int(), Le32(b, 14 + 116));
  }

  // "palette" holds what -p prints: the entries that the 40 bytes' bit
  // count claims (at most 256), from offset 14 + max(biSize, 40).
  const uint32_t plainBits = Le16(b, 28);
  // Testing for 16 first gives direct-color files no entries and keeps the shift within 32 bits.
  const uint32_t plainCount =
      plainBits >= 16 ? 0 : std::min<uint32_t>(1u << plainBits, 256);
  // For os2-16.bmp this starts at 54 although the palette lies at 30, so entry 0 here holds the
  // same bytes as entry 6 of "header_palette": (54 - 30) / 4 = 6.
  ExpectPalette(o["palette"], b, 14 + std::max<uint64_t>(size, 40), 4,
                plainCount);
  if (core || shortHeader) {
    // Uses the bit count of the header's own layout, which for a core header comes from offset 24
    // and not from 28.
    const uint32_t count = bits >= 16 ? 0 : std::min<uint32_t>(1u << bits, 256);
    ExpectPalette(o["header_palette"], b, paletteAt, entryBytes, count);
  }

  EXPECT_EQ(o["accepted"].kind, Json::Kind::Bool);
  EXPECT_EQ(o["accepted"].boolean, c.status == 0);
  if (c.status != 0) {
    EXPECT_EQ(o["status"].Int(), c.status);
    EXPECT_EQ(o["message"].Str(), c.message);
  }
}

TEST(PixpeekJson, EveryHeaderFormLayoutAndCompressionAgreesWithTheBytes) {
  TempDir dir;
  const std::vector<Fixture> fixtures = Fixtures();
  // One run reports the whole list, which also checks that a refused file does not stop the ones
  // after it.
  std::vector<std::string> args{"--json", "-a"};
  for (const Fixture& c : fixtures) {
    pixtest::WriteFile(dir / c.name, c.bytes);
    args.push_back(c.name);
  }
  // The tool runs inside the directory, so the names it repeats in "name" and in its messages are
  // the bare fixture names.
  const auto r = RunTool("pixpeek", args, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.ErrAfterBanner(), "");
  const Json all = pixtest::ParseJson(r.out);
  ASSERT_EQ(all.kind, Json::Kind::Array);
  // Has to hold before the loop, which uses one index for both lists.
  ASSERT_EQ(all.items.size(), fixtures.size());
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    ExpectObjectOfFile(all[i], fixtures[i]);
  }
  // Without -a or -p there is no palette; else one name alone gives the
  // same object.
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    const auto one =
        RunTool("pixpeek", {"--json", fixtures[i].name}, dir.path());
    EXPECT_EQ(one.status, 0) << fixtures[i].name;
    const Json array = pixtest::ParseJson(one.out);
    ASSERT_EQ(array.items.size(), 1u) << fixtures[i].name;
    // A copy, because the two palette keys are removed from it. The remaining object must equal
    // the single run's, so the other fields may depend neither on -a nor on the other files in the
    // list.
    Json expected = all[i];
    std::erase_if(expected.members, [](const auto& m) {
      return m.first == "palette" || m.first == "header_palette";
    });
    EXPECT_TRUE(array[0] == expected) << fixtures[i].name << ":\n" << one.out;
  }
}

// The rows of a palette table of 16 entries: MakeF's blue, red, green,
// white, then zeros.
std::string FourBitFRows() {
  std::string rows =
      "000\t\t00(000)\t00(000)\tFF(255)\n"
      "001\t\tFF(255)\t00(000)\t00(000)\n"
      "002\t\t00(000)\tFF(255)\t00(000)\n"
      "003\t\tFF(255)\tFF(255)\tFF(255)\n";
  // Entries from 4 up are zero, and the prefix pads the index to three digits: 4 becomes 004 and
  // 12 becomes 012.
  for (int i = 4; i < 16; ++i) {
    rows += (i < 10 ? "00" : "0") + std::to_string(i) +
            "\t\t00(000)\t00(000)\t00(000)\n";
  }
  return rows;
}

const char kNoResolution[] =
    "X Resolution         = 0 Pixel/m, 0 dpi\n"
    "Y Resolution         = 0 Pixel/m, 0 dpi\n"
    "Colors Used          = 0\n"
    "Colors Important     = 0\n";

TEST(PixpeekVerbose, FurtherLinesOfEachFormFollowTheReport) {
  // As a std::string it can be joined to the literals in the table, which two character arrays
  // could not be.
  const std::string none = kNoResolution;
  // Each name must be one that Fixtures() gives, since the file is looked up in the directory
  // written from that list.
  const struct {
    const char* name;
    // Decides whether a further table follows: os2-20.bmp with -a ends with its header palette,
    // while os2-16.bmp with -h has none.
    const char* option;
    // Only what --verbose adds; the ordinary report is taken from a separate run. Offsets are
    // eight hexadecimal digits, so core1.bmp's 14 + 12 = 26 appears as 0000001A.
    std::string lines;
  } cases[] = {
      {"core1.bmp", "-a",
       "Header Form          = OS/2 core, 12 bytes\n"
       "Width                = 9 Pixel\n"
       "Height               = 5 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 1\n"
       "Compression          = none\n" +
           none +
           "Palette Offset       = 0000001A h\n"
           "Palette Entry Size   = 3 Byte\n"
           "Palette Stored       = 2 Entries\n"
           "Palette Read         = 2 Entries\n"
           "Writer Check         = accepted\n"
           "Header Palette Table\n"
           "Entry No\tRed\tGreen\tBlue\n"
           "000\t\t00(000)\t00(000)\tFF(255)\n"
           "001\t\tFF(255)\t00(000)\t00(000)\n"},
      {"core24.bmp", "-a",
       "Header Form          = OS/2 core, 12 bytes\n"
       "Width                = 5 Pixel\n"
       "Height               = 4 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 24\n"
       "Compression          = none\n" +
           none +
           "Palette Offset       = 0000001A h\n"
           "Palette Entry Size   = 3 Byte\n"
           "Palette Stored       = 0 Entries\n"
           "Palette Read         = 0 Entries\n"
           "Writer Check         = accepted\n"},
      {"os2-20.bmp", "-a",
       "Header Form          = OS/2 2.x, 20 bytes\n"
       "Width                = 6 Pixel\n"
       "Height               = 4 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 4\n"
       "Compression          = RLE4\n" +
           none +
           "Palette Offset       = 00000022 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 16 Entries\n"
           "Palette Read         = 16 Entries\n"
           "Writer Check         = accepted\n"
           "Header Palette Table\n"
           "Entry No\tRed\tGreen\tBlue\n" +
           FourBitFRows()},
      {"os2-16.bmp", "-h",
       "Header Form          = OS/2 2.x, 16 bytes\n"
       "Width                = 7 Pixel\n"
       "Height               = 3 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 8\n"
       "Compression          = none\n" +
           none +
           "Palette Offset       = 0000001E h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 256 Entries\n"
           "Palette Read         = 256 Entries\n"
           "Writer Check         = accepted\n"},
      {"os2-64.bmp", "-a",
       "Header Form          = OS/2 2.x, 64 bytes\n"
       "Width                = 8 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 1\n"
       "Compression          = Huffman\n" +
           none +
           "Palette Offset       = 0000004E h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 2 Entries\n"
           "Palette Read         = 2 Entries\n"
           "Writer Check         = status 12, This os2-64.bmp is RLE "
           "Compress !!\n"},
      {"info8.bmp", "-h",
       "Header Form          = info, 40 bytes\n"
       "Width                = 7 Pixel\n"
       "Height               = 3 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 8\n"
       "Compression          = none\n"
       "X Resolution         = 2835 Pixel/m, 72 dpi\n"
       "Y Resolution         = 3780 Pixel/m, 96 dpi\n"
       "Colors Used          = 4\n"
       "Colors Important     = 2\n"
       "Palette Offset       = 00000036 h\n"
       "Palette Entry Size   = 4 Byte\n"
       "Palette Stored       = 256 Entries\n"
       "Palette Read         = 256 Entries\n"
       "Writer Check         = accepted\n"},
      {"info1.bmp", "-p",
       "Header Form          = info, 40 bytes\n"
       "Width                = 9 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = top-down\n"
       "Bits Per Pixel       = 1\n"
       "Compression          = none\n"
       "X Resolution         = 39 Pixel/m, 1 dpi\n"
       "Y Resolution         = -3780 Pixel/m, -96 dpi\n"
       "Colors Used          = 0\n"
       "Colors Important     = 0\n"
       "Palette Offset       = 00000036 h\n"
       "Palette Entry Size   = 4 Byte\n"
       "Palette Stored       = 2 Entries\n"
       "Palette Read         = 2 Entries\n"
       "Writer Check         = accepted\n"},
      {"rle8cut.bmp", "-h",
       "Header Form          = info, 40 bytes\n"
       "Width                = 7 Pixel\n"
       "Height               = 3 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 8\n"
       "Compression          = RLE8\n" +
           none +
           "Palette Offset       = 00000036 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 256 Entries\n"
           "Palette Read         = 256 Entries\n"
           "Writer Check         = status 16, This rle8cut.bmp is Too Short "
           "!!\n"},
      {"info16.bmp", "-h",
       "Header Form          = info, 40 bytes\n"
       "Width                = 4 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 16\n"
       "Compression          = none\n"
       "Red Mask             = 00007C00 h, 5 bits\n"
       "Green Mask           = 000003E0 h, 5 bits\n"
       "Blue Mask            = 0000001F h, 5 bits\n"
       "Alpha Mask           = none\n" +
           none +
           "Palette Offset       = 00000036 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 0 Entries\n"
           "Palette Read         = 0 Entries\n"
           "Writer Check         = accepted\n"},
      {"info16a.bmp", "-h",
       "Header Form          = info, 40 bytes\n"
       "Width                = 4 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 16\n"
       "Compression          = alpha bit fields\n"
       "Red Mask             = 00000F00 h, 4 bits\n"
       "Green Mask           = 000000F0 h, 4 bits\n"
       "Blue Mask            = 0000000F h, 4 bits\n"
       "Alpha Mask           = 0000F000 h, 4 bits\n" +
           none +
           "Palette Offset       = 00000046 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 0 Entries\n"
           "Palette Read         = 0 Entries\n"
           "Writer Check         = accepted\n"},
      {"v2.bmp", "-h",
       "Header Form          = version 2, 52 bytes\n"
       "Width                = 4 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 16\n"
       "Compression          = bit fields\n"
       "Red Mask             = 0000F800 h, 5 bits\n"
       "Green Mask           = 000007E0 h, 6 bits\n"
       "Blue Mask            = 0000001F h, 5 bits\n"
       "Alpha Mask           = none\n" +
           none +
           "Palette Offset       = 00000042 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 0 Entries\n"
           "Palette Read         = 0 Entries\n"
           "Writer Check         = accepted\n"},
      {"v3.bmp", "-h",
       "Header Form          = version 3, 56 bytes\n"
       "Width                = 3 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 32\n"
       "Compression          = bit fields\n"
       "Red Mask             = 00FF0000 h, 8 bits\n"
       "Green Mask           = 0000FF00 h, 8 bits\n"
       "Blue Mask            = 000000FF h, 8 bits\n"
       "Alpha Mask           = FF000000 h, 8 bits\n" +
           none +
           "Palette Offset       = 00000046 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 0 Entries\n"
           "Palette Read         = 0 Entries\n"
           "Writer Check         = accepted\n"},
      {"v4.bmp", "-h",
       "Header Form          = version 4, 108 bytes\n"
       "Width                = 3 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 32\n"
       "Compression          = bit fields\n"
       "Red Mask             = 00FF0000 h, 8 bits\n"
       "Green Mask           = 0000FF00 h, 8 bits\n"
       "Blue Mask            = 000000FF h, 8 bits\n"
       "Alpha Mask           = FF000000 h, 8 bits\n" +
           none +
           "Color Space          = sRGB (73524742 h)\n"
           "Palette Offset       = 0000007A h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 0 Entries\n"
           "Palette Read         = 0 Entries\n"
           "Writer Check         = accepted\n"},
      {"v5.bmp", "-h",
       "Header Form          = version 5, 124 bytes\n"
       "Width                = 5 Pixel\n"
       "Height               = 3 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 8\n"
       "Compression          = none\n" +
           none +
           "Color Space          = embedded profile (4D424544 h)\n"
           "Rendering Intent     = 4 (perceptual)\n"
           "Profile Offset       = 2000 Byte\n"
           "Profile Size         = 16 Byte\n"
           "Palette Offset       = 0000008A h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 256 Entries\n"
           "Palette Read         = 256 Entries\n"
           "Writer Check         = accepted\n"},
      {"comp11.bmp", "-h",
       "Header Form          = info, 40 bytes\n"
       "Width                = 5 Pixel\n"
       "Height               = 4 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 24\n"
       "Compression          = 11\n" +
           none +
           "Palette Offset       = 00000036 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 0 Entries\n"
           "Palette Read         = 0 Entries\n"
           "Writer Check         = status 12, This comp11.bmp is RLE "
           "Compress !!\n"},
      {"bits3.bmp", "-h",
       "Header Form          = info, 40 bytes\n"
       "Width                = 9 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 3\n"
       "Compression          = none\n" +
           none +
           "Palette Offset       = 00000036 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 2 Entries\n"
           "Palette Read         = 0 Entries\n"
           "Writer Check         = status 15, This bits3.bmp is Unsupported "
           "BMP !! (3 bits per pixel)\n"},
      {"bits2.bmp", "-h",
       "Header Form          = info, 40 bytes\n"
       "Width                = 9 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 2\n"
       "Compression          = none\n" +
           none +
           "Palette Offset       = 00000036 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 4 Entries\n"
           "Palette Read         = 4 Entries\n"
           "Writer Check         = accepted\n"},
      {"wide1010102.bmp", "-h",
       "Header Form          = version 4, 108 bytes\n"
       "Width                = 3 Pixel\n"
       "Height               = 2 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 32\n"
       "Compression          = bit fields\n"
       "Red Mask             = 3FF00000 h, 10 bits\n"
       "Green Mask           = 000FFC00 h, 10 bits\n"
       "Blue Mask            = 000003FF h, 10 bits\n"
       "Alpha Mask           = C0000000 h, 2 bits\n" +
           none +
           "Color Space          = sRGB (73524742 h)\n"
           "Palette Offset       = 0000007A h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 0 Entries\n"
           "Palette Read         = 0 Entries\n"
           "Writer Check         = accepted\n"},
      {"other.bmp", "-h",
       "Header Form          = other, 70 bytes\n"
       "Width                = 5 Pixel\n"
       "Height               = 3 Pixel\n"
       "Row Order            = bottom-up\n"
       "Bits Per Pixel       = 8\n"
       "Compression          = none\n" +
           none +
           "Palette Offset       = 00000054 h\n"
           "Palette Entry Size   = 4 Byte\n"
           "Palette Stored       = 256 Entries\n"
           "Palette Read         = 256 Entries\n"
           "Writer Check         = accepted\n"},
  };
  TempDir dir;
  for (const Fixture& f : Fixtures()) pixtest::WriteFile(dir / f.name, f.bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The report as it always was, then the further lines, wherever the
    // option stands.
    const auto plain = RunTool("pixpeek", {c.option, c.name}, dir.path());
    // Without a good plain report there is nothing to compare with, so the test stops here.
    ASSERT_EQ(plain.status, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--verbose", c.option, c.name},
          std::vector<std::string>{c.option, c.name, "--verbose"}}) {
      const auto r = RunTool("pixpeek", args, dir.path());
      EXPECT_EQ(r.status, 0);
      // Exact equality shows both that the further lines come last and that --verbose leaves the
      // text before them unchanged.
      EXPECT_EQ(r.out, plain.out + c.lines);
      EXPECT_EQ(r.ErrAfterBanner(), "");
    }
  }
}

// Every label stands in the same column as the report's, a line each.
TEST(PixpeekVerbose, EveryLineIsALabelAndAValue) {
  TempDir dir;
  for (const Fixture& f : Fixtures()) {
    pixtest::WriteFile(dir / f.name, f.bytes);
    const auto r = RunTool("pixpeek", {"--verbose", f.name}, dir.path());
    EXPECT_EQ(r.status, 0) << f.name;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < r.out.size();) {
      const std::size_t end = r.out.find('\n', at);
      // The last line must end in a newline too. Stopping here also matters for the loop: npos + 1
      // is 0, which would start over from the first line.
      ASSERT_NE(end, std::string::npos) << f.name;
      const std::string line = r.out.substr(at, end - at);
      // Matches the tool's text letter for letter. This line has no value and is shorter than 20
      // characters, so the substr below would throw on it.
      if (line != "No Paltte") {
        // Labels are padded to 20 columns and the separator follows: "Header Form" has 11
        // characters, then come 10 spaces, which puts the equals sign at index 21.
        EXPECT_EQ(line.substr(20, 3), " = ") << f.name << ": " << line;
      }
      ++lines;
      at = end + 1;
    }
    // The 15 are the further lines common to the forms: six from the header form to the
    // compression, four for resolution and color counts, four for the palette and the writer
    // check. The 9 stand for the report before them. Masks, color space and profile lines only add
    // to this.
    EXPECT_GE(lines, 9u + 15u) << f.name;
  }
}

}  // namespace
