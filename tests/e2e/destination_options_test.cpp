// SPDX-License-Identifier: MIT
// End-to-end tests of the options that shape a destination: --rle (pixtrim,
// pixweld, pixslim), --bits=N and --opaque (pixweld, pixslim).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "expected.hpp"
#include "hostile_run.hpp"
#include "rle_codes.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::Msg;
using pixtest::RunResult;
using pixtest::TempDir;
using pixtest::TestImage;
using Strings = std::vector<std::string>;

// A palette of `n` distinct colors.
std::vector<uint32_t> Palette(uint32_t n) {
  std::vector<uint32_t> p;
  // Distinct in their blue byte.
  for (uint32_t i = 0; i < n; ++i) {
    p.push_back((255 - i) << 16 | (i * 7 % 256) << 8 | i);
  }
  return p;
}

// What one run wrote: its status and the destination's bytes.
struct Written {
  RunResult run;
  Bytes file;
};

// Runs `tool` with `args` in `dir`, the destination out.bmp removed first.
Written RunTo(const TempDir& dir, const std::string& tool,
              const Strings& args) {
  std::remove((dir / "out.bmp").c_str());
  Written w;
  w.run = pixtest::RunTool(tool, args, dir.path());
  if (pixtest::Exists(dir / "out.bmp")) {
    w.file = pixtest::ReadFile(dir / "out.bmp");
  }
  return w;
}

// Whether each pixel of the `width` x `height` picture `result` has the
// color `colorAt(x, y)`: its value as the color where `bits` is 24, else
// its palette entry. The first pixel that differs is named.
::testing::AssertionResult ColorsAre(
    const TestImage& result, uint16_t bits, uint32_t width, uint32_t height,
    const std::function<uint32_t(uint32_t, uint32_t)>& colorAt) {
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = pixtest::PixelAt(result, x, y);
      const uint32_t color = bits == 24 ? v : result.palette.at(v) & 0xFFFFFF;
      if (color != colorAt(x, y))
        return ::testing::AssertionFailure()
               << "pixel " << x << "," << y << " is " << color << ", not "
               << colorAt(x, y);
    }
  }
  return ::testing::AssertionSuccess();
}

// The pixels of a plain result, bottom row first, each an index.
std::vector<std::vector<uint8_t>> PlainPixels(const TestImage& image) {
  std::vector<std::vector<uint8_t>> rows;
  const auto height = static_cast<uint32_t>(image.ih.biHeight);
  for (uint32_t r = 0; r < height; ++r) {
    std::vector<uint8_t> row;
    for (uint32_t x = 0; x < static_cast<uint32_t>(image.ih.biWidth); ++x) {
      row.push_back(
          static_cast<uint8_t>(pixtest::PixelAt(image, x, height - 1 - r)));
    }
    rows.push_back(row);
  }
  return rows;
}

// A picture of the table below: rows of one kind each.
struct Picture {
  const char* label;
  uint16_t bits;
  uint32_t width;
  uint32_t height;
  pixtest::PixelFn pixel;
  bool encoded;  // whether the codes are fewer bytes than the plain rows
};

// Index of pixel x among stretches of different pixels: no two
// neighbours are equal.
uint32_t Noise(uint32_t x, uint32_t y, uint16_t bits) {
  return bits == 8 ? (x * 37 + y * 11) % 256 : (x * 5 + y) % 16;
}

// Pixels 1, 2, 2, 1, 3, 3, ...: a pixel alone, then a run of two, whose
// codes take 4 bytes for every 3 pixels.
uint32_t Dearer(uint32_t x) { return x % 3 == 0 ? 1 : 2 + x / 3 % 2; }

const Picture kPictures[] = {
    {"8: runs of 1, 2, 254, 255, 256 pixels", 8, 1300, 3,
     [](uint32_t x, uint32_t y) {
       // Each stretch of the row is one run, of its own index.
       const uint32_t ends[] = {1, 3, 257, 512, 768, 800, 1300};
       uint32_t k = 0;
       while (x >= ends[k]) ++k;
       return (k + y) % 7;
     },
     true},
    // A row of one pixel takes a code and an end, the 4 bytes of its
    // plain row: not smaller.
    {"8: width 1", 8, 1, 9, [](uint32_t, uint32_t y) { return y % 3; }, false},
    {"8: stretches of 3 and 5 between runs", 8, 40, 4,
     [](uint32_t x, uint32_t) {
       const uint32_t at = x % 20;
       return at < 3 ? at + 10 : at < 8 ? 1 : at < 13 ? at + 20 : 2;
     },
     true},
    {"4: odd width, runs and odd stretches", 4, 301, 5,
     [](uint32_t x, uint32_t y) {
       return x < 256 ? (y + 1) % 16 : x < 259 ? 3 : (x + y) % 16;
     },
     true},
    {"4: width 1", 4, 1, 6, [](uint32_t, uint32_t y) { return y; }, false},
    {"4: width 3, one stretch a row", 4, 3, 50,
     [](uint32_t x, uint32_t) { return x + 1; }, false},
    {"8: noise, every row a stretch", 8, 600, 20,
     [](uint32_t x, uint32_t y) { return Noise(x, y, 8); }, false},
    {"4: noise, odd width", 4, 513, 20,
     [](uint32_t x, uint32_t y) { return Noise(x, y, 4); }, false},
    // The codes pass the plain rows' size on the way up: the rows before
    // that are read back from their codes.
    // Flat bottom rows, then rows whose codes take a third more bytes
    // than they do: the codes pass the plain rows' size on the way up,
    // and the rows before that are read back from their codes.
    {"8: flat at the bottom, then dearer", 8, 700, 40,
     [](uint32_t x, uint32_t y) { return y >= 35 ? 3 : Dearer(x); }, false},
    {"4: flat at the bottom, then dearer", 4, 701, 40,
     [](uint32_t x, uint32_t y) { return y >= 35 ? 3 : Dearer(x); }, false},
    {"8: dearer at the bottom, then flat", 8, 700, 40,
     [](uint32_t x, uint32_t y) { return y < 35 ? 3 : Dearer(x); }, true},
};

// Each tool's --rle result of each picture, against the same run without
// it: encoded where the codes are fewer bytes (a 40-byte header,
// compression 1 or 2, biSizeImage the codes' bytes, bfSize the file's,
// the headers and palette else as the plain one's), the codes read back by
// the tests' own decoder and by pixtrim (the tools' reader) to the plain
// result; else the plain result byte for byte.
TEST(RunLengthOutput, EncodesWhereSmallerAndDecodesToThePlainResult) {
  const struct {
    std::string tool;
    Strings args;
  } commands[] = {
      {"pixtrim", {"a.bmp", "out.bmp"}},
      {"pixslim", {"a.bmp", "out.bmp"}},
      {"pixweld", {"-u", "a.bmp", "a.bmp", "out.bmp"}},
  };
  int encoded = 0;
  for (const Picture& p : kPictures) {
    const TestImage image = pixtest::MakeImage(
        p.width, p.height, p.bits, Palette(p.bits == 8 ? 200 : 16), p.pixel);
    for (const auto& c : commands) {
      // pixtrim keeps two columns at least.
      if (c.tool == "pixtrim" && p.width < 2) continue;
      SCOPED_TRACE(std::string(p.label) + ", " + c.tool);
      TempDir dir;
      pixtest::WriteFile(dir / "a.bmp", image.Encode());
      const Written plain = RunTo(dir, c.tool, c.args);
      ASSERT_EQ(plain.run.status, 0) << plain.run.err;
      Strings args = c.args;
      args.insert(args.begin(), "--rle");
      const Written rle = RunTo(dir, c.tool, args);
      ASSERT_EQ(rle.run.status, 0) << rle.run.err;
      EXPECT_EQ(rle.run.err, plain.run.err);
      TestImage result;
      ASSERT_TRUE(pixtest::DecodeImage(plain.file, result));
      const uint16_t bits = result.ih.biBitCount;
      // The table tells the codes' size for the picture's own bit count;
      // pixslim may make fewer bits, whose codes are checked for what they
      // are where they are written.
      const bool ownBits = bits == p.bits;
      TestImage rleImage;
      const bool rlePlain = pixtest::DecodeImage(rle.file, rleImage) &&
                            rleImage.ih.biCompression == 0;
      if ((ownBits && !p.encoded) || (bits != 4 && bits != 8) ||
          (!ownBits && rlePlain)) {
        ASSERT_TRUE(rlePlain) << "encoded";
        if (bits == 4 && result.ih.biWidth % 2 == 1) {
          // The place past an odd width holds 0 where the plain result
          // kept what the tool put there.
          EXPECT_EQ(rle.file.size(), plain.file.size());
          EXPECT_EQ(PlainPixels(rleImage), PlainPixels(result));
        } else {
          EXPECT_EQ(rle.file, plain.file) << "not encoded";
        }
        continue;
      }
      ++encoded;
      ASSERT_GE(rle.file.size(), result.fh.bfOffBits);
      ASSERT_LT(rle.file.size(), plain.file.size());
      pix::FileHeaderBytes fileBytes;
      pix::InfoHeaderBytes infoBytes;
      std::copy_n(rle.file.begin(), fileBytes.size(), fileBytes.begin());
      std::copy_n(rle.file.begin() + 14, infoBytes.size(), infoBytes.begin());
      const pix::BITMAPFILEHEADER fh = pix::DecodeFileHeader(fileBytes);
      const pix::BITMAPINFOHEADER ih = pix::DecodeInfoHeader(infoBytes);
      const uint32_t codes =
          static_cast<uint32_t>(rle.file.size()) - result.fh.bfOffBits;
      EXPECT_EQ(ih.biSize, 40u);
      EXPECT_EQ(ih.biCompression, bits == 8 ? 1u : 2u);
      EXPECT_EQ(ih.biSizeImage, codes);
      EXPECT_EQ(fh.bfSize, rle.file.size());
      EXPECT_EQ(fh.bfOffBits, result.fh.bfOffBits);
      EXPECT_EQ(ih.biHeight, result.ih.biHeight);
      // Headers (the sizes and compression aside) and palette as plain.
      Bytes head(rle.file.begin(), rle.file.begin() + fh.bfOffBits);
      Bytes plainHead(plain.file.begin(), plain.file.begin() + fh.bfOffBits);
      for (const std::size_t at : {2, 14 + 16, 14 + 20}) {
        std::fill_n(head.begin() + at, 4, 0);
        std::fill_n(plainHead.begin() + at, 4, 0);
      }
      EXPECT_EQ(head, plainHead);
      const auto decoded = pixtest::DecodeRunLengths(
          Bytes(rle.file.begin() + fh.bfOffBits, rle.file.end()),
          static_cast<uint32_t>(ih.biWidth), static_cast<uint32_t>(ih.biHeight),
          bits);
      ASSERT_TRUE(decoded.has_value()) << "codes of another form";
      EXPECT_EQ(*decoded, PlainPixels(result));
      // The tools' reader takes the codes for the plain rows: pixweld puts
      // the plain result on the encoded one, and both halves are alike.
      pixtest::WriteFile(dir / "rle.bmp", rle.file);
      pixtest::WriteFile(dir / "plain.bmp", plain.file);
      const RunResult back = pixtest::RunTool(
          "pixweld", {"-u", "rle.bmp", "plain.bmp", "back.bmp"}, dir.path());
      ASSERT_EQ(back.status, 0) << back.err;
      TestImage read;
      ASSERT_TRUE(
          pixtest::DecodeImage(pixtest::ReadFile(dir / "back.bmp"), read));
      const auto rows = PlainPixels(read);
      const std::size_t half = rows.size() / 2;
      EXPECT_TRUE(
          std::equal(rows.begin(), rows.begin() + half, rows.begin() + half));
    }
  }
  EXPECT_GT(encoded, 8);
}

// Results of neither 4 nor 8 bits have no run-length form: --rle writes
// them as without it.
TEST(RunLengthOutput, ResultsOfOtherBitCountsAreWrittenAsWithoutIt) {
  for (const uint16_t bits : {1, 24, 32}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    TempDir dir;
    pixtest::WriteFile(dir / "a.bmp", pixtest::MakeF(61, 40, bits).Encode());
    for (const std::string tool : {"pixtrim", "pixweld"}) {
      Strings args = {"a.bmp", "out.bmp"};
      if (tool == "pixweld") args = {"-r", "a.bmp", "a.bmp", "out.bmp"};
      const Written plain = RunTo(dir, tool, args);
      args.insert(args.begin() + 1, "--rle");
      const Written rle = RunTo(dir, tool, args);
      ASSERT_EQ(plain.run.status, 0) << plain.run.err;
      EXPECT_EQ(rle.run.status, 0);
      EXPECT_EQ(rle.file, plain.file) << tool;
    }
  }
}

#if defined(PIX_E2E_POSIX_TOOLS)
// The codes go through an unnamed temporary in $TMPDIR: where it cannot be
// made or written, the run names that folder, as the copy of a stream
// does, and leaves nothing behind ($TMPDIR and a file size limit for the
// full disk are POSIX means).
TEST(RunLengthOutputOnPosix,
     ATemporaryThatCannotBeMadeOrWrittenNamesItsFolder) {
  using Fault = pixtest::TempFault;
  for (const Fault fault : pixtest::kTempFaults) {
    SCOPED_TRACE(static_cast<int>(fault));
    TempDir dir, tmp;
    // Runs of 2: codes of half the plain rows' bytes.
    pixtest::WriteFile(dir / "a.bmp",
                       pixtest::MakeImage(800, 300, 8, Palette(256),
                                          [](uint32_t x, uint32_t y) {
                                            return (x / 2 + y) % 256;
                                          })
                           .Encode());
    pixtest::Faults faults;
    const std::string folder = pixtest::BrokenTempFolder(fault, tmp, faults);
    faults.env.push_back("TMPDIR=" + folder);
    const RunResult r = pixtest::RunWithFaults(pixtest::ToolPath("pixtrim"),
                                               {"--rle", "a.bmp", "out.bmp"},
                                               dir.path(), faults)
                            .result;
    EXPECT_EQ(r.status, pixtest::StatusOf(Msg::CantWrite));
    EXPECT_EQ(r.ErrAfterBanner(),
              pixtest::MessageOf("pixtrim", Msg::CantWrite, {folder}));
    EXPECT_EQ(dir.List(), Strings{"a.bmp"});
    EXPECT_EQ(tmp.List(),
              fault == Fault::NoFolder ? Strings{"file"} : Strings{});
  }
}
#endif  // PIX_E2E_POSIX_TOOLS

// The bit count that the colors need, raised to --bits=N: a table of
// colors in use and N, against the count of the result, whose pixels keep
// their colors.
TEST(BitsOption, RaisesThePalettedOr24BitResult) {
  struct Case {
    uint32_t colors;   // in use
    const char* bits;  // --bits=N, or none
    uint16_t expected;
  };
  const Case cases[] = {
      {2, nullptr, 1}, {2, "1", 1},  {2, "4", 4},   {2, "8", 8},
      {2, "24", 24},   {3, "1", 4},  {16, "1", 4},  {16, "8", 8},
      {16, "24", 24},  {17, "4", 8}, {200, "1", 8}, {200, "8", 8},
      {200, "24", 24},
  };
  for (const uint16_t sourceBits : {8, 24}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.colors) + " colors of a " +
                   std::to_string(sourceBits) +
                   "-bit source, --bits=" + (c.bits ? c.bits : "none"));
      const std::vector<uint32_t> palette = Palette(256);
      const TestImage image = pixtest::MakeImage(
          23, 9, sourceBits,
          sourceBits == 8 ? palette : std::vector<uint32_t>{},
          [&](uint32_t x, uint32_t y) {
            const uint32_t i = (x * 3 + y * 7) % c.colors;
            return sourceBits == 8 ? i : palette[i];
          });
      TempDir dir;
      pixtest::WriteFile(dir / "a.bmp", image.Encode());
      Strings args = {"a.bmp", "out.bmp"};
      if (c.bits) args.insert(args.begin(), std::string("--bits=") + c.bits);
      const Written w = RunTo(dir, "pixslim", args);
      ASSERT_EQ(w.run.status, 0) << w.run.err;
      TestImage result;
      ASSERT_TRUE(pixtest::DecodeImage(w.file, result));
      EXPECT_EQ(result.ih.biBitCount, c.expected);
      ASSERT_TRUE(
          ColorsAre(result, c.expected, 23, 9, [&](uint32_t x, uint32_t y) {
            return palette[(x * 3 + y * 7) % c.colors];
          }));
    }
  }
}

// pixweld's merged palette takes the floor in the same way.
TEST(BitsOption, RaisesTheWeldedResult) {
  for (const auto& [bits, expected] :
       {std::pair<const char*, uint16_t>{"4", 4}, {"8", 8}, {"24", 24}}) {
    SCOPED_TRACE(bits);
    TempDir dir;
    const TestImage image = pixtest::MakeF(13, 7, 1);
    pixtest::WriteFile(dir / "a.bmp", image.Encode());
    const Written w = RunTo(
        dir, "pixweld",
        {std::string("--bits=") + bits, "-r", "a.bmp", "a.bmp", "out.bmp"});
    ASSERT_EQ(w.run.status, 0) << w.run.err;
    TestImage result;
    ASSERT_TRUE(pixtest::DecodeImage(w.file, result));
    EXPECT_EQ(result.ih.biBitCount, expected);
    EXPECT_EQ(result.ih.biWidth, 26);
    for (uint32_t y = 0; y < 7; ++y) {
      for (uint32_t x = 0; x < 26; ++x) {
        const uint32_t v = pixtest::PixelAt(result, x, y);
        const uint32_t color =
            expected == 24 ? v : result.palette.at(v) & 0xFFFFFF;
        ASSERT_EQ(color,
                  image.palette[pixtest::PixelAt(image, x % 13, y)] & 0xFFFFFF);
      }
    }
  }
}

// A convertible 16- or 32-bit source of few colors: --bits=24 gives 24-bit
// pixels of the colors that the palette would hold.
TEST(BitsOption, ExpandsPixelWordsTo24Bits) {
  for (const uint16_t bits : {16, 32}) {
    SCOPED_TRACE(std::to_string(bits) + " bits");
    TempDir dir;
    pixtest::WriteFile(dir / "a.bmp", pixtest::MakeF(13, 7, bits).Encode());
    const Written paletted = RunTo(dir, "pixslim", {"a.bmp", "out.bmp"});
    const Written raised =
        RunTo(dir, "pixslim", {"--bits=24", "a.bmp", "out.bmp"});
    ASSERT_EQ(raised.run.status, 0) << raised.run.err;
    TestImage p, r;
    ASSERT_TRUE(pixtest::DecodeImage(paletted.file, p));
    ASSERT_TRUE(pixtest::DecodeImage(raised.file, r));
    ASSERT_LE(p.ih.biBitCount, 8);
    ASSERT_EQ(r.ih.biBitCount, 24);
    for (uint32_t y = 0; y < 7; ++y) {
      for (uint32_t x = 0; x < 13; ++x) {
        EXPECT_EQ(pixtest::PixelAt(r, x, y),
                  p.palette.at(pixtest::PixelAt(p, x, y)) & 0xFFFFFF);
      }
    }
  }
}

// A result that keeps a 16- or 32-bit layout is the same with --bits.
TEST(BitsOption, LeavesAKeptLayoutAlone) {
  TempDir dir;
  pixtest::WriteFile(dir / "a.bmp", pixtest::MakeF(13, 7, 16).Encode());
  for (const std::string bits : {"--bits=8", "--bits=24"}) {
    const Written plain =
        RunTo(dir, "pixweld", {"-u", "a.bmp", "a.bmp", "out.bmp"});
    const Written raised =
        RunTo(dir, "pixweld", {bits, "-u", "a.bmp", "a.bmp", "out.bmp"});
    ASSERT_EQ(plain.run.status, 0);
    EXPECT_EQ(raised.file, plain.file) << bits;
  }
}

// Values the options do not take are invalid options, status 5; pixtrim
// knows --rle alone.
TEST(DestinationOptions, RefuseValuesTheyDoNotTake) {
  const struct {
    std::string tool;
    std::string option;
  } cases[] = {
      {"pixslim", "--bits=2"},  {"pixslim", "--bits=32"},
      {"pixslim", "--bits="},   {"pixslim", "--bits"},
      {"pixslim", "--bits=08"}, {"pixweld", "--bits=16"},
      {"pixslim", "--rle=1"},   {"pixweld", "--opaque=yes"},
      {"pixtrim", "--bits=8"},  {"pixtrim", "--opaque"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.option);
    TempDir dir;
    pixtest::WriteFile(dir / "a.bmp", pixtest::MakeF(13, 7, 8).Encode());
    Strings args = {c.option, "a.bmp", "out.bmp"};
    if (c.tool == "pixweld")
      args = {c.option, "-u", "a.bmp", "a.bmp", "out.bmp"};
    const RunResult r = pixtest::RunTool(c.tool, args, dir.path());
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_FALSE(pixtest::Exists(dir / "out.bmp"));
  }
}

// A 32-bit source with alpha of few colors: its alphas keep its layout,
// but with --opaque every alpha counts as 255 and the colors reduce (or
// become 24-bit in pixweld).
TEST(OpaqueOption, ReducesAnAlphaSourceAsAnOpaqueOne) {
  const uint32_t colors[] = {0x102030, 0xA0B0C0, 0x405060};
  const TestImage image = pixtest::WithFormat(
      pixtest::MakeImage(11, 5, 32, {},
                         [&](uint32_t x, uint32_t y) {
                           const uint32_t alpha = (x * 40 + y * 3) % 256;
                           return alpha << 24 | colors[(x + y) % 3];
                         }),
      pix::PixelFormat{pix::BitCount::ThirtyTwo,
                       true,
                       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}});
  TempDir dir;
  pixtest::WriteFile(dir / "a.bmp", image.Encode());
  const struct {
    std::string tool;
    Strings args;
    uint16_t opaqueBits;
  } cases[] = {
      {"pixslim", {"a.bmp", "out.bmp"}, 4},
      {"pixweld", {"-u", "a.bmp", "a.bmp", "out.bmp"}, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const Written kept = RunTo(dir, c.tool, c.args);
    ASSERT_EQ(kept.run.status, 0) << kept.run.err;
    TestImage keptImage;
    ASSERT_TRUE(pixtest::DecodeImage(kept.file, keptImage));
    EXPECT_EQ(keptImage.ih.biBitCount, 32);
    Strings args = c.args;
    args.insert(args.begin(), "--opaque");
    const Written opaque = RunTo(dir, c.tool, args);
    ASSERT_EQ(opaque.run.status, 0) << opaque.run.err;
    TestImage result;
    ASSERT_TRUE(pixtest::DecodeImage(opaque.file, result));
    ASSERT_EQ(result.ih.biBitCount, c.opaqueBits);
    ASSERT_TRUE(
        ColorsAre(result, c.opaqueBits, 11, 5,
                  [&](uint32_t x, uint32_t y) { return colors[(x + y) % 3]; }));
  }
}

}  // namespace
