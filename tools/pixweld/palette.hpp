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

// One source's colors: its palette as read and where each entry's color
// lies in the merged palette.
struct SourcePalette {
  std::array<uint32_t, kSourceEntries> colors{};  // color values
  uint16_t entries = 0;  // entries of `colors` in use, 0 for 24 bits
  std::array<uint16_t, kSourceEntries> mergedIndex{};
};

// Merges the palettes of any number of sources: `merged` gets the
// distinct color values of all of them (sorted with CompareColorValues,
// repeated whole 32-bit values dropped), then zero entries up to
// kSourceEntries at least, and `count` how many colors it holds; each
// source's `mergedIndex` gets the merged index of every entry's color
// where there are at most kSourceEntries colors (no paletted destination
// has more), and is left as it was where there are more. Returns the
// destination bit count: 24 when any source has no palette (`entries`
// 0), else DepthForColors of the merged count. Each source's `entries`
// must not exceed kSourceEntries. Throws std::bad_alloc when `merged`
// cannot grow.
BitCount MergeManyPalettes(std::span<SourcePalette> sources,
                           std::vector<uint32_t>& merged, uint32_t& count);

}  // namespace pix::weld
