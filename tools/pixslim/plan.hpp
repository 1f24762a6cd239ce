// pixslim's plan of the destination, made from the analysis between the
// two passes: its bit count, reduced palette, headers, and how each of its
// rows is made from the source row.
#pragma once

#include <array>
#include <cstdint>

#include "bmp.hpp"
#include "census.hpp"
#include "convert.hpp"
#include "source.hpp"

namespace pix::slim {

// How the conversion pass makes a destination row from a source row.
enum class Conversion {
  NoRows,       // the source has no row that holds a byte
  CopyPixels,   // the pixel bytes stay, the pad becomes 0: a 24-bit
                // destination, or indices that all keep value and bit count
  CopyStored,   // as CopyPixels for rows without pad: the stored rows are
                // the destination's, copied file to file
  MapIndices,   // paletted source: IndexRowConverter
  LookUpColors  // 24-bit source, paletted destination: ColorRowConverter
};

struct Plan {
  uint16_t bits = 24;  // bits per pixel of the destination
  // The reduced palette: `colors` entries, each the blue, green and red of
  // a color in use (fourth byte 0); the entries after them 0. None for a
  // 24-bit destination.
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
};

// Plans the destination of the source of geometry `g`, palette
// `sourcePalette` (g.colors entries) and census `census`:
// - a paletted source keeps the palette entries whose indices its rows
//   hold, in palette order; each index maps to the highest entry of the
//   reduced palette whose color matches its own;
// - a 24-bit source of at most 256 colors gets them as its palette, sorted
//   as unsigned numbers (red, then green, then blue); with more, or none,
//   the destination keeps 24 bits;
// - the bit count is the smallest that holds the reduced palette
//   (DepthForColors), the headers are fresh headers of the source's width
//   and height.
// `plan.indexRows` must have its memory (IndexRowConverter::Reserve) for a
// paletted source. Allocates nothing.
void MakePlan(const SourceGeometry& g, const uint32_t* sourcePalette,
              const Census& census, Plan& plan);

// Writes the plan.stride bytes of the destination row of the stored source
// row `row` (of the source of geometry `g`) to `out`: the pixel bytes as
// plan.conversion makes them (the source's pixel bytes where it copies),
// then a pad of 0. For every conversion but NoRows; `out` does not overlap
// `row`.
void ConvertRow(const Plan& plan, const SourceGeometry& g, const uint8_t* row,
                uint8_t* out);

}  // namespace pix::slim
