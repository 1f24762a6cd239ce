// SPDX-License-Identifier: MIT
// Unit tests of the run-length encoder of 8- and 4-bit rows: exact codes
// of rows worked out by hand from the greedy rule, and rows of every kind
// read back by the tests' own decoder, written in pieces of any room.
#include "rle_encode.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rle_codes.hpp"

namespace {

using Pixels = std::vector<uint8_t>;

// The codes of a whole row of `pixels`, written into room of `room` bytes
// at a time.
std::vector<uint8_t> Encode(const Pixels& pixels, bool nibbles,
                            std::size_t room = 4096) {
  std::vector<uint8_t> codes;
  std::vector<uint8_t> out(room);
  const auto width = static_cast<uint32_t>(pixels.size());
  for (uint32_t x = 0; x < width;) {
    const uint32_t before = x;
    const std::size_t n = pix::EncodeRunLengths(pixels.data(), width, nibbles,
                                                x, out.data(), out.size());
    codes.insert(codes.end(), out.begin(), out.begin() + n);
    if (x == before) ADD_FAILURE() << "no step in " << room << " bytes";
    if (x == before) break;
  }
  return codes;
}

// `n` pixels of `v`.
Pixels Same(std::size_t n, uint8_t v) { return Pixels(n, v); }

Pixels Join(std::initializer_list<Pixels> parts) {
  Pixels all;
  for (const Pixels& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Codes derived by hand from the rule: a run of 2 or more is a run code;
// else the stretch up to the next run, at most 255, an absolute code from
// 3 pixels on (padded to an even count of bytes), else one-pixel runs (4
// bits: one code of two pixels). A 4-bit run code holds its pixel in both
// nibbles.
TEST(RleEncode, HandWorkedRowsGiveTheirCodes) {
  struct Case {
    const char* label;
    Pixels pixels;
    bool nibbles;
    std::vector<uint8_t> codes;
  };
  std::vector<uint8_t> run256 = {255, 9, 1, 9};
  const Case cases[] = {
      {"8: width 1", {7}, false, {1, 7}},
      {"8: run of 2", {5, 5}, false, {2, 5}},
      {"8: one pixel before a run", {1, 2, 2}, false, {1, 1, 2, 2}},
      {"8: two pixels before a run", {1, 2, 3, 3}, false, {1, 1, 1, 2, 2, 3}},
      {"8: two pixels alone", {1, 2}, false, {1, 1, 1, 2}},
      {"8: stretch of 3", {1, 2, 3}, false, {0, 3, 1, 2, 3, 0}},
      {"8: stretch of 4 before a run",
       {1, 2, 3, 4, 4},
       false,
       {0, 3, 1, 2, 3, 0, 2, 4}},
      {"8: odd stretch of 5", {1, 2, 3, 4, 5}, false, {0, 5, 1, 2, 3, 4, 5, 0}},
      {"8: even stretch of 4", {1, 2, 3, 4}, false, {0, 4, 1, 2, 3, 4}},
      {"8: run of 254", Same(254, 9), false, {254, 9}},
      {"8: run of 255", Same(255, 9), false, {255, 9}},
      {"8: run of 256", Same(256, 9), false, run256},
      {"8: run of 256, then a stretch",
       Join({Same(256, 9), {1, 2}}),
       false,
       {255, 9, 0, 3, 9, 1, 2, 0}},
      {"4: width 1", {3}, true, {1, 0x33}},
      {"4: two pixels alone", {1, 2}, true, {2, 0x12}},
      {"4: one pixel before a run", {1, 2, 2}, true, {1, 0x11, 2, 0x22}},
      {"4: two pixels before a run", {1, 2, 3, 3}, true, {2, 0x12, 2, 0x33}},
      {"4: stretch of 3", {1, 2, 3}, true, {0, 3, 0x12, 0x30}},
      {"4: stretch of 4", {1, 2, 3, 4}, true, {0, 4, 0x12, 0x34}},
      {"4: odd stretch of 5",
       {1, 2, 3, 4, 5},
       true,
       {0, 5, 0x12, 0x34, 0x50, 0}},
      {"4: run of 3 (odd width)", {6, 6, 6}, true, {3, 0x66}},
      {"4: run of 256", Same(256, 9), true, {255, 0x99, 1, 0x99}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.pixels, c.nibbles), c.codes) << c.label;
  }
}

// A stretch longer than 255 pixels is cut at 255, and the stretch ends
// right before the next run of two.
TEST(RleEncode, StretchesStopAt255PixelsAndBeforeARun) {
  Pixels noise;
  for (uint32_t i = 0; i < 300; ++i) noise.push_back(i % 2 ? 1 : 2);
  const std::vector<uint8_t> codes = Encode(noise, false);
  ASSERT_GE(codes.size(), 2u + 255 + 1 + 2);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 255);
  EXPECT_EQ(codes[2 + 255], 0) << "the pad of 255 pixels";
  EXPECT_EQ(codes[2 + 256], 0);
  EXPECT_EQ(codes[2 + 257], 45) << "the 45 pixels left";

  // 254 different pixels, then a run: the stretch is those 254.
  Pixels before = Join({noise, Same(4, 7)});
  before.erase(before.begin() + 254, before.begin() + 300);
  const std::vector<uint8_t> cut = Encode(before, false);
  EXPECT_EQ(cut[1], 254);
  EXPECT_EQ(std::vector<uint8_t>(cut.end() - 2, cut.end()),
            (std::vector<uint8_t>{4, 7}));
}

// Rows of every kind read back to their pixels, whatever the room that
// the codes are written into a piece at a time.
TEST(RleEncode, RowsOfEveryKindDecodeToTheirPixels) {
  std::mt19937 random(7);
  std::vector<Pixels> rows = {
      {0},
      Same(2, 3),
      Same(254, 1),
      Same(255, 1),
      Same(256, 1),
      Same(511, 2),
      Join({{1, 2, 3}, Same(2, 4), {5}}),
      Join({{1}, Same(255, 2), {3, 4, 5, 6, 7}}),
  };
  for (int n = 0; n < 40; ++n) {
    // Runs and stretches of random lengths, odd widths among them.
    Pixels row;
    while (row.size() < 700) {
      const std::size_t length = 1 + random() % 300;
      if (random() % 2) {
        const auto v = static_cast<uint8_t>(random());
        row.insert(row.end(), length, v);
      } else {
        for (std::size_t k = 0; k < length; ++k) {
          row.push_back(static_cast<uint8_t>(random()));
        }
      }
    }
    row.resize(700 + n);
    rows.push_back(row);
  }
  for (const bool nibbles : {false, true}) {
    for (const std::size_t room :
         {std::size_t{258}, std::size_t{300}, std::size_t{4096}}) {
      for (Pixels row : rows) {
        if (nibbles) {
          for (uint8_t& p : row) p &= 15;
        }
        std::vector<uint8_t> codes = Encode(row, nibbles, room);
        codes.insert(codes.end(), {0, 1});
        const auto decoded = pixtest::DecodeRunLengths(
            codes, static_cast<uint32_t>(row.size()), 1, nibbles ? 4 : 8);
        ASSERT_TRUE(decoded.has_value())
            << row.size() << " pixels, room " << room << ", " << nibbles;
        EXPECT_EQ((*decoded)[0], row)
            << row.size() << " pixels, room " << room << ", " << nibbles;
      }
    }
  }
}

TEST(RleEncode, UnpacksNibblesLeftmostHigh) {
  const uint8_t packed[] = {0x12, 0x3F};
  uint8_t pixels[3] = {};
  pix::UnpackNibbles(packed, 3, pixels);
  EXPECT_EQ(Pixels(pixels, pixels + 3), (Pixels{1, 2, 3}));
}

}  // namespace
