// SPDX-License-Identifier: MIT
#include "plan.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "colors.hpp"
#include "masked_colors.hpp"
#include "output_options.hpp"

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

// True when a 16- or 32-bit source of census `words` becomes a paletted
// destination: convertible, with at most 256 colors.
bool WordsTakeAPalette(const WordCensus& words) {
  return words.convertible() && !words.overflowed();
}

// Sets plan.colors and plan.palette: a paletted source's entries whose
// indices the census marked, in palette order; a 24-bit source's census,
// or the colors of a 16- or 32-bit source's words, sorted, unless there
// are more than a palette holds or the words are not convertible (then
// none).
void ReducePalette(const SourceGeometry& g, const uint32_t* sourcePalette,
                   const Census& census, Plan& plan) {
  plan.palette.fill(0);
  plan.colors = 0;
  if (g.layout() == PixelLayout::Indexed) {
    plan.colors = KeepMarkedEntries(census.indices, sourcePalette,
                                    std::min<uint32_t>(g.colors(), 256),
                                    plan.palette.data());
    return;
  }
  if (g.layout() == PixelLayout::WideWords) return;
  if (g.layout() == PixelLayout::BlueGreenRed) {
    if (census.colors.overflowed()) return;
    plan.colors = census.colors.count();
    std::copy_n(census.colors.colors(), plan.colors, plan.palette.begin());
  } else {
    if (!WordsTakeAPalette(census.words)) return;
    // Distinct channel bits are distinct colors: each channel's scaling
    // to 8 bits keeps its values apart.
    const MaskedColors colors(g.format().masks);
    plan.colors = census.words.count();
    for (uint32_t j = 0; j < plan.colors; ++j) {
      plan.palette[j] = colors.ColorOf(census.words.keys()[j]) & kColorBytes;
    }
  }
  // The order of CompareColorValues; std::sort, unlike qsort, allocates
  // nothing.
  std::sort(plan.palette.begin(), plan.palette.begin() + plan.colors);
}

// Sets up plan.wordRows for the words of `census`, each at the position of
// its color in the sorted plan.palette.
void BuildWordRows(const SourceGeometry& g, const WordCensus& census,
                   Plan& plan) {
  const MaskedColors colors(g.format().masks);
  std::array<uint32_t, WordCensus::kLimit> positions{};
  const auto* first = plan.palette.begin();
  const auto* end = first + plan.colors;
  for (uint32_t j = 0; j < census.count(); ++j) {
    const uint32_t color = colors.ColorOf(census.keys()[j]) & kColorBytes;
    positions[j] =
        static_cast<uint32_t>(std::lower_bound(first, end, color) - first);
  }
  plan.wordRows.Build(census.rule(), census.keys(), positions.data(),
                      census.count());
}

// The destination's bits per pixel and pixel format.
void ChooseFormat(const SourceGeometry& g, const Census& census,
                  uint16_t leastBits, Plan& plan) {
  if (g.layout() == PixelLayout::WideWords) {
    plan.bits = g.bits();
    plan.format = g.format();
    return;
  }
  if (g.layout() == PixelLayout::MaskedWords &&
      !WordsTakeAPalette(census.words)) {
    if (census.words.convertible() && g.bits() == BitCount::ThirtyTwo) {
      plan.bits = BitCount::TwentyFour;
      plan.format = PlainFormat(BitCount::TwentyFour);
    } else {
      plan.bits = g.bits();
      plan.format = g.format();
    }
    return;
  }
  // No colors give 24 bits: those of a source without rows, or of one with
  // more colors than a palette holds.
  plan.bits = RaisedBits(DepthForColors(plan.colors), leastBits);
  plan.format = PlainFormat(plan.bits);
}

// How each row is made.
Conversion ChooseConversion(const SourceGeometry& g, const Census& census,
                            const Plan& plan) {
  if (g.height() == 0 || g.stride() == 0) return Conversion::NoRows;
  Conversion c = Conversion::CopyPixels;
  switch (g.layout()) {
    case PixelLayout::Indexed:
      if (BitsOf(plan.bits) > BitsOf(g.bits())) {
        c = Conversion::WidenIndices;
      } else if (plan.bits != g.bits() ||
                 !MapsOntoItself(census.indices, plan.indexMap.data(),
                                 std::min<uint32_t>(g.colors(), 256))) {
        c = Conversion::MapIndices;
      }
      break;
    case PixelLayout::BlueGreenRed:
      if (plan.bits != BitCount::TwentyFour) c = Conversion::LookUpColors;
      break;
    case PixelLayout::MaskedWords:
      if (ColorCount(plan.bits) > 0) {
        c = Conversion::LookUpWords;
      } else if (plan.bits != g.bits()) {
        c = Conversion::ExpandWords;
      }
      break;
    case PixelLayout::WideWords:
      // The layout is kept: the pixel bytes as they are.
      break;
  }
  if (c == Conversion::CopyPixels && g.lineBytes() == g.stride() &&
      !g.topDown() && g.encoding() == RowEncoding::None) {
    c = Conversion::CopyStored;
  }
  return c;
}

// Converted rows longer than this are written out one at a time. The write
// buffer holds the longest row that the source's width can need
// (LargestRoom); a shorter row that filled it several times over would
// bring that many rows into memory, where one is enough.
constexpr uint32_t kRowAlone = 256 * 1024;

}  // namespace

uint32_t PixelPositions(const SourceGeometry& g) {
  if (g.encoding() != RowEncoding::None || g.layout() != PixelLayout::Indexed) {
    return g.width();
  }
  // At most 8 positions a byte of a row the acceptance rules let through.
  return static_cast<uint32_t>(uint64_t{g.lineBytes()} *
                               (8u / BitsOf(g.bits())));
}

std::size_t LargestRoom(const SourceGeometry& g, uint16_t leastBits) {
  const std::optional<BitCount> least = CheckedBitCount(leastBits);
  const std::size_t raised =
      least ? RowStride(g.width(), *least).value_or(0) : 0;
  switch (g.layout()) {
    case PixelLayout::Indexed:
      // A 2-bit source of 3 or 4 colors gets 4 bits a pixel.
      if (g.bits() == BitCount::Two) {
        return std::max<std::size_t>(
            RowStride(g.width(), BitCount::Four).value_or(0), raised);
      }
      return std::max<std::size_t>(g.stride(), raised);
    case PixelLayout::MaskedWords:
      if (g.bits() == BitCount::ThirtyTwo || leastBits == 24) {
        return RowStride(g.width(), BitCount::TwentyFour).value_or(0);
      }
      break;
    case PixelLayout::BlueGreenRed:
    case PixelLayout::WideWords:
      break;
  }
  return std::max<std::size_t>(
      RowStride(g.width(), BitCount::Eight).value_or(0), raised);
}

void MakePlan(const SourceGeometry& g, const uint32_t* sourcePalette,
              const Census& census, Plan& plan, uint16_t leastBits) {
  const uint32_t count = std::min<uint32_t>(g.colors(), 256);
  ReducePalette(g, sourcePalette, census, plan);
  ChooseFormat(g, census, leastBits, plan);
  MakeFreshHeader(g.width(), g.height(), plan.format, plan.fileHeader,
                  plan.infoHeader);
  plan.lineBytes = LineBytes(g.width(), plan.bits);
  plan.stride = plan.lineBytes + LinePad(plan.lineBytes);
  plan.indexMap.fill(0);
  MapToPalette(plan.palette.data(), plan.colors, sourcePalette, count,
               plan.indexMap.data());

  plan.conversion = ChooseConversion(g, census, plan);
  switch (plan.conversion) {
    case Conversion::MapIndices:
      // Where every index of the palette is in use, no row can hold
      // another.
      plan.indexRows.Build(
          plan.indexMap.data(), g.bits(), plan.bits,
          census.indices.count() < count ? &census.indices : nullptr);
      break;
    case Conversion::WidenIndices:
      plan.widenedRows.Build(
          plan.indexMap.data(), plan.palette.data(), g.bits(), plan.bits,
          census.indices.count() < count ? &census.indices : nullptr);
      break;
    case Conversion::LookUpColors:
      plan.colorRows.Build(plan.palette.data(), plan.colors);
      break;
    case Conversion::LookUpWords:
      BuildWordRows(g, census.words, plan);
      break;
    case Conversion::ExpandWords:
      plan.wordColors.Build(g.format(), census.words.rule());
      break;
    case Conversion::NoRows:
    case Conversion::CopyPixels:
    case Conversion::CopyStored:
      // Rows copied as they are need no tables.
      break;
  }
}

bool ConvertRow(const Plan& plan, const SourceGeometry& g, const uint8_t* row,
                uint8_t* out) {
  bool counted = true;
  switch (plan.conversion) {
    case Conversion::MapIndices:
      counted = plan.indexRows.ConvertPixels(row, PixelPositions(g), out,
                                             plan.lineBytes);
      break;
    case Conversion::LookUpColors:
      counted = plan.colorRows.Convert(row, g.width(), plan.bits, out);
      break;
    case Conversion::LookUpWords:
      counted = plan.wordRows.Convert(row, g.width(), plan.bits, out);
      break;
    case Conversion::ExpandWords:
      counted = plan.wordColors.Convert(row, g.width(), out);
      break;
    case Conversion::WidenIndices:
      counted =
          plan.widenedRows.Convert(row, PixelPositions(g), out, plan.lineBytes);
      break;
    case Conversion::NoRows:
    case Conversion::CopyPixels:
    case Conversion::CopyStored:
      // Not conversions: WriteRows copies these rows.
      return true;
  }
  std::memset(out + plan.lineBytes, 0, plan.stride - plan.lineBytes);
  return counted;
}

Err ConvertRows(const Plan& plan, RowReader& source, uint32_t rows,
                Destination& destination) {
  const SourceGeometry& g = source.geometry();
  switch (plan.conversion) {
    case Conversion::NoRows:
      return Err::Ok;
    case Conversion::CopyStored:
      return destination.CopyRows(source, rows);
    case Conversion::CopyPixels: {
      static constexpr uint8_t kPad[4] = {};
      for (uint32_t i = 0; i < rows; ++i) {
        const uint8_t* row = nullptr;
        if (const Err err = source.NextRow(row); err != Err::Ok) return err;
        if (destination.Write(row, plan.lineBytes) != Err::Ok ||
            destination.Write(kPad, plan.stride - plan.lineBytes) != Err::Ok) {
          return Err::CantWrite;
        }
      }
      return Err::Ok;
    }
    case Conversion::MapIndices:
    case Conversion::LookUpColors:
    case Conversion::LookUpWords:
    case Conversion::ExpandWords:
    case Conversion::WidenIndices:
      break;
  }
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t* row = nullptr;
    if (const Err err = source.NextRow(row); err != Err::Ok) return err;
    uint8_t* out = destination.Room(plan.stride);
    if (out == nullptr) return Err::CantWrite;
    if (!ConvertRow(plan, g, row, out)) return Err::SourceChanged;
    if (plan.stride > kRowAlone && destination.Flush() != Err::Ok) {
      return Err::CantWrite;
    }
  }
  return Err::Ok;
}

}  // namespace pix::slim
