// SPDX-License-Identifier: MIT
#include "palette.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "colors.hpp"

namespace pix::weld {

namespace {

// True when `a` and `b` hold the same palette entries.
bool SamePalette(const SourcePalette& a, const SourcePalette& b) {
  return a.entries == b.entries &&
         std::equal(a.colors.begin(), a.colors.begin() + a.entries,
                    b.colors.begin());
}

}  // namespace

BitCount MergeManyPalettes(std::span<SourcePalette> sources,
                           std::vector<uint32_t>& merged, uint32_t& count) {
  merged.clear();
  bool unpaletted = false;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const SourcePalette& s = sources[i];
    unpaletted = unpaletted || s.entries == 0;
    // A palette like the one before adds no color (sprites share one).
    if (i > 0 && SamePalette(s, sources[i - 1])) continue;
    merged.insert(merged.end(), s.colors.begin(), s.colors.begin() + s.entries);
  }
  std::qsort(merged.data(), merged.size(), sizeof(uint32_t),
             CompareColorValues);
  // The list is sorted, so a value equal to the last one kept is a repeat.
  std::size_t n = 0;
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (n == 0 || merged[i] != merged[n - 1]) merged[n++] = merged[i];
  }
  count = static_cast<uint32_t>(n);
  merged.resize(std::max(n, kSourceEntries));
  std::fill(merged.begin() + static_cast<std::ptrdiff_t>(n), merged.end(), 0);
  if (n <= kSourceEntries) {
    for (std::size_t i = 0; i < sources.size(); ++i) {
      SourcePalette& s = sources[i];
      if (i > 0 && SamePalette(s, sources[i - 1])) {
        s.mergedIndex = sources[i - 1].mergedIndex;
        continue;
      }
      MapToPalette(merged.data(), count, s.colors.data(), s.entries,
                   s.mergedIndex.data());
    }
  }
  if (unpaletted) return BitCount::TwentyFour;
  return DepthForColors(count);
}

}  // namespace pix::weld
