#include "plan.hpp"

#include <algorithm>
#include <cstring>

#include "colors.hpp"

namespace pix::slim {

namespace {

// The entries of `palette` (`count` of them) whose indices the census
// marked, in palette order, into `reduced`; returns how many.
uint32_t KeepMarkedEntries(const IndexCensus& census, const uint32_t* palette,
                           uint32_t count, uint32_t* reduced) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (census.Marked(i)) reduced[n++] = palette[i] & kColorBytes;
  }
  return n;
}

// True when `indexMap` maps every index that the census marked onto itself
// (indices below `count`): with a destination of the source's bit count,
// each row then converts to its own bytes.
bool MapsOntoItself(const IndexCensus& census, const uint16_t* indexMap,
                    uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (census.Marked(i) && indexMap[i] != i) return false;
  }
  return true;
}

// Sets plan.colors and plan.palette: a paletted source's entries whose
// indices the census marked, in palette order; a 24-bit source's census,
// sorted, unless it overflowed (then none).
void ReducePalette(const SourceGeometry& g, const uint32_t* sourcePalette,
                   const Census& census, Plan& plan) {
  plan.palette.fill(0);
  plan.colors = 0;
  if (g.layout == PixelLayout::Indexed) {
    plan.colors = KeepMarkedEntries(census.indices, sourcePalette,
                                    std::min<uint32_t>(g.colors, 256),
                                    plan.palette.data());
  } else if (!census.colors.overflowed()) {
    plan.colors = census.colors.count();
    std::copy_n(census.colors.colors(), plan.colors, plan.palette.begin());
    // The order of CompareColorValues; std::sort, unlike qsort, allocates
    // nothing.
    std::sort(plan.palette.begin(), plan.palette.begin() + plan.colors);
  }
}

}  // namespace

void MakePlan(const SourceGeometry& g, const uint32_t* sourcePalette,
              const Census& census, Plan& plan) {
  const uint32_t count = std::min<uint32_t>(g.colors, 256);
  ReducePalette(g, sourcePalette, census, plan);
  // No colors give 24 bits: those of a source without rows, or of one with
  // more colors than a palette holds.
  plan.bits = DepthForColors(plan.colors);
  MakeFreshHeader(g.width, g.height, plan.bits, plan.fileHeader,
                  plan.infoHeader);
  plan.lineBytes = LineBytes(g.width, plan.bits);
  plan.stride = plan.lineBytes + LinePad(plan.lineBytes);
  plan.indexMap.fill(0);
  MapToPalette(plan.palette.data(), plan.colors, sourcePalette, count,
               plan.indexMap.data());

  if (g.height == 0 || g.stride == 0) {
    plan.conversion = Conversion::NoRows;
  } else if (g.layout == PixelLayout::Indexed) {
    const bool same =
        plan.bits == g.bits &&
        MapsOntoItself(census.indices, plan.indexMap.data(), count);
    plan.conversion = same ? Conversion::CopyPixels : Conversion::MapIndices;
  } else {
    plan.conversion =
        plan.bits == 24 ? Conversion::CopyPixels : Conversion::LookUpColors;
  }
  if (plan.conversion == Conversion::CopyPixels && g.lineBytes == g.stride) {
    plan.conversion = Conversion::CopyStored;
  }
  if (plan.conversion == Conversion::MapIndices) {
    plan.indexRows.Build(plan.indexMap.data(), g.bits, plan.bits);
  } else if (plan.conversion == Conversion::LookUpColors) {
    plan.colorRows.Build(plan.palette.data(), plan.colors);
  }
}

void ConvertRow(const Plan& plan, const SourceGeometry& g, const uint8_t* row,
                uint8_t* out) {
  switch (plan.conversion) {
    case Conversion::CopyPixels:
    case Conversion::CopyStored:
      std::memcpy(out, row, plan.lineBytes);
      break;
    case Conversion::MapIndices:
      plan.indexRows.Convert(row, g.lineBytes, out, plan.lineBytes);
      break;
    case Conversion::LookUpColors:
      plan.colorRows.Convert(row, g.width, plan.bits, out);
      break;
    case Conversion::NoRows:
      break;
  }
  std::memset(out + plan.lineBytes, 0, plan.stride - plan.lineBytes);
}

}  // namespace pix::slim
