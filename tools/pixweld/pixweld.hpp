// SPDX-License-Identifier: MIT
// pixweld: attaches bitmaps one after another above, below, to the right
// of or to the left of the one before, or lays them out in a grid, with
// one merged palette, or in the pixel layout that all share, or as colors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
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

// What the command line asks for: the direction or the grid's columns,
// the sources' names and the destination's. The frame holds it until the
// outcome, which shows its names, is reported.
struct WeldArgs {
  Attach attach = kNone;
  // Sources per row of a grid (--columns), 0 for a direction.
  uint32_t columns = 0;
  // The sources' names in order, the file-name rule applied.
  std::vector<std::string> sourceNames;
  // The destination's argument as given (a view of the arguments); its
  // probe (ProbeDestination) makes the name created.
  std::string_view destinationArgument;
  std::string destinationName;
  WriteOptions options;  // --replace, --sync
  OutputOptions output;  // --rle, --bits=N, --opaque
};

// Walks the arguments after the program name (ArgumentWalker). A long
// option is taken wherever it stands where it is --rle, --bits=N or
// --opaque (TakeOutputOption) or a writing option (TakeWriteOption), after
// a "--columns" too; any other is refused (RefuseLongOption), but for a
// "--columns=N" in the direction's place: N, a decimal number from 1 on
// (a larger one than fits is the largest), sets `columns`, and every
// later argument but those taken options is a name. Any other argument is
// an option while no direction is set (so the first one always is,
// whatever it holds, even empty) and afterwards when it is a short
// option, until a "--"; its second character, in any case, picks u, d, r
// or l and a later option wins. A "--" before the direction is an invalid
// option; after it, every argument is a name. After the first, an empty
// argument is passed over. Other arguments are file names: with one or
// two, the sources'; with more, the last is the destination's and every
// one before it a source's. The sources' names get the file-name rule,
// the destination's is kept as given (a view of `args`).
// Err::InvalidOption for any other letter, a one-character option, an
// early "--", a writing option with a value, a "--columns" after a
// direction or without a number from 1 on, or "-" as more than one
// source; TakeOutputOption's error for a value it refuses;
// RefuseLongOption's error for any other long option.
Err ParseWeldArgs(const std::vector<std::string>& args, WeldArgs& a);
Err ParseWeldArgs(std::vector<std::string>&&, WeldArgs&) = delete;

// The destination's pixel format for any number of checked sources
// whose merged palette gives `mergedBits` (MergeManyPalettes);
// `fourthBytes` is empty (none holds them) or tells, one entry a source,
// which is a 32-bit source without bit fields whose fourth bytes hold
// something (ReadFourthBytes). Wide words (which UnjoinedWideSource lets
// through only where all share one layout): that layout. No 16- or
// 32-bit source: the plain format of `mergedBits`. All of 16 or 32 bits
// and of one layout (bit count and masks, the fixed masks of BI_RGB
// included, a missing alpha mask as 0): the first one's format, header
// form included. Otherwise colors: 32-bit bit fields 0x00FF0000,
// 0x0000FF00, 0x000000FF, 0xFF000000 where any source has an alpha mask
// (a source's held fourth bytes are its alpha there), else plain 32 bits
// where any source's fourth bytes are held, else plain 24 bits.
PixelFormat DestinationFormat(std::span<const PixelFormat> sources,
                              BitCount mergedBits,
                              std::span<const bool> fourthBytes = {});

// The index of the first source of wide words (64-bit pixels, or a
// channel wider than 8 bits) among `sources` where they are not all of one
// pixel format; sources.size() when there is none.
std::size_t UnjoinedWideSource(std::span<const PixelFormat> sources);

// The read chunk of each source of a run of `sources` sources: the
// reader's own for two, less for more, so that all of them together stay
// within 512 KB, but never below 8 KB. Every page of a fresh buffer costs
// a fault when it is first filled, dearer than the reads that a smaller
// buffer takes more of (a strip of 64 sprites of 256 x 256 read 8 KB at a
// time took 0.93 times the CPU time of 16 KB, on an AMD EPYC with Linux
// 7.3).
std::size_t ReadChunkFor(std::size_t sources);

// True when a destination of `width` x `height` pixels in `format` fits
// the format of the file: at most 2^24 pixels wide, 2^31 - 1 rows high and
// 2^32 - 1 bytes long with its header form and palette.
bool DestinationFits(uint64_t width, uint64_t height,
                     const PixelFormat& format);

}  // namespace weld
}  // namespace pix
