// SPDX-License-Identifier: MIT
// pixtrim's tiles: the --tiles=W,H option, the pattern that names the
// tiles, and the grid of tiles over the cut-out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "arguments.hpp"
#include "platform.hpp"
#include "ranges.hpp"

namespace pix {

// Reads the long option --tiles=W,H: W and H decimal numbers from 1 to
// 2^31 - 1, digits alone, one comma between them. False for any other
// text (no value, signs, white space, a W or H of 0); `size` is then of no
// further use.
bool ReadTileSize(const Argument& arg, TileSize& size);

// The names of the tiles, as the pattern gives them: its text before and
// after its one number field, each "%%" made one '%'.
struct TilePattern {
  std::string prefix;
  std::string suffix;      // as given
  std::string madeSuffix;  // with ".bmp" where the pattern holds no '.'
  // The names as given (the probe applies the file-name rule to each) and
  // as made.
  platform::NumberedNames given;
  platform::NumberedNames made;
};

// Reads the pattern `text`: it must hold exactly one field "%d", "%Nd" or
// "%0Nd" (N a decimal number from 1 to 255 without a leading zero; the
// number then takes at least N characters, filled with spaces, or zeros
// after "%0"), and every other '%' must be one of a "%%". False for any
// other text. `pattern` views its own strings: it must not be copied or
// moved afterwards.
bool ReadTilePattern(std::string_view text, TilePattern& pattern);

// Writes name `number` of `names` into `out`, which keeps its capacity from
// one name to the next: no allocation where it already held a name at
// least as long. False when the name is longer than kLongestTileName.
bool MakeTileName(const platform::NumberedNames& names, uint64_t number,
                  std::string& out);

// The longest tile name in bytes: a longer one is refused (the signal
// handler that removes tiles makes each name in a buffer of this size).
inline constexpr std::size_t kLongestTileName = 4096;

// The tiles of a fitted range, from its top left, row by row; those of the
// right and bottom edges may be smaller.
class TileGrid {
 public:
  TileGrid(const CropRange& range, const TileSize& size);

  uint64_t count() const { return uint64_t{columns_} * rows_; }
  // Tiles in a row of tiles.
  uint32_t columns() const { return columns_; }
  // The range of tile `i` (below count()), in reading order.
  CropRange Tile(uint64_t i) const;

 private:
  CropRange range_;
  TileSize size_;
  uint32_t columns_;
  uint32_t rows_;
};

}  // namespace pix
