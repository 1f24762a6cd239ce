// SPDX-License-Identifier: MIT
// Pixel layouts through every tool: the fourth bytes of 32-bit BI_RGB
// sources (all 0, all 255, one other value, varying, and the stray bytes
// that a viewer ignores), 2-bit palettes, channels wider than 8 bits and
// 64-bit pixels; and the status of a file cut inside its info header.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "bmpfile.hpp"
#include "expected.hpp"
#include "runner.hpp"

namespace {

using pix::BitCount;
using pix::PixelFormat;
using pixtest::Bytes;
using pixtest::MakeImage;
using pixtest::Msg;
using pixtest::TempDir;
using pixtest::TestImage;
using Strings = std::vector<std::string>;
using Pixel = std::function<uint32_t(uint32_t, uint32_t)>;

constexpr uint32_t kWidth = 5, kHeight = 3;

// Three colors, in ascending order, at (x + 2y) mod 3.
constexpr uint32_t kColors[3] = {0x102030, 0x405060, 0xA0B0C0};
uint32_t ColorAt(uint32_t x, uint32_t y) { return kColors[(x + 2 * y) % 3]; }

const PixelFormat kAlpha8888{BitCount::ThirtyTwo,
                             true,
                             {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};

// Runs `tool` in `dir`, expecting it to succeed, and returns the bytes of
// `out` (in `dir`).
Bytes Made(const TempDir& dir, const std::string& tool, const Strings& args,
           const std::string& out) {
  const auto r = pixtest::RunTool(tool, args, dir.path());
  EXPECT_EQ(r.status, 0) << tool << ": " << r.err;
  EXPECT_EQ(r.ErrAfterBanner().find("!!"), std::string::npos) << r.err;
  return pixtest::Exists(dir / out) ? pixtest::ReadFile(dir / out) : Bytes{};
}

// pixpeek --verbose -h on `name` in `dir`: the writing tools' verdict must be
// "accepted", and every line of `lines` must be in the report.
void ExpectPeekAccepts(const TempDir& dir, const std::string& name,
                       const std::vector<std::string>& lines = {}) {
  const auto r =
      pixtest::RunTool("pixpeek", {"--verbose", "-h", name}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Writer Check         = accepted\n"), std::string::npos)
      << r.out;
  for (const std::string& line : lines) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// The fourth bytes of a 32-bit BI_RGB source hold something unless they
// are all 0 or all 255; what each tool makes of the five kinds.
TEST(SourceLayouts, FourthBytesOfThirtyTwoBitSources) {
  const struct {
    const char* what;
    Pixel fourth;  // the fourth byte of pixel (x, y)
    bool held;
  } cases[] = {
      {"all 0", [](uint32_t, uint32_t) { return 0u; }, false},
      {"all 255", [](uint32_t, uint32_t) { return 255u; }, false},
      {"all 128", [](uint32_t, uint32_t) { return 128u; }, true},
      {"varying", [](uint32_t x, uint32_t y) { return 40 * (x + y); }, true},
      // Stray bytes of an opaque picture, 0 but for a few pixels: a viewer
      // ignores them, the tools keep them.
      {"stray bytes a viewer ignores",
       [](uint32_t x, uint32_t y) { return x == 3 && y != 1 ? 0x5Au : 0u; },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto word = [&c](uint32_t x, uint32_t y) {
      return c.fourth(x, y) << 24 | ColorAt(x, y);
    };
    const TestImage src = MakeImage(kWidth, kHeight, 32, {}, word);
    // A 24-bit picture and one with alpha bit fields to join it with.
    const auto other = [](uint32_t x, uint32_t y) {
      return 0x0F0F0F * (x + y);
    };
    const auto alphaWord = [&](uint32_t x, uint32_t y) {
      return (0x30u * (x + 1) + y) << 24 | other(x, y);
    };
    TempDir dir;
    pixtest::WriteFile(dir / "s.bmp", src.Encode());
    pixtest::WriteFile(dir / "c.bmp",
                       MakeImage(kWidth, kHeight, 24, {}, other).Encode());
    pixtest::WriteFile(
        dir / "a.bmp",
        pixtest::WithFormat(MakeImage(kWidth, kHeight, 32, {}, alphaWord),
                            kAlpha8888)
            .Encode());

    ExpectPeekAccepts(dir, "s.bmp", {"Bits Per Pixel       = 32\n"});
    // pixtrim: columns 1 to 3, bytes as they are.
    EXPECT_EQ(Made(dir, "pixtrim", {"-x=1,3", "s.bmp", "t.bmp"}, "t.bmp"),
              MakeImage(3, kHeight, 32, {}, [&](uint32_t x, uint32_t y) {
                return word(x + 1, y);
              }).Encode());
    // pixslim: three colors become 4 bits, or the bytes stay.
    const Bytes slim = Made(dir, "pixslim", {"s.bmp", "m.bmp"}, "m.bmp");
    if (c.held) {
      EXPECT_EQ(slim, src.Encode());
    } else {
      EXPECT_EQ(
          slim,
          MakeImage(kWidth, kHeight, 4, {kColors[0], kColors[1], kColors[2]},
                    [](uint32_t x, uint32_t y) { return (x + 2 * y) % 3; })
              .Encode());
    }
    // pixweld beside 24 bits: 32-bit BI_RGB, the other's fourth bytes
    // 255; or 24 bits.
    const auto joined = [&](uint32_t x, uint32_t y, bool opaque) {
      if (x >= kWidth) return 0xFF000000u | other(x - kWidth, y);
      return opaque ? 0xFF000000u | ColorAt(x, y) : word(x, y);
    };
    EXPECT_EQ(Made(dir, "pixweld", {"-r", "s.bmp", "c.bmp", "w.bmp"}, "w.bmp"),
              (c.held ? MakeImage(2 * kWidth, kHeight, 32, {},
                                  [&](uint32_t x, uint32_t y) {
                                    return joined(x, y, false);
                                  })
                      : MakeImage(2 * kWidth, kHeight, 24, {},
                                  [&](uint32_t x, uint32_t y) {
                                    return joined(x, y, true) & 0xFFFFFFu;
                                  }))
                  .Encode());
    // pixweld beside alpha bit fields: the fourth bytes are the alpha, or
    // the alpha is 255.
    EXPECT_EQ(Made(dir, "pixweld", {"-r", "s.bmp", "a.bmp", "v.bmp"}, "v.bmp"),
              pixtest::WithFormat(
                  MakeImage(2 * kWidth, kHeight, 32, {},
                            [&](uint32_t x, uint32_t y) {
                              return x >= kWidth ? alphaWord(x - kWidth, y)
                                                 : joined(x, y, !c.held);
                            }),
                  kAlpha8888)
                  .Encode());
    // Two 32-bit BI_RGB sources: one layout, bytes as they are.
    EXPECT_EQ(
        Made(dir, "pixweld", {"-u", "s.bmp", "s.bmp", "u.bmp"}, "u.bmp"),
        MakeImage(kWidth, 2 * kHeight, 32, {}, [&](uint32_t x, uint32_t y) {
          return word(x, y % kHeight);
        }).Encode());
  }
}

// Sources of channels wider than 8 bits and of 64-bit pixels: read by
// every tool, cut and slimmed byte for byte, joined with their own layout
// only.
TEST(SourceLayouts, WideChannelsAndSixtyFourBitPixels) {
  const auto word = [](uint32_t x, uint32_t y) {
    return (x * 0x9E3779B1u) ^ (y * 0x85EBCA77u);
  };
  const struct {
    const char* what;
    uint16_t bits;
    PixelFormat format;  // of 16- and 32-bit words
    std::vector<std::string> peek;
    const char* reason;  // pixweld's beside another layout
  } cases[] = {
      {"10-10-10-2",
       32,
       {BitCount::ThirtyTwo, true, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
       {"Red Mask             = 3FF00000 h, 10 bits\n",
        "Alpha Mask           = C0000000 h, 2 bits\n"},
       "wide channels with another layout"},
      {"11-11-10",
       32,
       {BitCount::ThirtyTwo, true, {0xFFE00000, 0x1FFC00, 0x3FF, 0}},
       {"Green Mask           = 001FFC00 h, 11 bits\n"},
       "wide channels with another layout"},
      // A 1-bit alpha, a 10-bit green over the middle and a 5-bit red at
      // the bottom, no blue.
      {"16-bit 1-10-5",
       16,
       {BitCount::Sixteen, true, {0x001F, 0x7FE0, 0, 0x8000}},
       {"Green Mask           = 00007FE0 h, 10 bits\n"},
       "wide channels with another layout"},
      {"64-bit",
       64,
       pix::PlainFormat(BitCount::SixtyFour),
       {"Bits Per Pixel       = 64\n"},
       "64-bit pixels with another layout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto image = [&](uint32_t w, uint32_t h, const Pixel& pixel) {
      const uint32_t keep = c.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
      TestImage img = MakeImage(w, h, c.bits, {}, [&](uint32_t x, uint32_t y) {
        return pixel(x, y) & keep;
      });
      return c.bits == 64 ? img : pixtest::WithFormat(img, c.format);
    };
    const TestImage src = image(kWidth, kHeight, word);
    TempDir dir;
    pixtest::WriteFile(dir / "s.bmp", src.Encode());
    pixtest::WriteFile(dir / "c.bmp",
                       MakeImage(kWidth, kHeight, 24, {}, ColorAt).Encode());

    ExpectPeekAccepts(dir, "s.bmp", c.peek);
    EXPECT_EQ(
        Made(dir, "pixtrim", {"-x=1,3", "-y=1,2", "s.bmp", "t.bmp"}, "t.bmp"),
        image(3, 2, [&](uint32_t x, uint32_t y) {
          return word(x + 1, y + 1);
        }).Encode());
    EXPECT_EQ(Made(dir, "pixslim", {"s.bmp", "m.bmp"}, "m.bmp"), src.Encode());
    EXPECT_EQ(Made(dir, "pixweld", {"-l", "s.bmp", "s.bmp", "w.bmp"}, "w.bmp"),
              image(2 * kWidth, kHeight, [&](uint32_t x, uint32_t y) {
                return word(x % kWidth, y);
              }).Encode());
    for (const Strings& args : {Strings{"-r", "s.bmp", "c.bmp", "o.bmp"},
                                Strings{"-d", "c.bmp", "s.bmp", "o.bmp"}}) {
      const auto r = pixtest::RunTool("pixweld", args, dir.path());
      const pixtest::Answer want =
          pixtest::Refusal("pixweld", Msg::Unsupported, {"s.bmp", c.reason});
      EXPECT_EQ(r.status, want.status);
      EXPECT_EQ(r.ErrAfterBanner(), want.err);
      EXPECT_FALSE(pixtest::Exists(dir / "o.bmp"));
    }
  }
}

// 2-bit sources: four-color palettes, rows that end inside a byte.
TEST(SourceLayouts, TwoBitSources) {
  // Ascending entries, so that pixweld's merge keeps their order.
  const std::vector<uint32_t> palette = {0x000010, 0x102030, 0x405060,
                                         0xFFFFFF};
  constexpr uint32_t kWide = 9;
  const struct {
    const char* what;
    Pixel index;
    uint16_t slimBits;  // pixslim's destination
    std::vector<uint32_t> slimPalette;
    std::function<uint32_t(uint32_t)> slimIndex;
  } cases[] = {
      {"four colors", [](uint32_t x, uint32_t y) { return (x + y) % 4; }, 4,
       palette, [](uint32_t i) { return i; }},
      // Index 0 is in use in the bits past the width too.
      {"two colors",
       [](uint32_t x, uint32_t y) { return (x + y) % 2 * 2; },
       1,
       {palette[0], palette[2]},
       [](uint32_t i) { return i / 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TestImage src = MakeImage(kWide, kHeight, 2, palette, c.index);
    TempDir dir;
    pixtest::WriteFile(dir / "s.bmp", src.Encode());
    pixtest::WriteFile(dir / "c.bmp",
                       MakeImage(kWide, kHeight, 24, {}, ColorAt).Encode());

    ExpectPeekAccepts(
        dir, "s.bmp",
        {"Bits Per Pixel       = 2\n", "Palette Read         = 4 Entries\n"});
    // A cut from inside a byte, four pixels: one whole byte.
    EXPECT_EQ(Made(dir, "pixtrim", {"-x=1,4", "s.bmp", "t.bmp"}, "t.bmp"),
              MakeImage(4, kHeight, 2, palette, [&](uint32_t x, uint32_t y) {
                return c.index(x + 1, y);
              }).Encode());
    EXPECT_EQ(Made(dir, "pixslim", {"s.bmp", "m.bmp"}, "m.bmp"),
              MakeImage(kWide, kHeight, c.slimBits, c.slimPalette,
                        [&](uint32_t x, uint32_t y) {
                          return c.slimIndex(c.index(x, y));
                        })
                  .Encode());
    // Joined with itself: the four entries make a 4-bit palette; with 24
    // bits, 24 bits.
    EXPECT_EQ(
        Made(dir, "pixweld", {"-r", "s.bmp", "s.bmp", "w.bmp"}, "w.bmp"),
        MakeImage(2 * kWide, kHeight, 4, palette, [&](uint32_t x, uint32_t y) {
          return c.index(x % kWide, y);
        }).Encode());
    EXPECT_EQ(
        Made(dir, "pixweld", {"-u", "s.bmp", "c.bmp", "v.bmp"}, "v.bmp"),
        MakeImage(kWide, 2 * kHeight, 24, {}, [&](uint32_t x, uint32_t y) {
          return y < kHeight ? ColorAt(x, y) : palette[c.index(x, y - kHeight)];
        }).Encode());
  }
}

// Compressions that the writing tools do not decode: refused with status
// 12 by each of them, named by pixpeek.
TEST(SourceLayouts, HuffmanRle24JpegAndPngStayRefused) {
  const auto with = [](TestImage img, uint32_t compression) {
    img.ih.biCompression = compression;
    return img;
  };
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      // In an OS/2 2.x header, 3 is Huffman and 4 RLE24.
      {"Huffman",
       pixtest::EncodeWithInfoSize(with(pixtest::MakeF(8, 3, 1), 3), 20)},
      {"RLE24",
       pixtest::EncodeWithInfoSize(with(pixtest::MakeF(5, 3, 24), 4), 20)},
      {"JPEG", with(pixtest::MakeF(5, 3, 24), 4).Encode()},
      {"PNG", with(pixtest::MakeF(5, 3, 24), 5).Encode()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    pixtest::WriteFile(dir / "s.bmp", c.file);
    pixtest::WriteFile(dir / "g.bmp", pixtest::MakeF(5, 3, 8).Encode());
    for (const Strings& args :
         {Strings{"pixtrim", "s.bmp", "o.bmp"},
          Strings{"pixslim", "s.bmp", "o.bmp"},
          Strings{"pixweld", "-r", "g.bmp", "s.bmp", "o.bmp"}}) {
      const pixtest::Answer want =
          pixtest::Refusal(args[0], Msg::Compressed, {"s.bmp"});
      const auto r = pixtest::RunTool(
          args[0], Strings(args.begin() + 1, args.end()), dir.path());
      EXPECT_EQ(r.status, want.status) << args[0];
      EXPECT_EQ(r.ErrAfterBanner(), want.err) << args[0];
      EXPECT_FALSE(pixtest::Exists(dir / "o.bmp"));
    }
    const auto peek =
        pixtest::RunTool("pixpeek", {"--verbose", "s.bmp"}, dir.path());
    EXPECT_EQ(peek.status, 0);
    EXPECT_NE(
        peek.out.find("Compression          = " + std::string(c.name) + "\n"),
        std::string::npos)
        << peek.out;
    EXPECT_NE(peek.out.find("Writer Check         = status 12,"),
              std::string::npos)
        << peek.out;
  }
}

// The size rule of the info header: a size that the tools take whose
// header the file does not hold is too short; any other size is refused
// as unsupported, however long the file.
TEST(SourceLayouts, AFileCutInsideItsInfoHeaderIsTooShort) {
  const Bytes whole = pixtest::MakeF(kWidth, kHeight, 8).Encode();
  const struct {
    uint32_t size;
    std::size_t bytes;  // the file's length
    bool tooShort;
  } cases[] = {
      {12, 25, true},  {16, 29, true},   {39, 52, true},   {40, 30, true},
      {40, 53, true},  {108, 121, true}, {124, 100, true}, {0, 20, false},
      {11, 20, false}, {13, 26, false},  {15, 40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + "-byte header in " +
                 std::to_string(c.bytes) + " bytes");
    Bytes cut(whole.begin(), whole.begin() + c.bytes);
    pix::Store32(&cut[14], c.size);
    TempDir dir;
    pixtest::WriteFile(dir / "s.bmp", cut);
    pixtest::WriteFile(dir / "g.bmp", whole);
    const std::string reason =
        "info header of " + std::to_string(c.size) + " bytes";
    for (const Strings& args :
         {Strings{"s.bmp", "o.bmp"}, Strings{"-r", "s.bmp", "g.bmp", "o.bmp"},
          Strings{"-r", "g.bmp", "s.bmp", "o.bmp"}}) {
      for (const char* tool : {"pixtrim", "pixslim", "pixweld"}) {
        if ((args.size() == 4) != (std::string(tool) == "pixweld")) continue;
        const pixtest::Answer want =
            c.tooShort
                ? pixtest::Refusal(tool, Msg::TooShort, {"s.bmp"})
                : pixtest::Refusal(tool, Msg::Unsupported, {"s.bmp", reason});
        const auto r = pixtest::RunTool(tool, args, dir.path());
        EXPECT_EQ(r.status, want.status) << tool;
        EXPECT_EQ(r.ErrAfterBanner(), want.err) << tool;
        EXPECT_FALSE(pixtest::Exists(dir / "o.bmp"));
      }
    }
    const auto peek =
        pixtest::RunTool("pixpeek", {"--verbose", "-h", "s.bmp"}, dir.path());
    EXPECT_EQ(peek.status, 0);
    EXPECT_NE(peek.out.find(c.tooShort ? "Writer Check         = status 16,"
                                       : "Writer Check         = status 15,"),
              std::string::npos)
        << peek.out;
  }
}

}  // namespace
