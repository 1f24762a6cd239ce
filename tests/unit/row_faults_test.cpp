// SPDX-License-Identifier: MIT
// The faults that the writers' rows meet, in one table: each way a writer
// moves rows (a stretch of the file copied as it is, or rows read and
// written through the buffers), with a destination that cannot grow or a
// source that delivers less than it held when it was opened, must end with
// the error that names the failing side.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cut.hpp"
#include "destination.hpp"
#include "ranges.hpp"
#include "rows_helpers.hpp"
#include "runner.hpp"
#include "source.hpp"
#include "weld_fixture.hpp"

namespace pix {
namespace {

using pixtest::Bytes;
using pixtest::TempDir;

// A writer run on the sources at `paths` into `out`; `fault` runs once the
// sources are open and the destination is created, right before the rows.
// Gives the error of the rows (or of the commit) and the failing source.
using Writer =
    std::function<Err(const std::string paths[2], const std::string& out,
                      const std::function<void()>& fault, unsigned& failed)>;

// pixtrim's rows of the cut-out `range` of source 1.
Writer Trim(CropRange range) {
  return [range](const std::string paths[2], const std::string& out,
                 const std::function<void()>& fault, unsigned& failed) {
    failed = 0;
    Source src;
    EXPECT_EQ(OpenSources({{src, paths[0]}}, SourceUse::Crop).err, Err::Ok);
    CropRange r = range;
    EXPECT_EQ(FitRange(src.geometry(), r), Err::Ok);
    Destination dst;
    EXPECT_EQ(dst.Prepare(
                  out, RowStride(r.width(), src.geometry().bits()).value_or(0)),
              Err::Ok);
    EXPECT_EQ(dst.Create(), Err::Ok);
    fault();
    const Err err = WriteCut(src.rows(), r, dst);
    return err == Err::Ok ? dst.Commit() : err;
  };
}

// pixweld's rows of both sources joined in direction `a`.
Writer Join(weld::Attach a) {
  return [a](const std::string paths[2], const std::string& out,
             const std::function<void()>& fault, unsigned& failed) {
    const Welded w = Weld(paths, a, out, fault);
    failed = w.failed;
    return w.err;
  };
}

// The destination's copy of all stored rows of source 1.
Writer CopyAll() {
  return [](const std::string paths[2], const std::string& out,
            const std::function<void()>& fault, unsigned& failed) {
    failed = 0;
    Source src;
    EXPECT_EQ(OpenSources({{src, paths[0]}}, SourceUse::Convert).err, Err::Ok);
    Destination dst;
    EXPECT_EQ(dst.Prepare(out), Err::Ok);
    EXPECT_EQ(dst.Create(), Err::Ok);
    fault();
    src.rows().SeekRow(0, src.geometry().height());
    const Err err = dst.CopyRows(src.rows(), src.geometry().height());
    return err == Err::Ok ? dst.Commit() : err;
  };
}

enum class Fault { DestinationFull, SourceShrinks };

// A destination is made full by a file size limit, which Windows lacks.
#if defined(PIX_PLATFORM_WINDOWS)
constexpr Fault kFaults[] = {Fault::SourceShrinks};
#else
constexpr Fault kFaults[] = {Fault::DestinationFull, Fault::SourceShrinks};
#endif

TEST(RowFaults, EachFailureNamesItsSide) {
  std::mt19937 rng(9);
  // 24-bit rows without pad: copied as a stretch of the file where the
  // writer keeps whole rows; 8-bit rows of one palette, which stack as
  // they are too.
  const Bytes f24 = pixtest::RandomRows(rng, 3000, 40, 24);
  std::vector<uint32_t> palette;
  for (uint32_t i = 0; i < 256; ++i) palette.push_back(i * 0x10101);
  const Bytes f8 = pixtest::RandomRows(rng, 3000, 40, 8, 0, palette);
  const struct {
    const char* writer;
    const char* transfer;
    Writer run;
    const Bytes* second;
  } ways[] = {
      {"pixtrim", "whole rows, a stretch of the file", Trim({}), &f24},
      {"pixtrim", "a middle block, row by row", Trim({100, 2000, 3, 30}), &f24},
      {"pixweld", "stacked, a stretch of each file", Join(weld::kUp), &f8},
      {"pixweld", "stacked, rows built", Join(weld::kDown), &f24},
      {"pixweld", "side by side", Join(weld::kRight), &f8},
      {"row copy", "a stretch of the file", CopyAll(), &f24},
  };
  for (const auto& way : ways) {
    for (const Fault fault : kFaults) {
      for (unsigned side = 0; side < 2; ++side) {
        const bool two = std::string(way.writer) == "pixweld";
        if (side == 1 && (!two || fault == Fault::DestinationFull)) continue;
        SCOPED_TRACE(std::string(way.writer) + ", " + way.transfer + ", " +
                     (fault == Fault::DestinationFull
                          ? "destination full"
                          : "source " + std::to_string(side + 1) + " shrinks"));
        TempDir dir;
        const std::string paths[2] = {dir / "1.bmp", dir / "2.bmp"};
        pixtest::WriteFile(paths[0], way.second == &f8 && two ? f8 : f24);
        pixtest::WriteFile(paths[1], *way.second);
        unsigned failed = 9;
        Err err = Err::Ok;
        if (fault == Fault::DestinationFull) {
#if !defined(PIX_PLATFORM_WINDOWS)
          pixtest::FileSizeLimit limit(100000);
          err = way.run(
              paths, dir / "out.bmp", [] {}, failed);
          EXPECT_EQ(err, Err::CantWrite);
#endif
        } else {
          err = way.run(
              paths, dir / "out.bmp",
              [&] {
                std::error_code ec;
                std::filesystem::resize_file(paths[side], 20000, ec);
                ASSERT_FALSE(ec) << ec.message();
              },
              failed);
          EXPECT_EQ(err, Err::SourceChanged);
          EXPECT_EQ(failed, side);
        }
        // A failed destination leaves nothing behind.
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"1.bmp", "2.bmp"}));
      }
    }
  }
}

}  // namespace
}  // namespace pix
