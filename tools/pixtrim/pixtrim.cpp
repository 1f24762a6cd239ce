// SPDX-License-Identifier: MIT
#include "pixtrim.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "bmp.hpp"
#include "cut.hpp"
#include "destination_probe.hpp"
#include "placed_names.hpp"
#include "ranges.hpp"
#include "result_folder.hpp"
#include "source.hpp"
#include "tiles.hpp"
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
  // Every name given, which `roles` views.
  std::vector<std::string_view> names;
  NameRoles roles;
  // --tiles: the size, the pattern, and the names of the tile at hand as
  // given and as made.
  TileSize tiles;
  TilePattern pattern;
  std::string tileArgument;
  std::string tileName;
  // The names of the tiles written at once.
  std::array<std::string, kMaxBandCuts> bandNames;
};

// The command line: the ranges and the names. Names passed over are
// warned of. One source and one destination: their names, and a
// destination name that no entry holds yet and the file system can hold;
// a folder of results: sources other than the standard input; tiles: a
// pattern that ReadTilePattern takes.
Outcome ReadArguments(const Frame& frame, const std::vector<std::string>& args,
                      TrimRequest& request) {
  TrimArgs targs;
  if (const Err err = ParseTrimArgs(args, targs); err != Err::Ok) {
    return Fail(err);
  }
  request.range = targs.range;
  request.tiles = targs.tiles;
  request.options = targs.options;
  request.runLengths = targs.output.runLengths;
  request.names = std::move(targs.names);
  // The tiles' pattern is the last name, whatever it names: the roles of
  // one source and one destination.
  const std::span<const std::string_view> names(request.names);
  request.roles =
      ReadNameRoles(request.tiles.given()
                        ? names.first(std::min<std::size_t>(names.size(), 1))
                        : names,
                    2);
  if (request.tiles.given() && names.size() >= 2) {
    request.roles.destination = names.back();
    request.roles.passedOver = names.subspan(1, names.size() - 2);
  }
  if (const Err err = WarnAndCheckRoles(frame, request.roles); err != Err::Ok) {
    return Fail(err);
  }
  if (request.roles.folder) return Outcome{};
  if (targs.sourceArgument.empty()) return Fail(Err::NoSource);
  if (targs.destinationArgument.empty()) return Fail(Err::NoDestination);
  request.sourceName = ApplySourceNameRule(targs.sourceArgument);
  if (request.tiles.given()) {
    // A run of tiles leaves all of them or none: none takes the place of
    // another file, which a failed run would then have removed.
    if (request.options.replace) return Fail(Err::InvalidOption);
    return ReadTilePattern(targs.destinationArgument, request.pattern)
               ? Outcome{}
               : Fail(Err::InvalidOption);
  }
  return ProbeDestination(targs.destinationArgument, request.destinationName,
                          request.options.replace);
}

// The headers of the cut-out `range` (fitted) of `src`: the source's
// headers with the cut's width and height, and the source's whole palette,
// read into `palette`.
Outcome CutHeaders(Source& src, const CropRange& range,
                   std::array<uint32_t, 256>& palette,
                   DestinationHeaders& headers) {
  const SourceGeometry& g = src.geometry();
  headers.format = g.format();
  MakeCopiedHeader(src.fileHeader(), src.infoHeader(), headers.format,
                   range.width(), range.height(), headers.file, headers.info);
  // A checked source has at most 256 palette entries.
  if (const Err err = src.ReadPalette(palette.data()); err != Err::Ok) {
    return Fail(err, src.name());
  }
  headers.palette = palette.data();
  headers.paletteEntries = g.colors();
  return Outcome{};
}

// Writes the cut-out `range` (fitted) of `src` as the file `destName`, put
// in place as `options` say: its headers (CutHeaders), then the cut rows.
// The file appears under its name only when it is complete; with
// `runLengths` (--rle) a 4- or 8-bit cut-out is run-length encoded where
// that makes it smaller. The rows go from the source's read buffer to the
// destination's write buffer, or from file to file: memory grows with the
// width only.
Outcome WriteCutOut(Source& src, const CropRange& range, bool runLengths,
                    std::string_view destName, WriteOptions options) {
  DestinationHeaders headers;
  std::array<uint32_t, 256> palette{};
  if (Outcome made = CutHeaders(src, range, palette, headers);
      made.err != Err::Ok) {
    return made;
  }
  Source* const sources[] = {&src};
  WriterStage stage(destName, sources, options);
  if (Outcome prepared = stage.Prepare(
          RowStride(range.width(), src.geometry().bits()).value_or(0),
          runLengths ? range.width() : 0);
      prepared.err != Err::Ok) {
    return prepared;
  }
  return stage.Write(headers, [&](Destination& dst, std::size_t&) {
    return WriteCut(src.rows(), range, dst);
  });
}

// The write buffers of the tiles written at once share about this many
// bytes, each holding at least kLeastTileBuffer.
constexpr std::size_t kBandBufferBytes = 1024 * 1024;
constexpr std::size_t kLeastTileBuffer = 64 * 1024;

// Writes the `n` tiles from tile `first` on (1 to kMaxBandCuts, in one row
// of tiles) at once, reading each source row once for all of them, then
// puts them in place in their order, each counted in `placed`. Their files
// are open together: only where they are anonymous temporaries, which no
// end of the run leaves behind.
Outcome WriteTileBand(Source& src, const TileGrid& grid, uint64_t first,
                      std::size_t n, TrimRequest& request,
                      PlacedNames& placed) {
  Source* const sources[] = {&src};
  std::array<uint32_t, 256> palette{};
  std::array<CropRange, kMaxBandCuts> ranges{};
  std::array<DestinationHeaders, kMaxBandCuts> headers{};
  std::array<Destination*, kMaxBandCuts> dsts{};
  std::array<std::optional<WriterStage>, kMaxBandCuts> stages;
  const std::size_t bufferBytes =
      std::max(kLeastTileBuffer, kBandBufferBytes / n);
  for (std::size_t k = 0; k < n; ++k) {
    MakeTileName(request.pattern.made, first + k, request.bandNames[k]);
    ranges[k] = grid.Tile(first + k);
    if (Outcome made = CutHeaders(src, ranges[k], palette, headers[k]);
        made.err != Err::Ok) {
      return made;
    }
    WriterStage& stage =
        stages[k].emplace(request.bandNames[k], sources, request.options);
    if (Outcome prepared = stage.Prepare(
            RowStride(ranges[k].width(), src.geometry().bits()).value_or(0),
            request.runLengths ? ranges[k].width() : 0, bufferBytes);
        prepared.err != Err::Ok) {
      return prepared;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (const Err err = stages[k]->Begin(headers[k]); err != Err::Ok) {
      return stages[k]->Result(err, 0);
    }
    dsts[k] = &stages[k]->destination();
  }
  std::size_t failed = 0;
  if (const Err err = WriteBandCuts(src.rows(), std::span(ranges).first(n),
                                    std::span(dsts).first(n), failed);
      err != Err::Ok) {
    return stages[err == Err::CantWrite ? failed : 0]->Result(err, 0);
  }
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t changed = 0;
    if (const Err err = stages[k]->Complete(headers[k], changed);
        err != Err::Ok) {
      return stages[k]->Result(err, changed);
    }
    placed.Placed();
  }
  return Outcome{};
}

// Writes every tile of `range` (fitted) of `src`, each the bytes that
// WriteCutOut writes for its rectangle, named by the pattern: every name is
// probed before the first tile is written, and a run that fails or that an
// ending signal ends leaves none of them. Where the files are anonymous
// temporaries, the tiles of a row of tiles are written up to kMaxBandCuts
// at once (WriteTileBand), else one after the other. The outcome names the
// tile that failed, or the source that changed.
Outcome WriteTiles(Source& src, const CropRange& range, TrimRequest& request) {
  const TileGrid grid(range, request.tiles);
  const TilePattern& pattern = request.pattern;
  for (uint64_t i = 0; i < grid.count(); ++i) {
    if (!MakeTileName(pattern.given, i, request.tileArgument)) {
      return Fail(Err::CantCreate, request.tileArgument);
    }
    if (Outcome probed =
            ProbeDestination(request.tileArgument, request.tileName);
        probed.err != Err::Ok) {
      return probed;
    }
  }
  // From here the tiles' names are made in room had now.
  for (std::string& name : request.bandNames)
    name.reserve(kLongestTileName + 1);
  const uint32_t columns = grid.columns();
  const std::size_t band =
      columns > 1 && AnonymousTemporariesFor(request.tileName)
          ? std::min<std::size_t>(columns, kMaxBandCuts)
          : 1;
  PlacedNames placed(pattern.made);
  for (uint64_t i = 0; i < grid.count();) {
    if (band == 1) {
      MakeTileName(pattern.made, i, request.tileName);
      if (Outcome written = WriteCutOut(src, grid.Tile(i), request.runLengths,
                                        request.tileName, request.options);
          written.err != Err::Ok) {
        return written;
      }
      placed.Placed();
      ++i;
      continue;
    }
    const std::size_t n = std::min<uint64_t>(band, columns - i % columns);
    if (Outcome written = WriteTileBand(src, grid, i, n, request, placed);
        written.err != Err::Ok) {
      return written;
    }
    i += n;
  }
  placed.Keep();
  return Outcome{};
}

// The names of one source of a folder of results, which its outcome shows.
struct FolderItem {
  std::string destinationArgument;
  std::string destinationName;
  std::string sourceName;
};

// One source of a folder of results: the probe of its result's name in
// `folder` (FolderResultName), the source, the request's range fitted to
// it, then its cut-out, written as the request's options say. The outcome
// views `item`.
Outcome TrimIntoFolder(std::string_view sourceArgument, std::string_view folder,
                       const TrimRequest& request, FolderItem& item) {
  CropRange range = request.range;
  item.destinationArgument = FolderResultName(folder, sourceArgument);
  if (Outcome probed =
          ProbeDestination(item.destinationArgument, item.destinationName,
                           request.options.replace);
      probed.err != Err::Ok) {
    return probed;
  }
  item.sourceName = ApplySourceNameRule(sourceArgument);
  Source src;
  if (Outcome opened = OpenSources({{src, item.sourceName}}, SourceUse::Crop);
      opened.err != Err::Ok) {
    return opened;
  }
  if (const Err err = FitRange(src.geometry(), range); err != Err::Ok) {
    return Fail(err);
  }
  return WriteCutOut(src, range, request.runLengths, item.destinationName,
                     request.options);
}

// The crop: the command line, the source's checks, the range fitted to
// the source, then the cut-out or its tiles; for a folder of results, each
// source in turn, a failure reported as the run goes on.
Outcome TrimBody(Frame& frame, const std::vector<std::string>& args,
                 TrimRequest& request) {
  if (Outcome read = ReadArguments(frame, args, request); read.err != Err::Ok) {
    return read;
  }
  if (request.roles.folder) {
    for (const std::string_view name : request.roles.sources) {
      FolderItem item;
      ReportAndGoOn(frame, TrimIntoFolder(name, request.roles.destination,
                                          request, item));
    }
    return Outcome{};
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
  if (request.tiles.given()) return WriteTiles(src, request.range, request);
  return WriteCutOut(src, request.range, request.runLengths,
                     request.destinationName, request.options);
}

}  // namespace

int RunPixtrim(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Trim, argc, argv, con, TrimBody);
}

}  // namespace pix
