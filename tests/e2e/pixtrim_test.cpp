// SPDX-License-Identifier: MIT
// End-to-end tests of the pixtrim binary on bitmaps the tests write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "bits.hpp"
#include "bmpfile.hpp"
#include "e2e_tools.hpp"
#if defined(PIX_E2E_NATIVE)
#include "hostile_run.hpp"
#endif
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::RunTool;
using pixtest::TempDir;
using pixtest::TestImage;

// The tests compare this text byte for byte, spelling and tabs included, so a change to the tool's
// usage message must be made here too. In the ladder below it follows the error line for most
// statuses, while the range errors (13) and the failed create (17) come without it.
const std::string kUsage =
    "Usage:\npixtrim [-option] [Souce Bmp File] [Destnation Bmp File]\n"
    "-option :\n\t\t-x=[start,][end]\n\t\t-y=[start,][end]\n";

// Bytes of a stored row of `lineBytes` packed bytes.
uint32_t Stride(std::size_t lineBytes) {
  // Rounds up to a multiple of 4, the row alignment of the BMP format: 9 packed bytes give (9 + 3)
  // / 4 * 4 = 12, and 4 stay 4.
  return static_cast<uint32_t>((lineBytes + 3) / 4 * 4);
}

// A source of the given stored rows (file order, packed bytes without pad),
// with a palette of distinct entries and header fields that a copy must
// keep.
TestImage Source(uint16_t bits, uint32_t width,
                 const std::vector<Bytes>& rows) {
  TestImage img;
  pix::MakeFreshHeader(width, static_cast<uint32_t>(rows.size()),
                       pixtest::Bits(bits), img.fh, img.ih);
  // These fields get values other than zero so that a cut which rebuilds its header instead of
  // carrying the source's over fails the byte comparison with Expected.
  img.fh.bfReserved1 = 0x1234;
  img.ih.biXPelsPerMeter = 2835;
  img.ih.biYPelsPerMeter = -7;
  img.ih.biClrImportant = 2;
  for (uint32_t i = 0; i < pix::ColorCount(pixtest::Bits(bits)); ++i) {
    // The step keeps the entries of one palette distinct, so a shifted or reordered palette shows.
    // From entry 238 on the sum also carries into the fourth byte, which a copy has to keep as
    // well.
    img.palette.push_back(0x00103050u + 0x00010203u * i);
  }
  for (Bytes row : rows) {
    // The loop variable is a copy, so padding it leaves the caller's packed rows as they were. The
    // same packed length then serves to work out the stride again in Expected.
    row.resize(Stride(row.size()), 0);
    img.rows.push_back(row);
  }
  return img;
}

// The cut-out of `src` as the format defines it: the source's headers with
// the new geometry and sizes, one plane, no count of entries beyond the
// palette, the whole palette, the rows with zero pad.
TestImage Expected(const TestImage& src, uint32_t width,
                   const std::vector<Bytes>& rows) {
  // Starting from a full copy means that every field not set below is expected to come through
  // unchanged, the reserved word and the resolution among them.
  TestImage img = src;
  const uint32_t entries = pix::ColorCount(pixtest::Bits(src.ih.biBitCount));
  img.ih.biPlanes = 1;
  // Both counts are capped at what the palette can hold. Source sets biClrImportant to 2, which
  // stays 2 at 1 bit with its 2 entries but becomes 0 at 24 bits, where there is no palette.
  img.ih.biClrUsed = std::min(img.ih.biClrUsed, entries);
  img.ih.biClrImportant = std::min(img.ih.biClrImportant, entries);
  // The first row sets the stride for all, so the rows must be of one length. An empty list makes
  // at() throw rather than give a picture without rows.
  const uint32_t stride = Stride(rows.at(0).size());
  img.ih.biWidth = static_cast<int32_t>(width);
  img.ih.biHeight = static_cast<int32_t>(rows.size());
  img.ih.biSizeImage = stride * static_cast<uint32_t>(rows.size());
  // 54 is the 14-byte file header plus the 40-byte info header, and each palette entry takes 4
  // bytes. At 8 bits the rows therefore start at 54 + 4 * 256 = 1078.
  img.fh.bfOffBits = 54 + 4 * pix::ColorCount(pixtest::Bits(src.ih.biBitCount));
  img.fh.bfSize = img.fh.bfOffBits + img.ih.biSizeImage;
  img.rows.clear();
  for (Bytes row : rows) {
    row.resize(stride, 0);
    img.rows.push_back(row);
  }
  return img;
}

// An empty `out` stands for a missing out.bmp as well as for an empty one, so a test that must
// tell them apart has to look at the directory.
struct Trimmed {
  pixtest::RunResult run;
  Bytes out;
};

// Writes `src` as in.bmp into `dir`, runs pixtrim there with `options`, and
// reads out.bmp.
Trimmed Trim(const TempDir& dir, const Bytes& src,
             std::vector<std::string> options) {
  pixtest::WriteFile(dir / "in.bmp", src);
  options.insert(options.end(), {"in.bmp", "out.bmp"});
  // The names are relative, so the directory handed over as the third argument is what makes the
  // tool find in.bmp and put out.bmp beside it.
  Trimmed t{RunTool("pixtrim", options, dir.path()), {}};
  if (pixtest::Exists(dir / "out.bmp"))
    t.out = pixtest::ReadFile(dir / "out.bmp");
  return t;
}

TEST(Pixtrim, CutsEachBitCountToTheExactBytes) {
  // The wanted bytes include the unused bits at the end of a row, which hold whatever follows in
  // the source. In the first case 0xB2 0xC5 is 10110010 11000101; columns 3 to 8 are 100101,
  // columns 9 and 10 add 10, and the byte becomes 10010110 = 0x96. Masking those bits to zero
  // would fail here. Where the source row has no further byte, zeros move in: 0x12 0x34 0x56 from
  // column 1 gives 0x23 0x45 0x60.
  const struct {
    const char* what;
    uint16_t bits;
    uint32_t width;
    std::vector<Bytes> rows;  // stored rows, bottom first
    std::vector<std::string> options;
    uint32_t destWidth;
    std::vector<Bytes> want;
  } cases[] = {
      {"1 bit: columns 9 and 10 fill the last bits",
       1,
       16,
       {{0xB2, 0xC5}, {0x0F, 0x81}},
       {"-x=3,8"},
       6,
       {{0x96}, {0x7C}}},
      {"1 bit: a whole byte from column 1",
       1,
       9,
       {{0xB2, 0xFF}, {0x4C, 0x00}},
       {"-x=1,8"},
       8,
       {{0x65}, {0x98}}},
      {"1 bit: the source's trailing bits follow column 10",
       1,
       11,
       {{0x0A, 0xD8}, {0xF0, 0x1F}},
       {"-x=5,"},
       6,
       {{0x5B}, {0x03}}},
      {"1 bit: zero past the source row",
       1,
       8,
       {{0xFF}, {0x81}},
       {"-x=1,7"},
       7,
       {{0xFE}, {0x02}}},
      {"4 bits: the source's trailing nibble follows column 6",
       4,
       7,
       {{0x12, 0x34, 0x56, 0x7A}, {0xFE, 0xDC, 0xBA, 0x98}},
       {"-x=2,6"},
       5,
       {{0x34, 0x56, 0x7A}, {0xDC, 0xBA, 0x98}}},
      {"4 bits: an odd start, zero past the source row",
       4,
       6,
       {{0x12, 0x34, 0x56}, {0xAB, 0xCD, 0xEF}},
       {"/X=1,"},
       5,
       {{0x23, 0x45, 0x60}, {0xBC, 0xDE, 0xF0}}},
      {"8 bits",
       8,
       5,
       {{10, 20, 30, 40, 50}, {1, 2, 3, 4, 5}},
       {"-x=1,3"},
       3,
       {{20, 30, 40}, {2, 3, 4}}},
      {"24 bits: no palette",
       24,
       3,
       {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {11, 12, 13, 14, 15, 16, 17, 18, 19}},
       {"-x=1,2"},
       2,
       {{4, 5, 6, 7, 8, 9}, {14, 15, 16, 17, 18, 19}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const TestImage src = Source(c.bits, c.width, c.rows);
    const Trimmed t = Trim(dir, src.Encode(), c.options);
    EXPECT_EQ(t.run.status, 0) << c.what;
    // Anything behind the banner on the error stream, even a warning, fails a successful cut.
    EXPECT_EQ(t.run.ErrAfterBanner(), "") << c.what;
    // Comparing whole encoded files covers headers, palette and pad bytes along with the pixels.
    EXPECT_EQ(t.out, Expected(src, c.destWidth, c.want).Encode()) << c.what;
  }
}

TEST(Pixtrim, KeepsTheRowsAndColumnsOfTheRange) {
  for (const uint16_t bits : {1, 2, 4, 8, 24}) {
    TempDir dir;
    const TestImage src = pixtest::MakeF(101, 80, bits);
    // Both ends of a range are included: 11 to 50 is 40 columns and 20 to 29 is 10 rows. Column 11
    // starts inside a byte at 1, 2 and 4 bits, so these depths go through the shifting of bits
    // while 8 and 24 move whole bytes.
    const Trimmed t = Trim(dir, src.Encode(), {"-x=11,50", "-y=20,29"});
    // The fatal form ends the whole test, as there would be no output for the later steps to
    // decode.
    ASSERT_EQ(t.run.status, 0) << bits;
    TestImage got;
    ASSERT_TRUE(pixtest::DecodeImage(t.out, got)) << bits;
    ASSERT_EQ(got.ih.biWidth, 40);
    ASSERT_EQ(got.ih.biHeight, 10);
    EXPECT_EQ(got.palette, src.palette);
    for (uint32_t y = 0; y < 10; ++y) {
      for (uint32_t x = 0; x < 40; ++x) {
        // Pixel (0, 0) of the cut must equal (11, 20) of the source, with y counted from the top
        // of the picture although the rows are stored from the bottom.
        ASSERT_EQ(PixelAt(got, x, y), PixelAt(src, x + 11, y + 20))
            << bits << " bits, x " << x << ", y " << y;
      }
    }
  }
}

TEST(Pixtrim, TopRowsAreTheLastStoredRows) {
  TempDir dir;
  const TestImage src = pixtest::MakeF(101, 80, 4);
  const Trimmed t = Trim(dir, src.Encode(), {"-y=0,9"});
  ASSERT_EQ(t.run.status, 0);
  // Rows are held in file order, bottom first, so picture rows 0 to 9 are the last ten stored
  // ones. They keep their stored order in the cut, whose height stays positive.
  const std::vector<Bytes> top(src.rows.end() - 10, src.rows.end());
  EXPECT_EQ(t.out, Expected(src, 101, top).Encode());
}

TEST(Pixtrim, WholeCopyEqualsTheSource) {
  for (const uint16_t bits : {1, 2, 4, 8, 24}) {
    TempDir dir;
    // Without a range option the cut is the whole picture, and the copy must match the source byte
    // for byte, headers included.
    const Bytes src = pixtest::MakeF(13, 7, bits).Encode();
    pixtest::WriteFile(dir / "pic.bmp", src);
    // The file-name rule gives pic.bmp and copy.bmp.
    const auto r = RunTool("pixtrim", {"pic", "copy"}, dir.path());
    EXPECT_EQ(r.status, 0) << bits;
    EXPECT_EQ(pixtest::ReadFile(dir / "copy.bmp"), src) << bits;
  }
}

TEST(Pixtrim, RowsComeFromTheSourceOffsetAndFollowTheWholePalette) {
  const TestImage plain = pixtest::MakeF(9, 4, 8);
  // A gap between palette and rows: the cut-out has none.
  TestImage gap = plain;
  // Offset and file size move together, so the header stays consistent and the 10 extra bytes lie
  // between palette and rows. The wanted result is the plain encoding, without them.
  gap.fh.bfOffBits += 10;
  gap.fh.bfSize += 10;
  // A longer info header: its palette follows all of it, and the copy's
  // header is 40 bytes long.
  Bytes v4 = plain.Encode();
  // Offset 54 is the end of the 40-byte info header, and 40 + 68 makes the 108 bytes stored at
  // offset 14 below. The filler 0xEE is not zero, so any of it reaching the copy would show.
  v4.insert(v4.begin() + 54, 68, 0xEE);
  // Rows and file end have moved by the inserted 68 bytes. The raw offsets 10, 2 and 14 are those
  // of the row offset, the file size and the info header's length.
  pix::Store32(&v4[10], plain.fh.bfOffBits + 68);
  pix::Store32(&v4[2], plain.fh.bfSize + 68);
  pix::Store32(&v4[14], 108);
  // Only 16 palette entries in the file: the copy carries 256, the 16 and
  // the bytes behind them, zero where the file ends.
  TestImage few = plain;
  few.ih.biClrUsed = 16;
  few.palette.resize(16);
  // Sixteen entries of 4 bytes put the rows directly behind them, at 54 + 64 = 118.
  few.fh.bfOffBits = 54 + 64;
  few.fh.bfSize = few.fh.bfOffBits + few.ih.biSizeImage;
  const Bytes fewBytes = few.Encode();
  TestImage fewCut = plain;
  fewCut.ih.biClrUsed = 16;
  // Builds the wanted palette from the raw file. Behind the 64 palette bytes come 4 rows of 12
  // bytes, so 112 bytes are there: entries 0 to 15 are real, 16 to 27 are made of pixel data, and
  // 28 to 255 are zero from the resize.
  Bytes tail(fewBytes.begin() + 54, fewBytes.end());
  tail.resize(1024, 0);
  for (uint32_t i = 0; i < 256; ++i)
    fewCut.palette[i] = pix::Load32(&tail[4 * i]);

  // The last stored row may lack its pad bytes.
  Bytes padless = plain.Encode();
  // A row of 9 pixels at 8 bits is stored in 12 bytes, so taking off 3 removes pad alone. The
  // ladder's short.bmp loses 5 bytes and is refused.
  padless.resize(padless.size() - 3);

  const struct {
    const char* what;
    Bytes src, want;
  } cases[] = {{"gap", gap.Encode(), plain.Encode()},
               {"last row's pad missing", padless, plain.Encode()},
               {"info header of 108 bytes", v4, plain.Encode()},
               {"16 entries", fewBytes, fewCut.Encode()}};
  for (const auto& c : cases) {
    TempDir dir;
    const Trimmed t = Trim(dir, c.src, {});
    EXPECT_EQ(t.run.status, 0) << c.what;
    // Guards the read at offset 10 below, since `out` is empty when the tool made no file.
    ASSERT_GE(t.out.size(), 54u) << c.what;
    EXPECT_EQ(pix::Load32(&t.out[10]), 1078u) << c.what;
    EXPECT_EQ(t.out, c.want) << c.what;
  }
}

// Fixtures for the ladder, each written into `dir`.
void WriteLadderFiles(const TempDir& dir) {
  const TestImage good = pixtest::MakeF(9, 5, 8);
  pixtest::WriteFile(dir / "in.bmp", good.Encode());
  pixtest::WriteFile(dir / "exists.bmp", {1, 2, 3});
  const std::string text = "hello, not a bitmap";
  pixtest::WriteFile(dir / "text.bmp", Bytes(text.begin(), text.end()));
  // Each variant differs from the good picture in one field, so the status it brings can be put
  // down to that field alone.
  auto variant = [&](const char* name, auto change) {
    TestImage img = good;
    change(img);
    pixtest::WriteFile(dir / name, img.Encode());
  };
  variant("rle.bmp", [](TestImage& i) { i.ih.biCompression = 4; });
  variant("core.bmp", [](TestImage& i) { i.ih.biSize = 13; });
  variant("bits3.bmp", [](TestImage& i) { i.ih.biBitCount = 3; });
  // INT32_MIN has no positive counterpart in 32 bits, so a height negated to get a row count would
  // overflow. The ladder expects the value itself in the message.
  variant("neg.bmp", [](TestImage& i) { i.ih.biHeight = INT32_MIN; });
  TestImage flat = pixtest::MakeF(9, 5, 24);
  flat.ih.biWidth = 0;
  pixtest::WriteFile(dir / "wide0.bmp", flat.Encode());
  Bytes cut = good.Encode();
  cut.resize(cut.size() - 5);  // the last row's pad and two of its pixels
  pixtest::WriteFile(dir / "short.bmp", cut);
  // A fatal assertion needs a function returning void, and here it leaves only this helper, not
  // the calling test. The dot in the folder's name keeps the file-name rule from adding .bmp to
  // it.
  ASSERT_EQ(mkdir((dir / "sub.d").c_str(), 0700), 0);
}

TEST(Pixtrim, LadderMessagesAndStatusesLeaveNothingBehind) {
  TempDir dir;
  WriteLadderFiles(dir);
  // Taken after the fixtures are written. As every case must leave this same listing, one
  // directory can serve them all.
  const auto before = dir.List();
  const std::string u = kUsage;
  // Several cases pin which error wins when more than one applies. With missing.bmp and exists.bmp
  // the existing destination is reported (4), not the missing source (2); short.bmp is refused
  // (16) before its bad range is; and a bad X range comes before a bad Y range. A range of a
  // single pixel, such as -x=5,5, is an error too, and so is -y=4, on a picture of 5 rows.
  const struct {
    std::vector<std::string> args;
    int status;
    // What must follow the banner, compared in full.
    std::string err;
  } cases[] = {
    {{}, 1, "Input File No Present !!\n" + u},
    {{"-q=3", "in.bmp", "o.bmp"}, 5, "OptionInvalid !!\n" + u},
    {{"in.bmp", "o.bmp", "/"}, 5, "OptionInvalid !!\n" + u},
    {{"in.bmp", "o.bmp", "-x=2147483648"}, 5, "OptionInvalid !!\n" + u},
    {{"-x=1,5"}, 11, "Input File No Present !!\n" + u},
    {{"in.bmp"}, 11, "Output File No Present !!\n" + u},
    {{"missing.bmp", "exists.bmp"}, 4, "This exists.bmp is EXIST !!\n" + u},
    {{"missing", "o"}, 2, "Cant' Find missing.bmp !!:\n" + u},
    {{"sub.d", "o.bmp"}, 2, "Cant' Find sub.d !!:\n" + u},
#if defined(PIX_E2E_POSIX_TOOLS)
    // A device is read as a stream: /dev/null is empty (a POSIX device;
    // Windows has none by that name).
    {{"/dev/null", "o.bmp"}, 3, "This /dev/null is Not BMP Files !!\n" + u},
#endif
    {{"text.bmp", "o.bmp"}, 3, "This text.bmp is Not BMP Files !!\n" + u},
    {{"rle.bmp", "o.bmp"}, 12, "This rle.bmp is RLE Compress !!\n" + u},
    {{"core.bmp", "o.bmp"},
     15,
     "This core.bmp is Unsupported BMP !! (info header of 13 bytes)\n" + u},
    {{"bits3.bmp", "o.bmp"},
     15,
     "This bits3.bmp is Unsupported BMP !! (3 bits per pixel)\n" + u},
    {{"wide0.bmp", "o.bmp"},
     15,
     "This wide0.bmp is Unsupported BMP !! (width 0)\n" + u},
    {{"neg.bmp", "o.bmp"},
     15,
     "This neg.bmp is Unsupported BMP !! (height -2147483648)\n" + u},
    // A truncated source is refused before its ranges are looked at.
    {{"-x=5,5", "short.bmp", "o.bmp"},
     16,
     "This short.bmp is Too Short !!\n" + u},
    {{"-x=8,3", "in.bmp", "o.bmp"},
     13,
     "ERROR : Too big Start to End in X_DATA\n"},
    {{"-x=5,5", "-y=4,1", "in.bmp", "o.bmp"},
     13,
     "ERROR : Cut pixel is None in X_DATA\n"},
    {{"-y=4,1", "in.bmp", "o.bmp"},
     13,
     "ERROR : Too big Start to End in Y_DATA\n"},
    {{"-y=4,", "in.bmp", "o.bmp"}, 13, "ERROR : Cut pixel is None in Y_DATA\n"},
    {{"in.bmp", "nodir/o.bmp"}, 17, "Can't Create nodir/o.bmp !!\n"},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(c.args);
    const auto r = RunTool("pixtrim", c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.ErrAfterBanner(), c.err) << label;
    // The banner is cut off by ErrAfterBanner, so its start is checked on the raw error text,
    // which also shows that it is printed on failing runs.
    EXPECT_EQ(r.err.substr(0, 8), "pixtrim ") << label;
    EXPECT_EQ(r.out, "") << label;
    // Neither a partial destination nor a temporary may remain after a failure.
    EXPECT_EQ(dir.List(), before) << label;
  }
}

TEST(Pixtrim, NeverOverwritesAnyEntry) {
  TempDir dir;
  pixtest::WriteFile(dir / "in.bmp", pixtest::MakeF(9, 5, 4).Encode());
  pixtest::WriteFile(dir / "plain.bmp", {7, 7});
  pixtest::WriteFile(dir / "locked.bmp", {8, 8});
  // With no permission bits the file may not be readable, yet its name is still taken, so the tool
  // has to go by the entry and not by whether it can open it.
  ASSERT_EQ(chmod((dir / "locked.bmp").c_str(), 0), 0);
  // in.bmp is source and destination at once in its run.
  std::vector<std::string> names = {"plain.bmp", "locked.bmp", "in.bmp"};
  // A dangling symbolic link and a FIFO are entries only POSIX tools see
  // as such.
  if (pixtest::kPosixTools) {
    // A check that follows links would find nothing at this name, and a create through it would
    // make target.bmp. The last line of the test looks for that file.
    ASSERT_EQ(symlink("target.bmp", (dir / "dangling.bmp").c_str()), 0);
    // Opening a FIFO for reading waits for a writer, so a tool that opens the destination to see
    // whether it exists would hang here.
    ASSERT_EQ(mkfifo((dir / "fifo.bmp").c_str(), 0600), 0);
    names.insert(names.end(), {"dangling.bmp", "fifo.bmp"});
  }
  const auto before = dir.List();
  for (const std::string& name : names) {
    const auto r = RunTool("pixtrim", {"in.bmp", name}, dir.path());
    EXPECT_EQ(r.status, 4) << name;
    EXPECT_EQ(r.ErrAfterBanner(), "This " + name + " is EXIST !!\n" + kUsage);
  }
  EXPECT_EQ(dir.List(), before);
  EXPECT_EQ(pixtest::ReadFile(dir / "plain.bmp"), (Bytes{7, 7}));
  // The mode has to be restored before the contents can be read back.
  ASSERT_EQ(chmod((dir / "locked.bmp").c_str(), 0600), 0);
  EXPECT_EQ(pixtest::ReadFile(dir / "locked.bmp"), (Bytes{8, 8}));
  EXPECT_FALSE(pixtest::Exists(dir / "target.bmp"));
}

// ---------------------------------------------------------------------------
// Tiles.

// The names of the tiles `first` to `last` of the pattern "t%02d".
std::vector<std::string> TileNames(int count) {
  // Matches the order of a sorted listing as long as `count` is at most 100, because t100 would
  // sort before t11.
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back((i < 10 ? "t0" : "t") + std::to_string(i) + ".bmp");
  }
  return names;
}

// The entries of `dir` that are no source named `sources`.
std::vector<std::string> Made(const TempDir& dir,
                              const std::vector<std::string>& sources) {
  // Keeps the order of the listing and does not drop hidden entries, so a leftover temporary makes
  // a comparison with TileNames fail.
  std::vector<std::string> made;
  for (const auto& n : dir.List()) {
    if (std::find(sources.begin(), sources.end(), n) == sources.end())
      made.push_back(n);
  }
  return made;
}

TEST(PixtrimTiles, EachTileIsTheSingleCutOfItsRectangle) {
  // The factor 11 is the picture's height, so x * 11 + y numbers the pixels without repeats. The
  // first term fills the top byte too, so losing the fourth byte of a 32-bit pixel would show.
  const auto f32 = [] {
    return pixtest::MakeImage(38, 11, 32, {}, [](uint32_t x, uint32_t y) {
      return 0x01000000u * (x + y) + 0x010203u * (x * 11 + y);
    });
  };
  const struct {
    const char* what;
    TestImage src;
  } sources[] = {
      {"1 bit", pixtest::MakeF(38, 11, 1)},
      {"4 bits", pixtest::MakeF(38, 11, 4)},
      {"8 bits", pixtest::MakeF(38, 11, 8)},
      {"24 bits", pixtest::MakeF(38, 11, 24)},
      {"32 bits", f32()},
      {"24 bits, top row first", pixtest::TopDown(pixtest::MakeF(38, 11, 24))},
      {"4 bits, run-length encoded",
       pixtest::RunLengthEncoded(pixtest::MakeF(38, 11, 4))},
      {"8 bits, run-length encoded",
       pixtest::RunLengthEncoded(pixtest::MakeF(38, 11, 8))},
  };
  // Tiles and the rectangles they cover: the whole picture in tiles of 5
  // by 4 (8 in a row, edges 3 wide and 3 high); a range in tiles of 4 by 3
  // (9 in a row, more than are written at once), whose first columns of a
  // 1- or 4-bit tile lie inside a byte; rows of the whole width.
  const struct {
    std::vector<std::string> options;
    // The range as it should come out of the options: -x=1,36 is left 1 and width 36, and -y=2, on
    // 11 rows is top 2 and height 9. The edge tiles are at least 3 pixels wide and high in each
    // tiling, which the test needs, as a single cut of one column or row is refused.
    uint32_t left, top, width, height, tileWidth, tileHeight;
  } tilings[] = {
      {{"--tiles=5,4"}, 0, 0, 38, 11, 5, 4},
      {{"-x=1,36", "-y=2,", "--tiles=4,3"}, 1, 2, 36, 9, 4, 3},
      {{"--tiles=38,4"}, 0, 0, 38, 11, 38, 4},
  };
  for (const auto& s : sources) {
    for (const auto& t : tilings) {
      SCOPED_TRACE(std::string(s.what) + ", " + t.options.back());
      TempDir dir;
      pixtest::WriteFile(dir / "in.bmp", s.src.Encode());
      std::vector<std::string> args = t.options;
      args.insert(args.end(), {"in.bmp", "t%02d"});
      const auto r = RunTool("pixtrim", args, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.ErrAfterBanner(), "");
      // Rounds up so that a partial edge tile counts: 38 columns in tiles of 5 give 42 / 5 = 8,
      // and 11 rows in tiles of 4 give 14 / 4 = 3, thus 24 tiles.
      const uint32_t columns = (t.width + t.tileWidth - 1) / t.tileWidth;
      const uint32_t rows = (t.height + t.tileHeight - 1) / t.tileHeight;
      const auto names = TileNames(static_cast<int>(columns * rows));
      ASSERT_EQ(Made(dir, {"in.bmp"}), names);
      for (uint32_t i = 0; i < columns * rows; ++i) {
        // Tiles are numbered along the rows from the top left. Of those 24, tile 23 has column 23
        // % 8 = 7 and row 23 / 8 = 2, so it starts at x 35, y 8.
        const uint32_t x = t.left + i % columns * t.tileWidth;
        const uint32_t y = t.top + i / columns * t.tileHeight;
        // The tile is clipped to the range and then made inclusive, as the options expect: from 35
        // the end is min(40, 38) - 1 = 37.
        const uint32_t x2 = std::min(x + t.tileWidth, t.left + t.width) - 1;
        const uint32_t y2 = std::min(y + t.tileHeight, t.top + t.height) - 1;
        const auto cut =
            RunTool("pixtrim",
                    {"-x=" + std::to_string(x) + "," + std::to_string(x2),
                     "-y=" + std::to_string(y) + "," + std::to_string(y2),
                     "in.bmp", "cut.bmp"},
                    dir.path());
        ASSERT_EQ(cut.status, 0) << cut.err;
        // Both files come from the tool itself, so this shows that the two paths agree. That a
        // single cut is right is left to the tests above.
        EXPECT_EQ(pixtest::ReadFile(dir / names[i]),
                  pixtest::ReadFile(dir / "cut.bmp"))
            << "tile " << i;
        // The tool refuses an existing destination, so the next tile's cut would fail with status
        // 4 if this file stayed.
        ASSERT_EQ(unlink((dir / "cut.bmp").c_str()), 0);
      }
    }
  }
}

TEST(PixtrimTiles, EdgeTilesMayBeOnePixelWideOrHigh) {
  // These tiles are compared with written-out bytes, because the single cut used in the test above
  // refuses a range of one pixel. Tiles go from the top left while rows are stored bottom first:
  // in the 3 by 3 case tile 0 holds {4, 5} and {7, 8}, and the bottom row {1, 2} comes only in
  // tile 2.
  const struct {
    const char* what;
    uint16_t bits;
    uint32_t width;
    std::vector<Bytes> rows;  // stored rows, bottom first
    std::vector<std::string> options;
    // Each tile: its width and its stored rows.
    std::vector<std::pair<uint32_t, std::vector<Bytes>>> tiles;
  } cases[] = {
      {"1 bit: the ninth column alone",
       1,
       9,
       {{0xB2, 0x80}, {0x4C, 0x00}},
       {"--tiles=8,2"},
       {{8, {{0xB2}, {0x4C}}}, {1, {{0x80}, {0x00}}}}},
      {"4 bits: the source's next nibble follows a last column",
       4,
       4,
       {{0x12, 0x34}, {0x56, 0x78}},
       {"-x=0,2", "--tiles=2,2"},
       {{2, {{0x12}, {0x56}}}, {1, {{0x34}, {0x78}}}}},
      {"8 bits: a last column and a bottom row alone",
       8,
       3,
       {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
       {"--tiles=2,2"},
       {{2, {{4, 5}, {7, 8}}}, {1, {{6}, {9}}}, {2, {{1, 2}}}, {1, {{3}}}}},
      {"24 bits: tiles of one pixel",
       24,
       2,
       {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
       {"--tiles=1,1"},
       {{1, {{7, 8, 9}}},
        {1, {{10, 11, 12}}},
        {1, {{1, 2, 3}}},
        {1, {{4, 5, 6}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const TestImage src = Source(c.bits, c.width, c.rows);
    pixtest::WriteFile(dir / "in.bmp", src.Encode());
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"in.bmp", "t%02d"});
    const auto r = RunTool("pixtrim", args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto names = TileNames(static_cast<int>(c.tiles.size()));
    ASSERT_EQ(Made(dir, {"in.bmp"}), names);
    for (std::size_t i = 0; i < c.tiles.size(); ++i) {
      EXPECT_EQ(pixtest::ReadFile(dir / names[i]),
                Expected(src, c.tiles[i].first, c.tiles[i].second).Encode())
          << "tile " << i;
    }
  }
}

TEST(PixtrimTiles, PatternsNameTheTilesInReadingOrder) {
  // A 9 by 7 picture in tiles of 5 by 4 gives two columns and two rows, hence four names. A list
  // with the single name sub.d marks the case whose tiles go into that folder.
  const struct {
    std::string pattern;
    std::vector<std::string> names;  // sorted
  } cases[] = {
      {"t%d", {"t0.bmp", "t1.bmp", "t2.bmp", "t3.bmp"}},
      {"t%3d.img", {"t  0.img", "t  1.img", "t  2.img", "t  3.img"}},
      {"%03d", {"000.bmp", "001.bmp", "002.bmp", "003.bmp"}},
      {"100%%-%d", {"100%-0.bmp", "100%-1.bmp", "100%-2.bmp", "100%-3.bmp"}},
      // The '.' of the folder's name counts, as in any name.
      {"sub.d/%d", {"sub.d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "sub.d").c_str(), 0700), 0);
    const TestImage src = pixtest::MakeF(9, 7, 8);
    pixtest::WriteFile(dir / "in.bmp", src.Encode());
    const auto r =
        RunTool("pixtrim", {"--tiles=5,4", "in.bmp", c.pattern}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // With the folder pattern nothing new may appear beside the source. The names inside the
    // folder are checked only through its third tile below.
    EXPECT_EQ(Made(dir, {"in.bmp", "sub.d"}),
              c.names.size() == 1 ? std::vector<std::string>{} : c.names);
    // The third tile is the bottom left one: columns 0 to 4, rows 4 to 6.
    const auto cut =
        RunTool("pixtrim", {"-x=0,4", "-y=4,6", "in.bmp", "c"}, dir.path());
    ASSERT_EQ(cut.status, 0);
    // The folder's tile is plain "2", without .bmp, because the dot in sub.d already counts as an
    // extension.
    const std::string third = c.names.size() == 1 ? "sub.d/2" : c.names[2];
    EXPECT_EQ(pixtest::ReadFile(dir / third), pixtest::ReadFile(dir / "c.bmp"));
  }
}

TEST(PixtrimTiles, MalformedTilesAndPatternsAreInvalidOptions) {
  // A pattern needs exactly one %d, optionally with a width that may have one leading zero: %03d
  // is accepted above, while %0d, %003d and %256d are refused here. Sizes must be two plain
  // decimal numbers from 1 to 2147483647, without sign, space or other separator.
  const std::vector<std::vector<std::string>> cases = {
      {"--tiles=4,4", "in.bmp", "t"},
      {"--tiles=4,4", "in.bmp", "t.bmp"},
      {"--tiles=4,4", "in.bmp", "t%d%d"},
      {"--tiles=4,4", "in.bmp", "t%d-%03d"},
      {"--tiles=4,4", "in.bmp", "t%s"},
      {"--tiles=4,4", "in.bmp", "t%3s"},
      {"--tiles=4,4", "in.bmp", "t%x"},
      {"--tiles=4,4", "in.bmp", "t%ld"},
      {"--tiles=4,4", "in.bmp", "t%-3d"},
      {"--tiles=4,4", "in.bmp", "t%+d"},
      {"--tiles=4,4", "in.bmp", "t%0d"},
      {"--tiles=4,4", "in.bmp", "t%003d"},
      {"--tiles=4,4", "in.bmp", "t%256d"},
      {"--tiles=4,4", "in.bmp", "t%"},
      {"--tiles=4,4", "in.bmp", "t%%"},
      {"--tiles=4,4", "in.bmp", "-"},
      {"--tiles=0,4", "in.bmp", "t%d"},
      {"--tiles=4,0", "in.bmp", "t%d"},
      {"--tiles=4", "in.bmp", "t%d"},
      {"--tiles", "in.bmp", "t%d"},
      {"--tiles=", "in.bmp", "t%d"},
      {"--tiles=4,4,4", "in.bmp", "t%d"},
      {"--tiles=-4,4", "in.bmp", "t%d"},
      {"--tiles=+4,4", "in.bmp", "t%d"},
      {"--tiles= 4,4", "in.bmp", "t%d"},
      {"--tiles=4,4 ", "in.bmp", "t%d"},
      {"--tiles=4x4", "in.bmp", "t%d"},
      {"--tiles=2147483648,4", "in.bmp", "t%d"},
      // Tiles are all kept or none, so none replaces a file.
      {"--tiles=4,4", "--replace", "in.bmp", "t%d"},
      {"--replace", "--tiles=4,4", "in.bmp", "t%d"},
  };
  // One directory serves all cases, since a refused run must leave its listing as it was.
  TempDir dir;
  pixtest::WriteFile(dir / "in.bmp", pixtest::MakeF(9, 7, 8).Encode());
  const auto before = dir.List();
  for (const auto& args : cases) {
    const std::string label = ::testing::PrintToString(args);
    const auto r = RunTool("pixtrim", args, dir.path());
    EXPECT_EQ(r.status, 5) << label;
    EXPECT_EQ(r.ErrAfterBanner(), "OptionInvalid !!\n" + kUsage) << label;
    EXPECT_EQ(dir.List(), before) << label;
  }
  // The largest size is one tile of the whole picture.
  const auto r =
      RunTool("pixtrim", {"--tiles=2147483647,2147483647", "in.bmp", "t%d"},
              dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // Rounding up the tile count at this size goes through 9 + 2147483647 - 1, which is more than a
  // signed 32-bit integer holds. One tile with the source's exact bytes shows that the count still
  // comes out as 1.
  EXPECT_EQ(pixtest::ReadFile(dir / "t0.bmp"),
            pixtest::ReadFile(dir / "in.bmp"));
}

TEST(PixtrimTiles, AnExistingTileNameStopsTheRunBeforeAnyIsWritten) {
  TempDir dir;
  pixtest::WriteFile(dir / "in.bmp", pixtest::MakeF(9, 7, 8).Encode());
  // The taken name belongs to the last of the four tiles. A tool that checked each name just
  // before writing it would leave t00 to t02 behind.
  pixtest::WriteFile(dir / "t03.bmp", {1, 2});
  const auto before = dir.List();
  const auto r =
      RunTool("pixtrim", {"--tiles=5,4", "in.bmp", "t%02d"}, dir.path());
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.ErrAfterBanner(), "This t03.bmp is EXIST !!\n" + kUsage);
  EXPECT_EQ(dir.List(), before);
  EXPECT_EQ(pixtest::ReadFile(dir / "t03.bmp"), (Bytes{1, 2}));
}

TEST(PixtrimTiles, NamesPassedOverAreWarnedOf) {
  TempDir dir;
  pixtest::WriteFile(dir / "in.bmp", pixtest::MakeF(9, 7, 8).Encode());
  const auto r = RunTool(
      "pixtrim", {"--tiles=9,7", "in.bmp", "x.bmp", "y", "t%d"}, dir.path());
  // The first name is the source and the last one the pattern. Those between are reported in
  // order, but they neither fail the run nor lead to a file.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.ErrAfterBanner(),
            "pixtrim: warning: passed over x.bmp\n"
            "pixtrim: warning: passed over y\n");
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "t0.bmp"}));
}

#if defined(PIX_E2E_NATIVE)
// A run stopped (the fs shim) before the third tile's write, two tiles in
// place, then ended by a signal or failed by a name that appeared
// meanwhile: none of its tiles is left, on either way a tile is made.
TEST(PixtrimTilesNative, AFailedOrEndedRunLeavesNoTile) {
  const struct {
    const char* what;
    int signal;  // 0: the last tile's name appears instead
  } endings[] = {{"SIGINT", SIGINT},
                 {"SIGTERM", SIGTERM},
                 {"SIGHUP", SIGHUP},
                 {"SIGQUIT", SIGQUIT},
                 {"the last tile's name taken", 0}};
  // The empty entry runs with unnamed temporaries, the other has the shim take these away so that
  // hidden named ones are used. Cleaning up differs between the two, so each ending is tried with
  // both.
  const std::vector<std::string> ways[] = {{}, {"PIXSHIM_FS_NO_TMPFILE=1"}};
  for (const auto& knobs : ways) {
    for (const auto& e : endings) {
      SCOPED_TRACE(std::string(e.what) +
                   (knobs.empty() ? "" : ", named temporaries"));
      TempDir dir;
      pixtest::WriteFile(dir / "in.bmp", pixtest::MakeF(9, 7, 8).Encode());
      pixtest::Faults faults;
      faults.preload = {pixtest::kFsShim};
      faults.env = knobs;
      faults.env.push_back("PIXSHIM_FS_STOP_AT=write:3");
      // The default action of SIGQUIT writes a core file, which could turn up in the directory
      // listing checked below.
      faults.noCoreDump = true;
      std::vector<std::string> atStop;
      // Runs while the tool is held at the stop, which makes the moment of the signal or of the
      // new file exact. It captures local variables by reference, so they must live until
      // RunWithFaults returns.
      faults.onStop = [&](pid_t pid) {
        atStop = Made(dir, {"in.bmp"});
        if (e.signal != 0) {
          kill(pid, e.signal);
        } else {
          // The tool has already found all names free by now, so this clash can only come up when
          // the last tile is put in place.
          pixtest::WriteFile(dir / "t03.bmp", {1, 2});
        }
      };
      const auto r = pixtest::RunWithFaults(pixtest::ToolPath("pixtrim"),
                                            {"--tiles=5,4", "in.bmp", "t%02d"},
                                            dir.path(), faults)
                         .result;
      // Two tiles were in place (and a hidden temporary, if named).
      ASSERT_GE(atStop.size(), 2u);
      EXPECT_EQ(std::count_if(atStop.begin(), atStop.end(),
                              [](const std::string& n) { return n[0] != '.'; }),
                2);
      // A hidden name starts with '.' and sorts before 't', so the two visible tiles are the last
      // entries whether or not a temporary is listed.
      EXPECT_EQ(atStop[atStop.size() - 2], "t00.bmp");
      if (e.signal != 0) {
        // The process must end by the signal itself and not by an exit status, so that its caller
        // sees what stopped it, and still have removed its tiles first.
        EXPECT_EQ(r.signal, e.signal) << r.err;
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp"}));
      } else {
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.ErrAfterBanner(), "This t03.bmp is EXIST !!\n" + kUsage);
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "t03.bmp"}));
        // Undoing the run may remove only the tool's own tiles. The file that took the name keeps
        // its contents.
        EXPECT_EQ(pixtest::ReadFile(dir / "t03.bmp"), (Bytes{1, 2}));
      }
    }
  }
}

// Where the files are hidden named temporaries the tiles are written one
// after the other, else a row of tiles at once: the same tiles either way.
TEST(PixtrimTilesNative, BothWaysOfWritingMakeTheSameTiles) {
  for (const uint16_t bits : {1, 4, 24}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    // Index 0 holds the tiles of the default way, index 1 those made through named temporaries,
    // both in the order of their numbers.
    std::vector<Bytes> made[2];
    for (int named = 0; named < 2; ++named) {
      TempDir dir;
      pixtest::WriteFile(dir / "in.bmp", pixtest::MakeF(38, 11, bits).Encode());
      pixtest::Faults faults;
      faults.preload = {pixtest::kFsShim};
      if (named) faults.env = {"PIXSHIM_FS_NO_TMPFILE=1"};
      const auto r =
          pixtest::RunWithFaults(pixtest::ToolPath("pixtrim"),
                                 {"-x=1,", "--tiles=3,4", "in.bmp", "t%02d"},
                                 dir.path(), faults)
              .result;
      ASSERT_EQ(r.status, 0) << r.err;
      // From column 1 on 37 columns are left, which is 12 tiles of 3 and one of a single column,
      // and 11 rows make 3 rows of tiles.
      const auto names = TileNames(13 * 3);
      ASSERT_EQ(Made(dir, {"in.bmp"}), names);
      for (const auto& n : names)
        made[named].push_back(pixtest::ReadFile(dir / n));
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of all tiles.
    EXPECT_TRUE(made[0] == made[1]);
  }
}
#endif

#if defined(PIX_E2E_POSIX_TOOLS)
// The mode of a new file is the POSIX one: 0666 less the umask.
TEST(PixtrimOnPosix, CreatesTheDestinationWithThePlainCreateMode) {
  TempDir dir;
  pixtest::WriteFile(dir / "in.bmp", pixtest::MakeF(9, 5, 1).Encode());
  // The mask belongs to the whole process and is inherited by the tool. It is put back right after
  // the run, before any assertion can leave the test, so later tests do not run under it.
  const mode_t old = umask(027);
  const auto r = RunTool("pixtrim", {"-x=1,", "in.bmp", "out.bmp"}, dir.path());
  umask(old);
  ASSERT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "out.bmp").c_str(), &st), 0);
  // 0666 without the bits of 027 is 0640. The mask 07777 drops the file type but keeps the set-id
  // and sticky bits, which must be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "out.bmp"}));
}
#endif

}  // namespace
