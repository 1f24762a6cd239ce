// SPDX-License-Identifier: MIT
// End-to-end tests of pixweld with more than two sources and of its grids:
// every result is checked against the same picture made with the tool
// itself, two sources at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "bmpfile.hpp"
#include "masked_colors.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::RunTool;
using pixtest::TempDir;
using pixtest::TestImage;
using Strings = std::vector<std::string>;

const char kUsage[] =
    "Usage:\npixweld  -option [Souce1 BMP FILE] [Souce2 BMP FILE] [OUT PUT BMP "
    "FILE]\n-option :\n\t\t-u\tSouce2 attach to Souce1 Up\n\t\t-d\tSouce2 "
    "attach to Souce1 Low\n\t\t-r\tSouce2 attach to Souce1 "
    "Right\n\t\t-l\tSouce2 attach to Souce1 Left\n";

const pix::PixelFormat kRgb565{
    pix::BitCount::Sixteen, true, {0xF800, 0x07E0, 0x001F, 0}};
const pix::PixelFormat kArgb{pix::BitCount::ThirtyTwo,
                             true,
                             {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};

// A picture as its colors: the format that holds it and each pixel's color
// value (alpha 255 where the format has none), top row first.
struct Picture {
  uint16_t bits = 0;
  uint32_t compression = 0;
  Bytes headerTail;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> colors;
  bool operator==(const Picture&) const = default;
};

Picture PictureOf(const Bytes& file) {
  TestImage img;
  EXPECT_TRUE(pixtest::DecodeImage(file, img));
  Picture p{img.ih.biBitCount, img.ih.biCompression, img.headerTail,
            img.ih.biWidth,    img.ih.biHeight,      {}};
  pix::ChannelMasks masks{};
  if (p.bits == 16) masks = {0x7C00, 0x03E0, 0x001F, 0};
  if (p.bits == 32) masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  if (p.compression == pix::kCompressionBitFields) {
    const Bytes& t = img.headerTail;
    masks = {pix::Load32(&t[0]), pix::Load32(&t[4]), pix::Load32(&t[8]),
             t.size() >= 16 ? pix::Load32(&t[12]) : 0};
  }
  const pix::MaskedColors words(masks);
  for (uint32_t y = 0; y < static_cast<uint32_t>(p.height); ++y) {
    for (uint32_t x = 0; x < static_cast<uint32_t>(p.width); ++x) {
      const uint32_t v = pixtest::PixelAt(img, x, y);
      uint32_t color = v | 0xFF000000u;
      if (p.bits <= 8) color = img.palette.at(v) | 0xFF000000u;
      if (p.bits == 16 || p.bits == 32) color = words.ColorOf(v);
      p.colors.push_back(color);
    }
  }
  return p;
}

// Sources s0.bmp, s1.bmp, ... in `dir`, made by `make(i)`; their names.
Strings WriteSources(const TempDir& dir, std::size_t n,
                     const std::function<Bytes(std::size_t)>& make) {
  Strings names;
  for (std::size_t i = 0; i < n; ++i) {
    names.push_back("s" + std::to_string(i) + ".bmp");
    pixtest::WriteFile(dir / names.back(), make(i));
  }
  return names;
}

// Joins `names` with `option` two at a time, in order, into `out`: the
// first two, then that with the third, and so on.
void JoinTwoAtATime(const TempDir& dir, const std::string& option,
                    const Strings& names, const std::string& out) {
  std::string acc = names[0];
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string next =
        i + 1 == names.size() ? out : out + "-" + std::to_string(i) + ".bmp";
    const auto r =
        RunTool("pixweld", {option, acc, names[i], next}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    acc = next;
  }
}

// An image of `bits` whose colors depend on `seed`, so that sources differ.
// Paletted images use `paletteSeed` for their colors.
TestImage Varied(uint32_t w, uint32_t h, uint16_t bits, std::size_t seed,
                 std::size_t paletteSeed) {
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    const uint32_t n = bits == 1 ? 2 : bits == 4 ? 16 : 20;
    for (uint32_t k = 0; k < n; ++k) {
      palette.push_back(static_cast<uint32_t>(
          (0x3A1F07u * (k + 1) + 0x0B0D11u * paletteSeed) & 0xFFFFFF));
    }
  }
  const auto n = static_cast<uint32_t>(palette.size());
  return pixtest::MakeImage(
      w, h, bits, palette, [&](uint32_t x, uint32_t y) -> uint32_t {
        const auto v = static_cast<uint32_t>(x * 7 + y * 13 + seed * 5);
        if (bits <= 8) return v % n;
        if (bits == 16) return (v * 2654435761u) & 0xFFFF;
        return (v * 2654435761u) & (bits == 24 ? 0xFFFFFFu : 0xFFFFFFFFu);
      });
}

// A source of each kind in turn: 1, 4 and 8 bits, 24 bits, 16 bits 5-6-5,
// 32 bits with alpha.
Bytes MixedSource(uint32_t w, uint32_t h, std::size_t i) {
  switch (i % 6) {
    case 0:
      return Varied(w, h, 1, i, i).Encode();
    case 1:
      return Varied(w, h, 4, i, i).Encode();
    case 2:
      return Varied(w, h, 8, i, i).Encode();
    case 3:
      return Varied(w, h, 24, i, 0).Encode();
    case 4:
      return pixtest::WithFormat(Varied(w, h, 16, i, 0), kRgb565).Encode();
    default:
      return pixtest::WithFormat(Varied(w, h, 32, i, 0), kArgb).Encode();
  }
}

// Joins of 3, 4 and 9 sources in every direction are the picture that the
// tool makes joining them two at a time, with odd widths, so that 1- and
// 4-bit rows start inside a byte. Byte for byte where no intermediate image
// has zero entries or the union holds 00 00 00 00 anyway (paletted sources
// of 8 bits have zero entries of their own here); where an intermediate's
// zero entries would join, the union has no such color and the files
// differ.
TEST(PixweldMany, JoinsEqualJoiningTwoAtATime) {
  struct Case {
    const char* what;
    std::size_t count;
    bool sameBytes;
    std::function<Bytes(uint32_t w, uint32_t h, std::size_t i)> make;
  };
  const Case cases[] = {
      {"4 bits, one palette", 3, true,
       [](uint32_t w, uint32_t h, std::size_t i) {
         return Varied(w, h, 4, i, 0).Encode();
       }},
      {"1 bit, one palette", 9, true,
       [](uint32_t w, uint32_t h, std::size_t i) {
         return Varied(w, h, 1, i, 0).Encode();
       }},
      {"16 bits 5-6-5", 4, true,
       [](uint32_t w, uint32_t h, std::size_t i) {
         return pixtest::WithFormat(Varied(w, h, 16, i, 0), kRgb565).Encode();
       }},
      // Each with its own 20 colors: 180 in all, 8 bits, and more byte
      // maps than the builder makes pair tables for.
      {"8 bits, own palettes", 9, true,
       [](uint32_t w, uint32_t h, std::size_t i) {
         return Varied(w, h, 8, i, i).Encode();
       }},
      {"mixed bit counts", 3, true,
       [](uint32_t w, uint32_t h, std::size_t i) {
         return Varied(w, h, i == 0 ? 1 : i == 1 ? 8 : 4, i, i).Encode();
       }},
      {"mixed layouts", 9, true, MixedSource},
      // 2 colors each, none of them 0: the first two make a 4-bit
      // intermediate with 12 zero entries.
      {"1 bit, own palettes", 4, false,
       [](uint32_t w, uint32_t h, std::size_t i) {
         return Varied(w, h, 1, i, i + 1).Encode();
       }},
  };
  for (const Case& c : cases) {
    for (const char* option : {"-r", "-l", "-u", "-d"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + option + ", " +
                   std::to_string(c.count) + " sources");
      TempDir dir;
      const bool stacked = option[1] == 'u' || option[1] == 'd';
      const Strings names = WriteSources(dir, c.count, [&](std::size_t i) {
        // Along the seam the size is fixed; the other one varies.
        const auto other = static_cast<uint32_t>(3 + 2 * i);
        return stacked ? c.make(7, other, i) : c.make(other, 5, i);
      });
      Strings args{option};
      args.insert(args.end(), names.begin(), names.end());
      args.push_back("all.bmp");
      const auto r = RunTool("pixweld", args, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      JoinTwoAtATime(dir, option, names, "pairs.bmp");
      const Bytes all = pixtest::ReadFile(dir / "all.bmp");
      const Bytes pairs = pixtest::ReadFile(dir / "pairs.bmp");
      EXPECT_EQ(PictureOf(all), PictureOf(pairs));
      if (c.sameBytes) {
        EXPECT_EQ(all, pairs);
      } else {
        EXPECT_NE(all, pairs);
      }
    }
  }
}

// A grid is its rows joined side by side, stacked top to bottom; a short
// last row is filled with black, opaque in 32 bits. Too many columns give
// one row.
TEST(PixweldMany, GridsAreRowsOfJoins) {
  struct Case {
    const char* what;
    std::string columns;
    std::size_t count;
    uint16_t bits;
    std::size_t perRow;  // sources in each row of the expected grid
  };
  const Case cases[] = {
      {"4 x 2, full", "4", 8, 8, 4},
      {"3 columns of 7, 8 bits", "3", 7, 8, 3},
      {"2 columns of 5, 1 bit", "2", 5, 1, 2},
      {"3 columns of 4, 32 bits", "3", 4, 32, 3},
      {"more columns than sources", "9", 3, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const uint32_t w = 5, h = 3;
    auto make = [&](std::size_t i) {
      TestImage img = Varied(w, h, c.bits, i, 0);
      return c.bits == 32 ? pixtest::WithFormat(img, kArgb).Encode()
                          : img.Encode();
    };
    const Strings names = WriteSources(dir, c.count, make);
    // The black filler as a source of its own.
    TestImage black = pixtest::MakeImage(w, h, c.bits == 32 ? 24 : 8, {0},
                                         [](uint32_t, uint32_t) { return 0u; });
    pixtest::WriteFile(dir / "black.bmp", black.Encode());
    Strings args{"--columns=" + c.columns};
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("grid.bmp");
    const auto r = RunTool("pixweld", args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;

    Strings rows;
    for (std::size_t first = 0; first < c.count; first += c.perRow) {
      Strings row;
      for (std::size_t i = first; i < first + c.perRow; ++i) {
        row.push_back(i < c.count ? names[i] : "black.bmp");
      }
      rows.push_back("row" + std::to_string(first) + ".bmp");
      JoinTwoAtATime(dir, "-r", row, rows.back());
    }
    if (rows.size() > 1) JoinTwoAtATime(dir, "-d", rows, "rows.bmp");
    const std::string joined = rows.size() > 1 ? "rows.bmp" : rows[0];
    const Picture grid = PictureOf(pixtest::ReadFile(dir / "grid.bmp"));
    const Picture expected = PictureOf(pixtest::ReadFile(dir / joined));
    // Black joins a paletted grid's palette: its colors are the rows'.
    EXPECT_EQ(grid.colors, expected.colors);
    EXPECT_EQ(grid.width, expected.width);
    EXPECT_EQ(grid.height, expected.height);
    const bool filled = c.count % c.perRow != 0;
    if (filled) {
      EXPECT_EQ(grid.colors.back(), 0xFF000000u) << "not opaque black";
    }
    if (c.bits == 32) {
      EXPECT_EQ(grid.bits, 32);
      EXPECT_EQ(grid.compression, pix::kCompressionBitFields);
    }
  }
}

// The size rules compare every source with the first: the first that
// differs is named as source 2, with the first as source 1. A grid checks
// the width first, then the height.
TEST(PixweldMany, SizeMismatchNamesTheFirstSourceAndTheOddOne) {
  struct Case {
    std::string option;
    uint32_t w2, h2;  // the third source's size; the others are 6 x 4
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"-r", 6, 5, 7, " s2.bmp Hight Too Large to s0.bmp !!\n"},
      {"-l", 6, 3, 6, " s0.bmp Hight Too Large to s2.bmp !!\n"},
      {"-u", 7, 4, 9, " s2.bmp Width Too Large to s0.bmp !!\n"},
      {"-d", 5, 4, 8, " s0.bmp Width Too Large to s2.bmp !!\n"},
      {"--columns=2", 7, 3, 9, " s2.bmp Width Too Large to s0.bmp !!\n"},
      {"--columns=2", 6, 3, 6, " s0.bmp Hight Too Large to s2.bmp !!\n"},
      {"--columns=9", 6, 5, 7, " s2.bmp Hight Too Large to s0.bmp !!\n"},
      // Side by side, a wider source is fine; stacked, a taller one.
      {"-r", 9, 4, 0, ""},
      {"-d", 6, 9, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option + " " + std::to_string(c.w2) + "x" +
                 std::to_string(c.h2));
    TempDir dir;
    const Strings names = WriteSources(dir, 4, [&](std::size_t i) {
      return i == 2 ? pixtest::MakeF(c.w2, c.h2, 8).Encode()
                    : pixtest::MakeF(6, 4, 8).Encode();
    });
    Strings args{c.option};
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("out.bmp");
    const auto r = RunTool("pixweld", args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.ErrAfterBanner(),
              c.status ? std::string(c.message) + kUsage : std::string());
    EXPECT_EQ(pixtest::Exists(dir / "out.bmp"), c.status == 0);
  }
}

// --columns takes the direction's place: a number from 1 on, no direction
// with it; every argument after it is a name.
TEST(PixweldMany, ColumnsArgumentErrors) {
  const struct {
    Strings args;
    int status;
    const char* message;
  } cases[] = {
      {{"--columns=0", "a", "b", "o"}, 5, "Invalid option !!\n"},
      {{"--columns=x", "a", "b", "o"}, 5, "Invalid option !!\n"},
      {{"--columns=2x", "a", "b", "o"}, 5, "Invalid option !!\n"},
      {{"--columns=-1", "a", "b", "o"}, 5, "Invalid option !!\n"},
      {{"--columns=", "a", "b", "o"}, 5, "Invalid option !!\n"},
      {{"--columns", "a", "b", "o"}, 5, "Invalid option !!\n"},
      {{"-r", "--columns=2", "a", "b", "o"}, 5, "Invalid option !!\n"},
      {{"-r", "a", "--columns=2", "b", "o"}, 5, "Invalid option !!\n"},
      // After it, an option-like argument is a name.
      {{"--columns=2", "-r", "a", "o"}, 2, "Cant' Find -r.bmp !!:\n"},
      {{"--columns=2", "a"}, 11, "Souce File is No Present !!\n"},
      {{"--columns=2", "a", "b"}, 11, "Output File is No Present !!\n"},
      {{"--columns=99999999999999999999", "a", "b", "o"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TempDir dir;
    pixtest::WriteFile(dir / "a.bmp", pixtest::MakeF(3, 2, 8).Encode());
    pixtest::WriteFile(dir / "b.bmp", pixtest::MakeF(3, 2, 8).Encode());
    const auto r = RunTool("pixweld", c.args, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.ErrAfterBanner(),
              c.status ? std::string(c.message) + kUsage : std::string());
    EXPECT_EQ(pixtest::Exists(dir / "o.bmp"), c.status == 0);
  }
}

#if defined(PIX_E2E_NATIVE)
// The run raises its soft limit on open files to the hard one; past the
// hard limit it stops before writing, naming the first source it could not
// open: one descriptor more lets exactly one source more be opened. The
// shell's limit holds only for this build's own tools.
TEST(PixweldManyNative, OpenFileLimit) {
  TempDir dir;
  const Strings names = WriteSources(
      dir, 40, [](std::size_t) { return pixtest::MakeF(3, 2, 8).Encode(); });
  auto run = [&](const std::string& limit) {
    Strings args{"-c", "ulimit " + limit + " && exec \"$@\"", "sh",
                 pixtest::ToolPath("pixweld"), "-r"};
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("out.bmp");
    return pixtest::Run("/bin/sh", args, dir.path());
  };
  // Both limits lowered: the index of the source named, read off the
  // message.
  auto failedAt = [&](int limit) -> long {
    const auto r = run("-n " + std::to_string(limit));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(pixtest::Exists(dir / "out.bmp"));
    const std::string m = r.ErrAfterBanner();
    const std::string head = "Cant' Find s";
    EXPECT_EQ(m.rfind(head, 0), 0u) << m;
    EXPECT_NE(m.find(kUsage), std::string::npos) << m;
    return m.rfind(head, 0) == 0 ? std::stol(m.substr(head.size())) : -1;
  };
  const long first = failedAt(16);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 13);  // 0, 1 and 2 are the standard streams
  EXPECT_EQ(failedAt(17), first + 1);
  EXPECT_EQ(failedAt(20), first + 4);
  // Only the soft limit lowered: it is raised, and all 40 are joined.
  const auto r = run("-S -n 16");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(PictureOf(pixtest::ReadFile(dir / "out.bmp")).width, 3 * 40);
}
#endif

}  // namespace
