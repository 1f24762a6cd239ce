// Crop ranges: the -x= and -y= options, and their fitting to an image.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bmp.hpp"
#include "frame.hpp"

namespace pix {

// The rectangle to cut. Columns count from the left edge of the picture,
// rows from its top edge; both ends are inclusive, and an end of 0 stands
// for the last column or row. A negative number is kept as its 32-bit two's
// complement, so it compares above every column or row index.
struct CropRange {
  uint32_t X_Start = 0;
  uint32_t X_End = 0;
  uint32_t Y_Start = 0;
  uint32_t Y_End = 0;

  bool operator==(const CropRange&) const = default;
};

// What pixtrim's command line gives.
struct TrimArgs {
  CropRange range;
  std::string SouceFileName;
  std::string DestFileName;
};

// Scans the text of one range option after its letter, left to right: each
// "=" sets End to the number right after it, each "," moves End into Start
// and then sets End to the number right after it; every other character is
// passed over. Numbers are read as atol reads them (white space, one sign,
// digits; none reads 0). Returns false when a number lies outside the
// signed 32-bit range; Start and End are then of no further use.
bool ScanRange(std::string_view text, uint32_t& Start, uint32_t& End);

// Walks the arguments after the program name once, in order: options fill
// `targs.range` (values persist from one option to the next), every other
// argument goes through the file-name rule into SouceFileName, then
// DestFileName (the last such name wins). Err::InvalidOption at the first
// option whose letter is not x or y, or whose numbers lie outside signed
// 32 bits; the arguments after it are not looked at.
Err getargs(const std::vector<std::string>& args, TrimArgs& targs);

// Fits the range to the image of `bmIH_S` (width and height at least 1):
// an end of 0 or past the image becomes the last column or row. Returns, in
// this order, Err::XStartAfterEnd, Err::XCutNone, Err::YStartAfterEnd,
// Err::YCutNone for the first range that keeps fewer than two columns or
// rows, else Err::Ok. The starts are never changed.
Err CheckStaEnd(const BITMAPINFOHEADER& bmIH_S, CropRange& range);

}  // namespace pix
