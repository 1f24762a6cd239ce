// SPDX-License-Identifier: MIT
// pixweld's rows written as the tool writes them, for the unit tests of
// its row writer and of the faults that rows meet.
#pragma once

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bmpfile.hpp"
#include "destination.hpp"
#include "palette.hpp"
#include "pixweld.hpp"
#include "pixweld_reference.hpp"
#include "rows_helpers.hpp"
#include "source.hpp"
#include "weld_rows.hpp"

namespace pix {

// The palettes of two sources, merged as the tool merges those of its run
// (MergeManyPalettes) and, for the reference builder, in the plain union,
// whose indices it needs for any number of colors (the tool's merge gives
// them up to kSourceEntries colors, the most a paletted destination has).
// `merged`, `count` and `plain` hold the merge once Merge ran.
struct TwoPalettes {
  std::array<weld::SourcePalette, 2> source;
  std::vector<uint32_t> merged;
  uint32_t count = 0;
  pixref::weld::PlainUnion plain;

  // Merges the sources' palettes both ways; returns the merge's bit count.
  BitCount Merge() {
    plain = pixref::weld::UnionOfTwo(
        std::span(source[0].colors.data(), source[0].entries),
        std::span(source[1].colors.data(), source[1].entries));
    // As the tool has it, `merged` holds room for every entry before the
    // merge.
    merged.reserve(weld::kSourceEntries * source.size());
    return weld::MergeManyPalettes(source, merged, count);
  }
};

// The builder's inputs of two sources of the geometries `first` and
// `second` and the palettes `pl`, placed as the tool places them for the
// direction `a`: stacked, both from pixel 0; side by side, the right one
// from the left one's width on.
inline std::array<weld::WeldInput, 2> TwoInputs(const SourceGeometry& first,
                                                const SourceGeometry& second,
                                                const TwoPalettes& pl,
                                                weld::Attach a) {
  std::array<weld::WeldInput, 2> inputs = {
      {{first.width(), first.format(), &pl.source[0], 0, false},
       {second.width(), second.format(), &pl.source[1], 0, false}}};
  if (a == weld::kRight) inputs[1].firstPixel = first.width();
  if (a == weld::kLeft) inputs[0].firstPixel = second.width();
  return inputs;
}

struct Welded {
  pixtest::Bytes rows;    // the destination's bytes: rows only
  Err err = Err::Ok;      // the outcome of WeldLaidRows and the commit
  unsigned failed = 0;    // the source WeldLaidRows names
  bool verbatim[2] = {};  // RowBuilder::Verbatim of each source
  bool direct = false;    // RowBuilder::direct
};

// The destination rows of `paths` joined in direction `a`, set up and
// written as the tool does (both sources through the pipeline, palettes,
// merge, format, builder, destination), without the headers. `shrink`, if
// given, runs once the sources are open, right before the rows.
inline Welded Weld(const std::string paths[2], weld::Attach a,
                   const std::string& out,
                   const std::function<void()>& shrink = {}) {
  Welded w;
  Source s1, s2;
  EXPECT_EQ(
      OpenSources({{s1, paths[0]}, {s2, paths[1]}}, SourceUse::Convert).err,
      Err::Ok);
  TwoPalettes pl;
  pl.source[0].entries = s1.geometry().colors();
  pl.source[1].entries = s2.geometry().colors();
  EXPECT_EQ(s1.ReadPalette(pl.source[0].colors.data()), Err::Ok);
  EXPECT_EQ(s2.ReadPalette(pl.source[1].colors.data()), Err::Ok);
  const PixelFormat formats[2] = {s1.geometry().format(),
                                  s2.geometry().format()};
  const PixelFormat format = weld::DestinationFormat(formats, pl.Merge());
  const uint32_t width = weld::Stacked(a)
                             ? s1.geometry().width()
                             : s1.geometry().width() + s2.geometry().width();
  const auto inputs = TwoInputs(s1.geometry(), s2.geometry(), pl, a);
  weld::RowBuilder rows(inputs, !weld::Stacked(a), width, format);
  for (unsigned k = 0; k < 2; ++k) w.verbatim[k] = rows.Verbatim(k);
  w.direct = rows.direct();
  unlink(out.c_str());
  Destination dst;
  EXPECT_EQ(dst.Prepare(out, rows.stride()), Err::Ok);
  EXPECT_EQ(dst.Create(), Err::Ok);
  RowReader* const sources[2] = {&s1.rows(), &s2.rows()};
  // The tool's layout of two sources: the lower or the left one first.
  static constexpr uint32_t kFirstLower[2] = {0, 1};
  static constexpr uint32_t kSecondLower[2] = {1, 0};
  const bool firstLower = a == weld::kUp || a == weld::kRight;
  const weld::WeldLayout layout{weld::Stacked(a), 2,
                                firstLower ? kFirstLower : kSecondLower,
                                s1.geometry().height(), nullptr};
  if (shrink) shrink();
  std::size_t failed = 0;
  w.err = weld::WeldLaidRows(layout, sources, rows, dst, failed);
  w.failed = static_cast<unsigned>(failed);
  if (w.err == Err::Ok) w.err = dst.Commit();
  if (w.err == Err::Ok) w.rows = pixtest::ReadFile(out);
  return w;
}

}  // namespace pix
