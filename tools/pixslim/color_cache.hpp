// SPDX-License-Identifier: MIT
// A cache of 24-bit colors that a pass of pixslim has met, each with a byte
// (none in the census, the palette position in the conversion), and the
// vector kernels that look the runs of a stretch of a row up in it. A
// stretch's runs are found first, the color of each run's first pixel
// listed; the list is looked up sixteen colors at a time, and each pixel
// then takes its run's value. Nothing branches on where a run ends, so
// short runs cost no mispredicted branch each; a group of the list with a
// color that is not in the cache is left to the pass's own per-color way,
// which also fills the cache. A result never depends on the cache: it only
// tells which colors are known already.
//
// The kernels run in a vector way of the processor (byte_map.hpp); the
// portable way has none, and the passes keep their run-by-run walks there.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "byte_map.hpp"
#include "colors.hpp"

namespace pix::slim {

// The runs of a stretch of at most kPixels pixels of a row, as
// ColorCache::FindRuns lists them: the stretch's first pixel always begins
// one.
struct StretchRuns {
  static constexpr uint32_t kPixels = 1024;
  // The color of the first pixel of each run, in pixel order; room for a
  // vector's store past the last.
  alignas(64) std::array<uint32_t, kPixels + 16> starts;
  // For each block of 8 pixels, the bits of those that begin a run (bit i
  // for pixel i of the block).
  std::array<uint8_t, kPixels / 8> begins;
  // The value of each run from byte 1 on (runValues), for
  // ColorCache::Spread, whose loads read 64 bytes from any of its first
  // kPixels + 1 places; byte 0 is never picked, as a stretch's first pixel
  // begins its first run.
  std::array<uint8_t, kPixels + 64> values;
  uint8_t* runValues() { return values.data() + 1; }
};

class ColorCache {
 public:
  // Colors of the list looked up at once.
  static constexpr uint32_t kGroup = 16;
  // Bits of a slot number: 2^12 slots of 4 bytes, 16 KB, in the data cache
  // with room to spare. 200 colors share a slot in about 5 pairs, which
  // only sends their groups to the per-color way more often; 2^14 slots
  // were no faster on a24.bmp of bench/run.
  static constexpr int kSlotBits = 12;

  // An empty cache, run in the fastest way that the processor offers.
  ColorCache();

  // Empties the cache.
  void Clear();

  // Keeps `color` (its fourth byte ignored) with `value`, in place of the
  // color that held its slot.
  void Put(uint32_t color, uint8_t value) {
    slots_[SlotOf(color)] = (color & kColorBytes) | uint32_t{value} << 24;
  }

  // Empties the cache and keeps the `n` colors of `colors` (fourth bytes
  // ignored), each with its position: where colors are equal, the first's.
  // Of a few hashes the one that gives the fewest of them a shared slot is
  // taken, as a color that loses its slot to another is never found.
  void Fill(const uint32_t* colors, uint32_t n);
  // The same with the position of colors[j] in positions[j] (below 256).
  void Fill(const uint32_t* colors, const uint32_t* positions, uint32_t n);

  // Lists the runs of the `n` (1 to StretchRuns::kPixels) stored 24-bit
  // pixels at `pixels` in `runs` and returns how many there are. Reads no
  // byte after the pixels. Only in a vector way.
  uint32_t FindRuns(const uint8_t* pixels, uint32_t n, StretchRuns& runs) const;

  // What FindWordRuns returns for words that break their rule.
  static constexpr uint32_t kBroken = 0xFFFFFFFFu;

  // Lists the runs of the `n` (1 to StretchRuns::kPixels) stored 32-bit
  // words at `words` as FindRuns does those of pixels, each word taken as
  // the color of its low three bytes (the channels of 32-bit pixels
  // without bit fields); returns kBroken instead where a word's bits under
  // `fixed` are not `value` (WordRule). Reads no byte after the words. Only
  // in a vector way.
  uint32_t FindWordRuns(const uint8_t* words, uint32_t n, uint32_t fixed,
                        uint32_t value, StretchRuns& runs) const;

  // From color j on of the `k` colors `colors`, passes the groups of
  // kGroup (the last may be shorter) whose colors all are in the cache:
  // returns the first color of the first group that holds one that is
  // not, or k. Where `values` (a StretchRuns' runValues()) is given, each
  // passed color's value goes to values[j]; a group's bytes past k may be
  // written too. Only in a vector way.
  uint32_t LookUp(const uint32_t* colors, uint32_t j, uint32_t k,
                  uint8_t* values) const;

  // Looks the `k` colors `colors` up as LookUp does, `values` too, and
  // calls `miss(j)` for each color j of a group that it does not pass, in
  // order, until `miss` returns false; returns whether none did. `miss`
  // may Put colors, which LookUp then finds.
  template <typename Miss>
  bool ForEachMissed(const uint32_t* colors, uint32_t k, uint8_t* values,
                     Miss miss) const {
    for (uint32_t j = LookUp(colors, 0, k, values); j < k;
         j = LookUp(colors, j, k, values)) {
      const uint32_t end = std::min(j + kGroup, k);
      for (; j < end; ++j) {
        if (!miss(j)) return false;
      }
    }
    return true;
  }

  // Writes to out[x] the value of the run of each of the `n` pixels that
  // FindRuns listed in `runs`, whose run values are in place. Only in a
  // vector way.
  void Spread(const StretchRuns& runs, uint32_t n, uint8_t* out) const;

  VectorWay way() const { return way_; }

 private:
  friend struct pix::VectorWayForcing;

  static constexpr uint32_t kSlots = 1u << kSlotBits;

  // Multiplicative hashing: the product's top bits mix every bit of the
  // color. Every multiplier has its top bit set, so that color 1's slot,
  // multiplier >> (32 - kSlotBits), is never slot 0 (Clear needs that).
  uint32_t SlotOf(uint32_t color) const {
    return ((color & kColorBytes) * multiplier_) >> (32 - kSlotBits);
  }

  // color | value << 24 for a color kept; 64-byte aligned for the vector
  // ways' gathers.
  alignas(64) std::array<uint32_t, kSlots> slots_;
  uint32_t multiplier_;
  VectorWay way_;
};

}  // namespace pix::slim
