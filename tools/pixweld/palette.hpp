// SPDX-License-Identifier: MIT
// The palette union of the sources of a run: one destination palette that
// holds every color of all of them, and the index of each source entry's
// color in it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bmp.hpp"

namespace pix::weld {

// Entries of a source palette and of an index map (the most a source has).
inline constexpr std::size_t kSourceEntries = 256;
// Entries of the merged palette: two full source palettes.
inline constexpr std::size_t kMergedEntries = 512;

// One source's colors: its palette as read and where each entry's color
// lies in the merged palette.
struct SourcePalette {
  std::array<uint32_t, kSourceEntries> colors{};  // color values
  uint16_t entries = 0;  // entries of `colors` in use, 0 for 24 bits
  std::array<uint16_t, kSourceEntries> mergedIndex{};
};

// The color tables of one run: both sources' palettes and the merged one.
struct WeldPalettes {
  std::array<SourcePalette, 2> source;
  // The distinct color values of both palettes in ascending order, then
  // zero entries.
  std::array<uint32_t, kMergedEntries> merged{};
  uint16_t mergedCount = 0;  // entries of `merged` that hold merged colors
};

// Merges the two source palettes into `merged` (sorted with
// CompareColorValues, repeated whole 32-bit values dropped, the rest
// zeroed), sets `mergedCount`, stores in each source's `mergedIndex` the
// merged index of every entry's color, and returns the destination bit
// count: 24 when either source is a 24-bit image, else DepthForColors of
// the merged count. Each source's `entries` must not exceed kSourceEntries.
BitCount MergePalettes(WeldPalettes& pl);

// MergePalettes for any number of sources: `merged` gets the distinct color
// values of all their palettes in ascending order, then zero entries up to
// kSourceEntries at least, and `count` how many colors it holds; each
// source's `mergedIndex` gets the merged index of every entry's color
// where there are at most kSourceEntries colors (no paletted destination
// has more). The bit count is MergePalettes' rule over all sources: 24
// when any has no palette. Throws std::bad_alloc when `merged` cannot
// grow.
BitCount MergeManyPalettes(std::span<SourcePalette> sources,
                           std::vector<uint32_t>& merged, uint32_t& count);

}  // namespace pix::weld
