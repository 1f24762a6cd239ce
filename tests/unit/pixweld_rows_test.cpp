// Unit tests of pixweld's row builder: every fast path must give exactly the
// bytes of the plain per-cell path, row after row, since cells that a row
// does not write carry over to the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "palette.hpp"
#include "weld_rows.hpp"

namespace {

using pix::weld::Attach;
using pix::weld::RowBuilder;
using pix::weld::WeldPalettes;
using Bytes = std::vector<uint8_t>;

struct Geometry {
  uint32_t width;
  uint32_t height;
  uint16_t bits;
};

pix::BITMAPINFOHEADER Header(const Geometry& g) {
  pix::BITMAPINFOHEADER ih;
  ih.biWidth = static_cast<int32_t>(g.width);
  ih.biHeight = static_cast<int32_t>(g.height);
  ih.biBitCount = g.bits;
  return ih;
}

// How a case's palettes are drawn: from a pool of `pool` colors, in random
// order, or as the pool's first colors in ascending order (so that two
// sources of one bit count share an identity map).
struct PaletteKind {
  uint32_t pool;
  bool sorted;
};

void FillPalette(std::mt19937& rng, const std::vector<uint32_t>& pool,
                 bool sorted, uint16_t count, uint32_t* out) {
  for (uint16_t i = 0; i < count; ++i) {
    out[i] = sorted ? pool[i % pool.size()] : pool[rng() % pool.size()];
  }
}

// Runs both builders over the same random rows, in the order the driver
// gives them, and compares every destination row. Returns the bit count.
uint16_t CompareBuilders(std::mt19937& rng, const Geometry& g1,
                         const Geometry& g2, Attach attach,
                         const PaletteKind& kind) {
  std::vector<uint32_t> pool;
  while (pool.size() < kind.pool) {
    // Mostly plain colors, now and then one with a reserved byte.
    const uint32_t v = rng() % 4 == 0 ? rng() : rng() & 0xFFFFFF;
    if (std::find(pool.begin(), pool.end(), v) == pool.end()) pool.push_back(v);
  }
  if (kind.sorted) std::sort(pool.begin(), pool.end());
  WeldPalettes pl;
  pl.CRes_S_1 = pix::ColorCount(g1.bits);
  pl.CRes_S_2 = pix::ColorCount(g2.bits);
  FillPalette(rng, pool, kind.sorted, pl.CRes_S_1, pl.bmPL_S_1.data());
  FillPalette(rng, pool, kind.sorted, pl.CRes_S_2, pl.bmPL_S_2.data());
  const uint16_t bits = pix::weld::PaletteMarge(pl);

  const bool stacked = attach == pix::weld::kUp || attach == pix::weld::kDown;
  const uint32_t width = stacked ? g1.width : g1.width + g2.width;
  RowBuilder plain(Header(g1), Header(g2), pl, attach, width, bits, true);
  RowBuilder fast(Header(g1), Header(g2), pl, attach, width, bits);
  EXPECT_EQ(plain.stride(), fast.stride());

  auto randomRow = [&](const Geometry& g) {
    Bytes row(pix::LineBytes(g.width, g.bits) + 3);
    for (auto& b : row) b = static_cast<uint8_t>(rng());
    return row;
  };
  // Each entry: the sources of one destination row, in Put order.
  std::vector<std::vector<unsigned>> order;
  if (stacked) {
    const unsigned lower = attach == pix::weld::kUp ? 0 : 1;
    const Geometry* gs[2] = {&g1, &g2};
    for (unsigned k : {lower, 1 - lower}) {
      for (uint32_t r = 0; r < gs[k]->height; ++r) order.push_back({k});
    }
  } else {
    const unsigned left = attach == pix::weld::kRight ? 0 : 1;
    for (uint32_t r = 0; r < g1.height; ++r) order.push_back({left, 1 - left});
  }
  for (std::size_t r = 0; r < order.size(); ++r) {
    for (unsigned k : order[r]) {
      const Bytes row = randomRow(k == 0 ? g1 : g2);
      plain.Put(k, row.data());
      fast.Put(k, row.data());
    }
    const uint8_t* p = plain.Finish();
    const uint8_t* f = fast.Finish();
    EXPECT_EQ(Bytes(f, f + fast.stride()), Bytes(p, p + plain.stride()))
        << "row " << r << ": " << g1.width << "x" << g1.height << "@" << g1.bits
        << " with " << g2.width << "x" << g2.height << "@" << g2.bits
        << " attach " << attach << " pool " << kind.pool
        << (kind.sorted ? " sorted" : "") << " -> " << bits << " bits";
  }
  return bits;
}

TEST(PixweldRowBuilder, FastPathsGiveThePlainCellBytes) {
  std::mt19937 rng(2024);
  const uint16_t bitCounts[] = {1, 4, 8, 24};
  const PaletteKind kinds[] = {{2, false},  {2, true},   {5, false},
                               {16, true},  {40, false}, {256, true},
                               {300, false}};
  const uint32_t widths[] = {1, 3, 8, 9, 16, 17, 75};
  std::map<uint16_t, int> seen;
  for (uint16_t b1 : bitCounts) {
    for (uint16_t b2 : bitCounts) {
      for (const PaletteKind& kind : kinds) {
        for (uint32_t w : widths) {
          // Stacked: one width, different heights, either order.
          const uint32_t h1 = 1 + rng() % 3, h2 = 1 + rng() % 3;
          for (Attach a : {pix::weld::kUp, pix::weld::kDown}) {
            ++seen[CompareBuilders(rng, {w, h1, b1}, {w, h2, b2}, a, kind)];
          }
          // Side by side: this width on the left, a random one on the right.
          const uint32_t w2 = widths[rng() % std::size(widths)];
          for (Attach a : {pix::weld::kRight, pix::weld::kLeft}) {
            ++seen[CompareBuilders(rng, {w, 3, b1}, {w2, 3, b2}, a, kind)];
          }
        }
      }
    }
  }
  // 24-bit rows 0 pixels wide, stacked and side by side.
  for (uint16_t b : bitCounts) {
    CompareBuilders(rng, {0, 2, 24}, {0, 1, 24}, pix::weld::kDown, {2, false});
    CompareBuilders(rng, {0, 2, 24}, {9, 2, b}, pix::weld::kRight, {5, false});
    CompareBuilders(rng, {9, 2, b}, {0, 2, 24}, pix::weld::kLeft, {5, false});
  }
  // Every destination bit count was built.
  for (uint16_t b : bitCounts) EXPECT_GT(seen[b], 20) << b << " bits";
}

}  // namespace
