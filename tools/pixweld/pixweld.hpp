// SPDX-License-Identifier: MIT
// pixweld: attaches a second bitmap above, below, to the right of or to the
// left of a first one, with one merged palette, or in the pixel layout that
// both share, or as colors.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bmp.hpp"
#include "frame.hpp"
#include "output_options.hpp"
#include "source.hpp"
#include "weld_rows.hpp"
#include "write_options.hpp"

namespace pix {

// Runs pixweld on `argv` with the given console streams; returns the exit
// status and never ends the process.
int RunPixweld(int argc, const char* const* argv, Console con);

namespace weld {

// What the command line asks for: the direction and three file names. The
// frame holds it until the outcome, which shows its names, is reported.
struct WeldArgs {
  Attach attach = kNone;
  // The sources' names, the file-name rule applied.
  std::string source1Name;
  std::string source2Name;
  // The destination's argument as given (a view of the arguments); its
  // probe (ProbeDestination) makes the name created.
  std::string_view destinationArgument;
  std::string destinationName;
  WriteOptions options;  // --replace, --sync
  OutputOptions output;  // --rle, --bits=N, --opaque
};

// Walks the arguments after the program name (ArgumentWalker). A long
// option is taken wherever it stands where it is --rle, --bits=N or
// --opaque (TakeOutputOption) or a writing option (TakeWriteOption), else
// refused (RefuseLongOption). Any other
// argument is an option while no direction is set (so the first one always
// is, whatever it holds, even empty) and afterwards when it is a short
// option, until a "--"; its second character, in any case, picks u, d, r or
// l and a later option wins. A "--" before the direction is an invalid
// option; after it, every argument is a name. After the first, an empty
// argument is passed over. Other arguments are file names for source 1,
// source 2 and the destination in turn, a fourth or later one replacing
// the destination; the sources' names get the file-name rule, the
// destination's is kept as given (a view of `args`).
// Err::InvalidOption for any other letter, a one-character option, an
// early "--" or a writing option with a value; RefuseLongOption's error for
// another long option.
Err ParseWeldArgs(const std::vector<std::string>& args, WeldArgs& a);
Err ParseWeldArgs(std::vector<std::string>&&, WeldArgs&) = delete;

// The destination's pixel format for two checked sources whose merged
// palette gives `mergedBits` (MergePalettes); `fourthBytes` tells which of
// them is a 32-bit source without bit fields whose fourth bytes hold
// something (ReadFourthBytes). Wide words (which UnjoinedWideSource lets
// through only in one layout): that layout. Neither a 16- nor a 32-bit
// source: the plain format of `mergedBits`. Both of one layout (bit count
// and masks, the fixed masks of BI_RGB included, a missing alpha mask as
// 0): source 1's format, header form included. Otherwise colors: 32-bit
// bit fields 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000 where either
// source has an alpha mask (a source's fourth bytes are its alpha there),
// else plain 32 bits where a source's fourth bytes are kept, else plain 24
// bits.
PixelFormat DestinationFormat(const SourceGeometry& first,
                              const SourceGeometry& second, BitCount mergedBits,
                              const std::array<bool, 2>& fourthBytes = {});

// The source of wide words (64-bit pixels, or a channel wider than 8 bits)
// that the other source does not share the pixel format of, `first` where
// both are such; null when there is none.
const SourceGeometry* UnjoinedWideSource(const SourceGeometry& first,
                                         const SourceGeometry& second);

// True when a destination of `width` x `height` pixels in `format` fits
// the format of the file: at most 2^24 pixels wide, 2^31 - 1 rows high and
// 2^32 - 1 bytes long with its header form and palette.
bool DestinationFits(uint64_t width, uint64_t height,
                     const PixelFormat& format);

}  // namespace weld
}  // namespace pix
