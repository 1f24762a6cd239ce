// SPDX-License-Identifier: MIT
// End-to-end tests of pixweld with more than two sources and of its grids:
// every result is checked against the same picture made with the tool
// itself, two sources at a time. The options of the destination, the wide
// words rule and the fourth bytes of 32-bit BI_RGB sources with many
// sources too.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "bmpfile.hpp"
#include "expected.hpp"
#include "masked_colors.hpp"
#include "rle_codes.hpp"
#include "runner.hpp"

namespace {

using pixtest::Bytes;
using pixtest::RunTool;
using pixtest::TempDir;
using pixtest::TestImage;
using Strings = std::vector<std::string>;

const std::string kUsage = pixtest::Usage("pixweld");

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
// first two, then that with the third, and so on; `options` go before the
// direction of each run.
void JoinTwoAtATime(const TempDir& dir, const std::string& option,
                    const Strings& names, const std::string& out,
                    const Strings& options = {}) {
  std::string acc = names[0];
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string next =
        i + 1 == names.size() ? out : out + "-" + std::to_string(i) + ".bmp";
    Strings args = options;
    args.insert(args.end(), {option, acc, names[i], next});
    const auto r = RunTool("pixweld", args, dir.path());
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

// The picture of `file` as PictureOf gives it, but for a run-length
// encoded file (a 40-byte header, as the tools write it) read with the
// tests' own reading of the codes.
Picture DecodedPicture(const Bytes& file) {
  if (file.size() < pix::kHeadersBytes) return PictureOf(file);
  const uint32_t compression = pix::Load32(&file[30]);
  if (compression != pix::kCompressionRle8 &&
      compression != pix::kCompressionRle4) {
    return PictureOf(file);
  }
  Picture p;
  p.bits = pix::Load16(&file[28]);
  p.compression = compression;
  p.width = static_cast<int32_t>(pix::Load32(&file[18]));
  p.height = static_cast<int32_t>(pix::Load32(&file[22]));
  const uint32_t rowsAt = pix::Load32(&file[10]);
  const uint32_t codeBytes = pix::Load32(&file[34]);
  EXPECT_EQ(pix::Load32(&file[14]), 40u);
  EXPECT_EQ(uint64_t{rowsAt} + codeBytes, file.size());
  if (uint64_t{rowsAt} + codeBytes > file.size()) return p;
  const auto w = static_cast<uint32_t>(p.width);
  const auto h = static_cast<uint32_t>(p.height);
  const auto rows = pixtest::DecodeRunLengths(
      Bytes(file.begin() + rowsAt, file.begin() + rowsAt + codeBytes), w, h,
      p.bits);
  EXPECT_TRUE(rows.has_value()) << "codes the tests cannot read";
  if (!rows) return p;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // Rows are stored bottom row first; palette entries follow the
      // 14 + 40 header bytes.
      const std::size_t entry = pix::kHeadersBytes + 4u * (*rows)[h - 1 - y][x];
      EXPECT_LT(entry + 4, std::size_t{rowsAt} + 1);
      if (entry + 4 > rowsAt) return p;
      p.colors.push_back(pix::Load32(&file[entry]) | 0xFF000000u);
    }
  }
  return p;
}

// An image of `bits` (4 or 8) with runs of 8 equal pixels, so that its rows
// encode into fewer bytes than they hold: 6 colors that depend on
// `paletteSeed`, placed as `seed` says.
TestImage Runs(uint32_t w, uint32_t h, uint16_t bits, std::size_t seed,
               std::size_t paletteSeed) {
  std::vector<uint32_t> palette;
  for (uint32_t k = 0; k < 6; ++k) {
    palette.push_back(static_cast<uint32_t>(
        (0x3A1F07u * (k + 1) + 0x0B0D11u * paletteSeed) & 0xFFFFFF));
  }
  return pixtest::MakeImage(w, h, bits, palette, [&](uint32_t x, uint32_t y) {
    return static_cast<uint32_t>((x / 8 + y + seed) % palette.size());
  });
}

// --bits, --rle and --opaque with three sources, before the direction or
// after the names: a join is the picture that joining two at a time with
// the same options gives, a grid that of the same grid without them, in
// the bit count and compression that the options ask for.
TEST(PixweldMany, DestinationOptionsWithManySources) {
  struct Case {
    const char* what;
    Strings options;
    bool optionsLast;    // after the names, else in front
    std::string layout;  // a direction, or --columns=N
    std::function<Bytes(std::size_t i)> make;
    uint16_t bits;
    uint32_t compression;
  };
  constexpr uint32_t w = 24, h = 4;
  const auto oneBit = [](std::size_t i) {
    return Varied(w, h, 1, i, 0).Encode();
  };
  const auto fourBits = [](std::size_t i) {
    return Varied(w, h, 4, i, i).Encode();
  };
  // 18 colors in all, 8 bits; 6 colors of one palette, 4 bits.
  const auto runs8 = [](std::size_t i) { return Runs(w, h, 8, i, i).Encode(); };
  const auto runs4 = [](std::size_t i) { return Runs(w, h, 4, i, 0).Encode(); };
  // Alpha bit fields, 24 bits and 8 bits.
  const auto alphaFirst = [](std::size_t i) {
    if (i == 0)
      return pixtest::WithFormat(Varied(w, h, 32, i, 0), kArgb).Encode();
    return Varied(w, h, i == 1 ? 24 : 8, i, i).Encode();
  };
  const Case cases[] = {
      {"--bits=8, 1-bit sources", {"--bits=8"}, false, "-r", oneBit, 8, 0},
      {"--bits=8 last, 1-bit sources", {"--bits=8"}, true, "-d", oneBit, 8, 0},
      {"--bits=24, 4-bit sources", {"--bits=24"}, true, "-u", fourBits, 24, 0},
      {"--rle, 8-bit runs",
       {"--rle"},
       false,
       "-d",
       runs8,
       8,
       pix::kCompressionRle8},
      {"--rle last, 4-bit runs",
       {"--rle"},
       true,
       "-l",
       runs4,
       4,
       pix::kCompressionRle4},
      {"--rle and --bits=8, 4-bit runs",
       {"--rle", "--bits=8"},
       false,
       "-r",
       runs4,
       8,
       pix::kCompressionRle8},
      {"--opaque, alpha among them",
       {"--opaque"},
       true,
       "-r",
       alphaFirst,
       24,
       0},
      // The short last row's black joins the palette.
      {"--rle in a grid",
       {"--rle"},
       true,
       "--columns=2",
       runs4,
       4,
       pix::kCompressionRle4},
      {"--bits=8 in a grid", {"--bits=8"}, false, "--columns=2", oneBit, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Strings names = WriteSources(dir, 3, c.make);
    Strings args = c.optionsLast ? Strings{} : c.options;
    args.push_back(c.layout);
    args.insert(args.end(), names.begin(), names.end());
    if (c.optionsLast)
      args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("all.bmp");
    const auto r = RunTool("pixweld", args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture all = DecodedPicture(pixtest::ReadFile(dir / "all.bmp"));
    EXPECT_EQ(all.bits, c.bits);
    EXPECT_EQ(all.compression, c.compression);
    if (c.layout.rfind("--columns", 0) == 0) {
      Strings plain{c.layout};
      plain.insert(plain.end(), names.begin(), names.end());
      plain.push_back("plain.bmp");
      const auto p = RunTool("pixweld", plain, dir.path());
      ASSERT_EQ(p.status, 0) << p.err;
      const Picture expected = PictureOf(pixtest::ReadFile(dir / "plain.bmp"));
      EXPECT_EQ(all.colors, expected.colors);
      EXPECT_EQ(all.width, expected.width);
      EXPECT_EQ(all.height, expected.height);
    } else {
      JoinTwoAtATime(dir, c.layout, names, "pairs.bmp", c.options);
      EXPECT_EQ(all, DecodedPicture(pixtest::ReadFile(dir / "pairs.bmp")));
    }
  }
}

// A stored picture: its format and each pixel's value as stored (a palette
// index, a 24-bit color, a pixel word with its fourth byte), top row first.
struct Stored {
  uint16_t bits = 0;
  uint32_t compression = 0;
  Bytes headerTail;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> values;
  bool operator==(const Stored&) const = default;
};

Stored StoredOf(const Bytes& file) {
  TestImage img;
  EXPECT_TRUE(pixtest::DecodeImage(file, img));
  Stored s{img.ih.biBitCount, img.ih.biCompression, img.headerTail,
           img.ih.biWidth,    img.ih.biHeight,      {}};
  for (uint32_t y = 0; y < static_cast<uint32_t>(s.height); ++y) {
    for (uint32_t x = 0; x < static_cast<uint32_t>(s.width); ++x) {
      s.values.push_back(pixtest::PixelAt(img, x, y));
    }
  }
  return s;
}

// The sources of the fourth-byte and wide-word tests, 6 x 4 pixels.
enum class Kind {
  Held,      // 32-bit BI_RGB whose fourth bytes vary
  Empty,     // 32-bit BI_RGB whose fourth bytes are all 0
  Rgb,       // 24 bits
  Indexed,   // 8 bits
  Alpha,     // 32-bit bit fields with alpha
  Wide,      // 32-bit bit fields 10-10-10-2
  SixtyFour  // 64-bit pixels
};
constexpr uint32_t kW = 6, kH = 4;

// The fourth byte of a Held source `i` at (x, y).
uint32_t HeldByte(std::size_t i, uint32_t x, uint32_t y) {
  return (40 * (x + y) + 7 * static_cast<uint32_t>(i)) & 0xFF;
}

Bytes SourceOf(Kind kind, std::size_t i) {
  const auto color = [i](uint32_t x, uint32_t y) {
    return static_cast<uint32_t>(0x0F0F0Fu * (x + y) + 0x102030u * i) &
           0xFFFFFF;
  };
  switch (kind) {
    case Kind::Held:
    case Kind::Empty:
      return pixtest::MakeImage(kW, kH, 32, {},
                                [&](uint32_t x, uint32_t y) {
                                  const uint32_t fourth =
                                      kind == Kind::Held ? HeldByte(i, x, y)
                                                         : 0;
                                  return fourth << 24 | color(x, y);
                                })
          .Encode();
    case Kind::Rgb:
      return pixtest::MakeImage(kW, kH, 24, {}, color).Encode();
    case Kind::Indexed:
      return Varied(kW, kH, 8, i, i).Encode();
    case Kind::Alpha:
      return pixtest::WithFormat(
                 pixtest::MakeImage(kW, kH, 32, {},
                                    [&](uint32_t x, uint32_t y) {
                                      return (0x30u * x + y) << 24 |
                                             color(x, y);
                                    }),
                 kArgb)
          .Encode();
    case Kind::Wide:
      return pixtest::WithFormat(
                 pixtest::MakeImage(kW, kH, 32, {},
                                    [&](uint32_t x, uint32_t y) {
                                      return (x * 0x9E3779B1u) ^ (y << 7);
                                    }),
                 {pix::BitCount::ThirtyTwo,
                  true,
                  {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}})
          .Encode();
    case Kind::SixtyFour:
      return pixtest::MakeImage(
                 kW, kH, 64, {},
                 [](uint32_t x, uint32_t y) { return (x * 0x85EBCA77u) ^ y; })
          .Encode();
  }
  return {};
}

Strings WriteKinds(const TempDir& dir, const std::vector<Kind>& kinds) {
  return WriteSources(dir, kinds.size(),
                      [&](std::size_t i) { return SourceOf(kinds[i], i); });
}

// The reference of a run of `layout` over `names`, joined two at a time
// with `options`: a grid's rows side by side (a 24-bit black source in the
// places past the last source), then stacked.
Stored ReferenceJoin(const TempDir& dir, const std::string& layout,
                     const Strings& names, const Strings& options) {
  const std::string columns = "--columns=";
  if (layout.rfind(columns, 0) != 0) {
    JoinTwoAtATime(dir, layout, names, "pairs.bmp", options);
    return StoredOf(pixtest::ReadFile(dir / "pairs.bmp"));
  }
  pixtest::WriteFile(dir / "black.bmp",
                     pixtest::MakeImage(kW, kH, 24, {}, [](uint32_t, uint32_t) {
                       return 0u;
                     }).Encode());
  const std::size_t perRow = std::stoul(layout.substr(columns.size()));
  Strings rows;
  for (std::size_t first = 0; first < names.size(); first += perRow) {
    Strings row;
    for (std::size_t i = first; i < first + perRow; ++i) {
      row.push_back(i < names.size() ? names[i] : "black.bmp");
    }
    rows.push_back("row" + std::to_string(first) + ".bmp");
    JoinTwoAtATime(dir, "-r", row, rows.back(), options);
  }
  JoinTwoAtATime(dir, "-d", rows, "rows.bmp", options);
  return StoredOf(pixtest::ReadFile(dir / "rows.bmp"));
}

// Fourth bytes that a 32-bit BI_RGB source holds are kept among three
// sources as between two: in 32-bit BI_RGB beside sources without alpha,
// whose pixels (and a grid's filler) get 255 there, or as the alpha of
// bit fields beside a source with alpha. Bytes that hold nothing, or
// --opaque, give 24 bits. Each result is the picture that joining two at
// a time gives.
TEST(PixweldMany, FourthBytesAmongManySources) {
  struct Case {
    const char* what;
    std::string layout;
    Strings options;
    std::vector<Kind> kinds;
    uint16_t bits;
    uint32_t compression;
  };
  using K = Kind;
  const Case cases[] = {
      {"held between 24-bit sources",
       "-r",
       {},
       {K::Rgb, K::Held, K::Rgb},
       32,
       0},
      {"held first, beside 8 and 24 bits",
       "-u",
       {},
       {K::Held, K::Indexed, K::Rgb},
       32,
       0},
      {"two held, beside 24 bits", "-l", {}, {K::Held, K::Rgb, K::Held}, 32, 0},
      {"held beside alpha bit fields",
       "-d",
       {},
       {K::Rgb, K::Held, K::Alpha},
       32,
       pix::kCompressionBitFields},
      {"all 0 holds nothing", "-r", {}, {K::Rgb, K::Empty, K::Rgb}, 24, 0},
      {"--opaque", "-r", {"--opaque"}, {K::Rgb, K::Held, K::Rgb}, 24, 0},
      {"held in a grid with a filler",
       "--columns=2",
       {},
       {K::Rgb, K::Held, K::Rgb},
       32,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Strings names = WriteKinds(dir, c.kinds);
    Strings args = c.options;
    args.push_back(c.layout);
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("all.bmp");
    const auto r = RunTool("pixweld", args, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Stored all = StoredOf(pixtest::ReadFile(dir / "all.bmp"));
    EXPECT_EQ(all.bits, c.bits);
    EXPECT_EQ(all.compression, c.compression);
    EXPECT_EQ(all, ReferenceJoin(dir, c.layout, names, c.options));
    if (c.layout != "-r" || c.bits != 32) continue;
    // Left to right: each held source's words as they are, 255 in the
    // fourth bytes of the others.
    for (uint32_t y = 0; y < kH; ++y) {
      for (uint32_t x = 0; x < 3 * kW; ++x) {
        const uint32_t word = all.values[y * 3 * kW + x];
        const std::size_t i = x / kW;
        EXPECT_EQ(word >> 24,
                  c.kinds[i] == K::Held ? HeldByte(i, x % kW, y) : 0xFFu)
            << x << "," << y;
      }
    }
  }
}

// The wide words rule with three sources: where they do not all share one
// pixel format, the first wide source in order is refused with its
// reason, before anything is written; where they do, bytes as they are.
TEST(PixweldMany, WideSourcesAmongManySources) {
  struct Case {
    std::string layout;
    std::vector<Kind> kinds;
    const char* named;  // null: joined
    const char* reason;
  };
  using K = Kind;
  const Case cases[] = {
      {"-r",
       {K::Rgb, K::Wide, K::Rgb},
       "s1.bmp",
       "wide channels with another layout"},
      {"-u",
       {K::Rgb, K::Held, K::SixtyFour},
       "s2.bmp",
       "64-bit pixels with another layout"},
      {"-d",
       {K::Wide, K::Wide, K::Indexed},
       "s0.bmp",
       "wide channels with another layout"},
      {"--columns=2",
       {K::SixtyFour, K::Wide, K::SixtyFour},
       "s0.bmp",
       "64-bit pixels with another layout"},
      {"-l", {K::Wide, K::Wide, K::Wide}, nullptr, nullptr},
      {"-u", {K::SixtyFour, K::SixtyFour, K::SixtyFour}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout + " " + (c.named != nullptr ? c.named : "joined"));
    TempDir dir;
    const Strings names = WriteKinds(dir, c.kinds);
    Strings args{c.layout};
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("all.bmp");
    const auto r = RunTool("pixweld", args, dir.path());
    if (c.named == nullptr) {
      ASSERT_EQ(r.status, 0) << r.err;
      JoinTwoAtATime(dir, c.layout, names, "pairs.bmp");
      EXPECT_EQ(pixtest::ReadFile(dir / "all.bmp"),
                pixtest::ReadFile(dir / "pairs.bmp"));
      continue;
    }
    const pixtest::Answer want = pixtest::Refusal(
        "pixweld", pixtest::Msg::Unsupported, {c.named, c.reason});
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(r.ErrAfterBanner(), want.err);
    EXPECT_FALSE(pixtest::Exists(dir / "all.bmp"));
  }
}

// --replace with three sources: the destination that exists, or a source
// named as the destination, gets the bytes that a run into a new name
// makes; without it an existing destination is refused and kept.
TEST(PixweldMany, ReplaceWithManySources) {
  struct Case {
    const char* what;
    Strings front;  // options before the layout
    Strings last;   // options after the names
    std::string layout;
    std::string dest;
    bool replaced;
  };
  const Case cases[] = {
      {"exists, no --replace", {}, {}, "-r", "out.bmp", false},
      {"--replace", {"--replace"}, {}, "-r", "out.bmp", true},
      {"--replace and --sync after the names",
       {},
       {"--sync", "--replace"},
       "-u",
       "out.bmp",
       true},
      {"a source replaced", {"--replace"}, {}, "-l", "s1.bmp", true},
      {"a grid, --replace after the names",
       {},
       {"--replace"},
       "--columns=2",
       "out.bmp",
       true},
  };
  const Bytes old = pixtest::MakeF(5, 3, 8).Encode();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Strings names = WriteSources(
        dir, 3, [](std::size_t i) { return MixedSource(7, 5, i + 1); });
    Strings fresh{c.layout};
    fresh.insert(fresh.end(), names.begin(), names.end());
    fresh.push_back("new.bmp");
    const auto f = RunTool("pixweld", fresh, dir.path());
    ASSERT_EQ(f.status, 0) << f.err;
    const Bytes want = pixtest::ReadFile(dir / "new.bmp");
    if (c.dest == "out.bmp") pixtest::WriteFile(dir / "out.bmp", old);
    const Bytes before = pixtest::ReadFile(dir / c.dest);

    Strings args = c.front;
    args.push_back(c.layout);
    args.insert(args.end(), names.begin(), names.end());
    args.insert(args.end(), c.last.begin(), c.last.end());
    args.push_back(c.dest);
    const auto r = RunTool("pixweld", args, dir.path());
    if (c.replaced) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.ErrAfterBanner(), "");
      EXPECT_EQ(pixtest::ReadFile(dir / c.dest), want);
    } else {
      const pixtest::Answer refused = pixtest::Refusal(
          "pixweld", pixtest::Msg::DestinationExists, {c.dest});
      EXPECT_EQ(r.status, refused.status);
      EXPECT_EQ(r.ErrAfterBanner(), refused.err);
      EXPECT_EQ(pixtest::ReadFile(dir / c.dest), before);
    }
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
