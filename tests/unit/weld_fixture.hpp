// SPDX-License-Identifier: MIT
// pixweld's rows written as the tool writes them, for the unit tests of
// its row writer and of the faults that rows meet.
#pragma once

#include <unistd.h>

#include <functional>
#include <string>

#include "bmpfile.hpp"
#include "destination.hpp"
#include "palette.hpp"
#include "pixweld.hpp"
#include "rows_helpers.hpp"
#include "source.hpp"
#include "weld_rows.hpp"

namespace pix {

struct Welded {
  pixtest::Bytes rows;    // the destination's bytes: rows only
  Err err = Err::Ok;      // the outcome of WeldRows and the commit
  unsigned failed = 0;    // the source WeldRows names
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
  weld::WeldPalettes pl;
  pl.source[0].entries = s1.geometry().colors();
  pl.source[1].entries = s2.geometry().colors();
  EXPECT_EQ(s1.ReadPalette(pl.source[0].colors.data()), Err::Ok);
  EXPECT_EQ(s2.ReadPalette(pl.source[1].colors.data()), Err::Ok);
  const PixelFormat format = weld::DestinationFormat(
      s1.geometry(), s2.geometry(), weld::MergePalettes(pl));
  const uint32_t width = weld::Stacked(a)
                             ? s1.geometry().width()
                             : s1.geometry().width() + s2.geometry().width();
  weld::RowBuilder rows(s1.geometry(), s2.geometry(), pl, a, width, format);
  for (unsigned k = 0; k < 2; ++k) w.verbatim[k] = rows.Verbatim(k);
  w.direct = rows.direct();
  unlink(out.c_str());
  Destination dst;
  EXPECT_EQ(dst.Prepare(out, rows.stride()), Err::Ok);
  EXPECT_EQ(dst.Create(), Err::Ok);
  RowReader* const sources[2] = {&s1.rows(), &s2.rows()};
  if (shrink) shrink();
  w.err = weld::WeldRows(a, sources, rows, dst, w.failed);
  if (w.err == Err::Ok) w.err = dst.Commit();
  if (w.err == Err::Ok) w.rows = pixtest::ReadFile(out);
  return w;
}

}  // namespace pix
