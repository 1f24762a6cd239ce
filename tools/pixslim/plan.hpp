// SPDX-License-Identifier: MIT
// pixslim's plan of the destination, made from the analysis between the
// two passes: its pixel format, reduced palette, headers, and how each of
// its rows is made from the source row; and the writing of the rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bmp.hpp"
#include "census.hpp"
#include "convert.hpp"
#include "destination.hpp"
#include "row_reader.hpp"
#include "source_geometry.hpp"

namespace pix::slim {

// How the conversion pass makes a destination row from a source row.
enum class Conversion {
  NoRows,        // the source has no row that holds a byte
  CopyPixels,    // the pixel bytes stay, the pad becomes 0: a 24-bit
                 // destination of a 24-bit source, indices that all keep
                 // value and bit count, or a 16-, 32- or 64-bit layout
                 // kept
  CopyStored,    // as CopyPixels for bottom-up rows without pad: the stored
                 // rows are the destination's, copied file to file
  MapIndices,    // paletted source: IndexRowConverter
  LookUpColors,  // 24-bit source, paletted destination: ColorRowConverter
  LookUpWords,   // 16- or 32-bit source, paletted destination:
                 // WordRowConverter
  ExpandWords,   // 16- or 32-bit source, 24-bit destination: WordExpander
  WidenIndices   // paletted source, destination of more bits (--bits):
                 // IndexWidener
};

struct Plan {
  BitCount bits = BitCount::TwentyFour;  // bits per pixel of the destination
  // The destination's pixel format: the source's where its 16- or 32-bit
  // layout is kept, else the plain format of `bits`.
  PixelFormat format = PlainFormat(BitCount::TwentyFour);
  // The reduced palette: `colors` entries, each the blue, green and red of
  // a color in use (fourth byte 0); the entries after them 0. None for a
  // destination of more than 8 bits.
  uint32_t colors = 0;
  std::array<uint32_t, 256> palette{};
  // Source palette index to reduced palette index (0 where the index is in
  // no use and its color not in the reduced palette).
  std::array<uint16_t, 256> indexMap{};
  BITMAPFILEHEADER fileHeader;
  BITMAPINFOHEADER infoHeader;
  uint32_t lineBytes = 0;  // pixel bytes of a destination row
  uint32_t stride = 0;     // bytes of a stored destination row
  Conversion conversion = Conversion::NoRows;
  IndexRowConverter indexRows;  // set up for MapIndices
  ColorRowConverter colorRows;  // set up for LookUpColors
  WordRowConverter wordRows;    // set up for LookUpWords
  WordExpander wordColors;      // set up for ExpandWords
  IndexWidener widenedRows;     // set up for WidenIndices
};

// The pixel positions of a row of the paletted source of geometry `g` that
// the analysis and the conversion take as pixels: in a file's rows every
// position of the pixel bytes, also those beyond the width in the last
// byte; in decoded run-length rows the width alone, as the decoder stores
// nothing past it.
uint32_t PixelPositions(const SourceGeometry& g);

// The bytes of the largest destination row of a source of geometry `g`
// that is made in the destination's write buffer (Destination::Room):
// rows that are copied as they are need none, a paletted source's rows are
// at most its own (a 2-bit source's at most 4 bits a pixel), and another
// source's paletted rows at most 8 bits a pixel, a 32-bit source's 24-bit
// ones 3 bytes a pixel; with a floor of `leastBits` (--bits) rows of that
// many bits too.
std::size_t LargestRoom(const SourceGeometry& g, uint16_t leastBits = 0);

// Plans the destination of the source of geometry `g`, palette
// `sourcePalette` (g.colors() entries) and census `census`:
// - a paletted source keeps the palette entries whose indices its rows
//   hold, in palette order; each index maps to the highest entry of the
//   reduced palette whose color matches its own;
// - a 24-bit source of at most 256 colors gets them as its palette, sorted
//   as unsigned numbers (red, then green, then blue); with more, or none,
//   the destination keeps 24 bits;
// - a convertible 16- or 32-bit source (WordCensus) of at most 256 colors
//   gets them as its palette as a 24-bit source does; a convertible 32-bit
//   source of more colors becomes 24-bit; any other keeps its pixel format
//   and pixel bytes, and so does a source of wide words (64-bit pixels, a
//   channel wider than 8 bits);
// - the bit count of a palette is the smallest that holds it
//   (DepthForColors), raised to `leastBits` (--bits: 1, 4, 8, or 24 for a
//   24-bit destination of the colors; 0 for none), the headers are fresh
//   headers of the destination's format and the source's width and height.
// `plan.indexRows` must have its memory (IndexRowConverter::Reserve) for a
// paletted source. Allocates nothing.
void MakePlan(const SourceGeometry& g, const uint32_t* sourcePalette,
              const Census& census, Plan& plan, uint16_t leastBits = 0);

// Writes the plan.stride bytes of the destination row of the stored source
// row `row` (of the source of geometry `g`) to `out`: the pixel bytes as
// plan.conversion makes them, then a pad of 0. For the conversions that
// change the pixels (MapIndices, LookUpColors, LookUpWords, ExpandWords);
// `out` does not overlap `row`. Returns false when the row holds an index,
// color or pixel word that the analysis did not count, so that it has no
// place in the destination: the source changed (the row's bytes are then
// of no use).
bool ConvertRow(const Plan& plan, const SourceGeometry& g, const uint8_t* row,
                uint8_t* out);

// Appends the destination rows of the next `rows` source rows of `source`
// to `destination`, as the plan says; rows copied as they are go with
// Destination::Write or CopyRows, so only the converted rows need room in
// the write buffer (LargestRoom). Err::SourceChanged when the source
// delivers less than it held or a converted row holds what the analysis
// did not count (rows copied as they are, which every value fits, are left
// to the check of the source before the destination is put in place),
// Err::CantWrite when the destination fails. Allocates nothing.
Err ConvertRows(const Plan& plan, RowReader& source, uint32_t rows,
                Destination& destination);

}  // namespace pix::slim
