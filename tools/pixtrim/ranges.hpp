// SPDX-License-Identifier: MIT
// Crop ranges: the -x= and -y= options, and their fitting to an image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "output_options.hpp"
#include "source.hpp"
#include "write_options.hpp"

namespace pix {

// The rectangle to cut. Columns count from the left edge of the picture,
// rows from its top edge; both ends are inclusive, and a last column or row
// of 0 stands for the image's last one. A negative number is kept as its
// 32-bit two's complement, so it compares above every column or row index.
struct CropRange {
  uint32_t firstColumn = 0;
  uint32_t lastColumn = 0;
  uint32_t firstRow = 0;
  uint32_t lastRow = 0;

  // Columns and rows of a fitted range.
  uint32_t width() const { return lastColumn - firstColumn + 1; }
  uint32_t height() const { return lastRow - firstRow + 1; }

  bool operator==(const CropRange&) const = default;
};

// The size of a tile in pixels (tiles.hpp); 0 by 0 where --tiles was not
// given.
struct TileSize {
  uint32_t width = 0;
  uint32_t height = 0;

  bool given() const { return width != 0; }
};

// What pixtrim's command line gives.
struct TrimArgs {
  CropRange range;
  // The names as given (views of the arguments); the file-name rule and
  // the destination's probe make the names opened and created.
  std::string_view sourceArgument;
  std::string_view destinationArgument;
  WriteOptions options;  // --replace, --sync
  OutputOptions output;  // --rle
  // Every name, in order, for a folder of results (result_folder.hpp).
  std::vector<std::string_view> names;
  // --tiles=W,H (tiles.hpp): the destination is the tiles' pattern.
  TileSize tiles;
};

// Scans the text of one range option after its letter. It must hold an
// '=', and what follows the first '=' only decimal digits, commas, white
// space and signs, each sign the start of a number (right before a digit,
// and first or after a comma or white space); else it is refused (false).
// An accepted text is read left to right: each "=" sets `end` to the number
// right after it, each "," moves `end` into `start` and then sets `end` to
// the number right after it; every other character is passed over. Numbers
// are read as atol reads them (white space, one sign, digits; none reads
// 0). Returns false when a number lies outside the signed 32-bit range
// too; `start` and `end` are then of no further use.
bool ScanRange(std::string_view text, uint32_t& start, uint32_t& end);

// Walks the arguments after the program name once, in order
// (ArgumentWalker): short options fill `targs.range` (values persist from
// one option to the next; -x gives the columns, -y the rows), --tiles=W,H
// fills `targs.tiles` (a later one replaces it), the writing options set
// `targs.options` (TakeWriteOption) and --rle `targs.output`, an empty
// argument and the "--" are passed over, and every name goes into
// sourceArgument, then destinationArgument (the last such name wins), and
// into `names`, which view `args`.
// Err::InvalidOption at the first short option whose letter is not x or y,
// or whose text ScanRange refuses, at a --tiles that ReadTileSize refuses,
// and at a writing option or --rle with a value; RefuseLongOption's error
// at another long option. The arguments after it are not looked at.
Err ParseTrimArgs(const std::vector<std::string>& args, TrimArgs& targs);
Err ParseTrimArgs(std::vector<std::string>&&, TrimArgs&) = delete;

// Fits the range to the checked image `image` (width and height at least
// 1): a last column or row of 0 or past the image becomes the image's last
// one. Returns, in this order, Err::XStartAfterEnd, Err::XCutNone,
// Err::YStartAfterEnd, Err::YCutNone for the first axis that keeps fewer
// than two columns or rows, else Err::Ok. The first column and row are never
// changed.
Err FitRange(const SourceGeometry& image, CropRange& range);

}  // namespace pix
