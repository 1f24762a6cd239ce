// SPDX-License-Identifier: MIT
#include "pixtrim.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "bmp.hpp"
#include "cut.hpp"
#include "destination_probe.hpp"
#include "ranges.hpp"
#include "source.hpp"
#include "writer_stage.hpp"

namespace pix {

namespace {

// What pixtrim's command line gives, names ready to open and create; the
// frame holds it until the outcome, which shows its names, is reported.
struct TrimRequest {
  CropRange range;
  WriteOptions options;
  bool runLengths = false;  // --rle
  std::string sourceName;
  std::string destinationName;
};

// The command line: the ranges and both names, and a destination name that
// no entry holds yet and the file system can hold.
Outcome ReadArguments(const std::vector<std::string>& args,
                      TrimRequest& request) {
  TrimArgs targs;
  if (const Err err = ParseTrimArgs(args, targs); err != Err::Ok) {
    return Fail(err);
  }
  if (targs.sourceArgument.empty()) return Fail(Err::NoSource);
  if (targs.destinationArgument.empty()) return Fail(Err::NoDestination);
  request.range = targs.range;
  request.options = targs.options;
  request.runLengths = targs.output.runLengths;
  request.sourceName = ApplySourceNameRule(targs.sourceArgument);
  return ProbeDestination(targs.destinationArgument, request.destinationName,
                          request.options.replace);
}

// Writes the cut-out `range` (fitted) of `src` as the file `destName`, put
// in place as `options` say: the
// source's headers with the cut's width and height, the source's whole
// palette, then the cut rows. The file appears under its name only when it
// is complete; with `runLengths` (--rle) a 4- or 8-bit cut-out is
// run-length encoded where that makes it smaller. The rows go from the
// source's read buffer to the
// destination's write buffer, or from file to file: memory grows with the
// width only.
Outcome WriteCutOut(Source& src, const CropRange& range, bool runLengths,
                    std::string_view destName, WriteOptions options) {
  const SourceGeometry& g = src.geometry();
  DestinationHeaders headers;
  headers.format = g.format();
  MakeCopiedHeader(src.fileHeader(), src.infoHeader(), headers.format,
                   range.width(), range.height(), headers.file, headers.info);
  // A checked source has at most 256 palette entries.
  std::array<uint32_t, 256> palette{};
  if (const Err err = src.ReadPalette(palette.data()); err != Err::Ok) {
    return Fail(err, src.name());
  }
  headers.palette = palette.data();
  headers.paletteEntries = g.colors();

  Source* const sources[] = {&src};
  WriterStage stage(destName, sources, options);
  if (Outcome prepared =
          stage.Prepare(RowStride(range.width(), g.bits()).value_or(0),
                        runLengths ? range.width() : 0);
      prepared.err != Err::Ok) {
    return prepared;
  }
  return stage.Write(headers, [&](Destination& dst, std::size_t&) {
    return WriteCut(src.rows(), range, dst);
  });
}

// The crop: the command line, the source's checks, the range fitted to
// the source, then the cut-out.
Outcome TrimBody(Frame&, const std::vector<std::string>& args,
                 TrimRequest& request) {
  if (Outcome read = ReadArguments(args, request); read.err != Err::Ok) {
    return read;
  }
  Source src;
  if (Outcome opened =
          OpenSources({{src, request.sourceName}}, SourceUse::Crop);
      opened.err != Err::Ok) {
    return opened;
  }
  if (const Err err = FitRange(src.geometry(), request.range); err != Err::Ok) {
    return Fail(err);
  }
  return WriteCutOut(src, request.range, request.runLengths,
                     request.destinationName, request.options);
}

}  // namespace

int RunPixtrim(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Trim, argc, argv, con, TrimBody);
}

}  // namespace pix
