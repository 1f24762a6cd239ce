// SPDX-License-Identifier: MIT
#include "pixslim.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "census.hpp"
#include "destination_probe.hpp"
#include "output_options.hpp"
#include "plan.hpp"
#include "progress.hpp"
#include "result_folder.hpp"
#include "source.hpp"
#include "write_options.hpp"
#include "writer_stage.hpp"

namespace pix {

namespace {

using slim::Census;
using slim::Conversion;
using slim::Pass;
using slim::Plan;
using slim::ProgressBar;

// The file names of a run; the frame holds them until the outcome, which
// shows them, is reported.
struct Names {
  std::string source;
  std::string destination;
  WriteOptions options;
  OutputOptions output;  // --rle, --bits=N, --opaque
  // Every name given, which `roles` views.
  std::vector<std::string_view> given;
  NameRoles roles;
};

// The tables of a run, had in one piece before the progress begins.
struct Tables {
  std::array<uint32_t, 256> sourcePalette{};
  Census census;
  Plan plan;
};

// The names and options from the arguments: --rle, --bits=N and --opaque
// (TakeOutputOption) and the writing options --replace and --sync
// (TakeWriteOption) are taken, any other long option is refused
// (RefuseLongOption), a "--" only ends the options,
// and every other argument but an empty one is a file name, also one that
// begins with '-' or '/'. Their roles are read as ReadNameRoles says, and
// the names passed over are warned of. For a folder of results no source
// may be the standard input (Err::InvalidOption). Otherwise the first name
// is the source (the file-name rule applied), the last the destination,
// which the destination's probe checks as given. Err::InvalidOption or
// Err::UnknownLongOption at the first long option refused, else
// Err::NoSource, Err::NoDestination, or the probe's refusal
// (Err::CantCreate, Err::DestinationExists).
Outcome ReadArguments(const Frame& frame, const std::vector<std::string>& args,
                      Names& names) {
  ArgumentWalker walker(args);
  for (Argument arg; walker.Next(arg);) {
    if (Err err = Err::Ok;
        TakeOutputOption(arg, kRunLengthsOption | kBitsOption | kOpaqueOption,
                         names.output, err)) {
      if (err != Err::Ok) return Fail(err);
      continue;
    }
    if (arg.kind == ArgumentKind::LongOption) {
      Err err = Err::Ok;
      if (!TakeWriteOption(arg, names.options, err)) {
        err = RefuseLongOption(arg);
      }
      if (err != Err::Ok) return Fail(err);
      continue;
    }
    if (arg.kind == ArgumentKind::EndOfOptions) continue;
    if (arg.text.empty()) continue;  // an empty argument fills no slot
    names.given.push_back(arg.text);
  }
  names.roles = ReadNameRoles(names.given, 2);
  if (const Err err = WarnAndCheckRoles(frame, names.roles); err != Err::Ok) {
    return Fail(err);
  }
  if (names.roles.folder) return Outcome{};
  if (names.roles.sources.empty()) return Fail(Err::NoSource);
  if (names.roles.destination.empty()) return Fail(Err::NoDestination);
  names.source = ApplySourceNameRule(names.roles.sources.front());
  return ProbeDestination(names.roles.destination, names.destination,
                          names.options.replace);
}

// Has every byte of memory that the run needs after its first byte of
// progress: the tables (the index conversion's pair table for a paletted
// source only) and the destination's names and write buffer, which holds
// the largest destination row that is made in it (LargestRoom); the source
// reader's buffers (a read chunk of 256 KB, or one row where rows are
// longer, and a decoded row for run-length data) were had when the source
// was opened.
// Err::NoMemory when any of it cannot be had.
Err HaveMemory(const Source& source, const OutputOptions& output,
               std::unique_ptr<Tables>& tables, WriterStage& stage) {
  try {
    tables = std::make_unique<Tables>();
  } catch (const std::bad_alloc&) {
    return Err::NoMemory;
  }
  if (source.geometry().colors() != 0 &&
      tables->plan.indexRows.Reserve() != Err::Ok) {
    return Err::NoMemory;
  }
  const SourceGeometry& g = source.geometry();
  return stage
      .Prepare(slim::LargestRoom(g, output.leastBits),
               output.runLengths ? g.width() : 0)
      .err;
}

// The analysis pass, shown as the Analyze line on `con` (none when it is
// null): reads the source's rows, bottom row first, into `census`. A
// paletted source's rows mark their indices until every index of the
// palette is marked (the stars of the rows left are then shown at once); a
// 24-bit source's rows add their colors until a 257th color shows that the
// destination keeps 24 bits, and a 16- or 32-bit source's rows add their
// words until the destination is settled (WordCensus::settled); the pass
// then ends without the stars of the rows left. Wide words (64-bit pixels,
// channels wider than 8 bits) are not read at all: their layout is kept.
// Err::SourceChanged when a row cannot be read.
Err Analyse(std::FILE* con, const ProgressBar& bar, Source& source, bool opaque,
            Census& census) {
  Pass pass(con, "Analyze", source.name(), bar);
  const SourceGeometry& g = source.geometry();
  if (g.layout() == PixelLayout::MaskedWords) {
    census.words.Start(g.format(), opaque);
  }
  // Wide words keep their layout whatever their rows hold.
  if (g.layout() == PixelLayout::WideWords) return Err::Ok;
  if (g.height() == 0 || g.stride() == 0) {
    pass.Rows(0, g.height());
    return Err::Ok;
  }
  RowReader& rows = source.rows();
  rows.SeekRow(0, g.height());
  for (uint32_t r = 0; r < g.height(); ++r) {
    pass.BeforeRow(r);
    const uint8_t* row = nullptr;
    if (const Err err = rows.NextRow(row); err != Err::Ok) return err;
    switch (g.layout()) {
      case PixelLayout::Indexed:
        census.indices.MarkPixels(g.bits(), row, slim::PixelPositions(g));
        if (census.indices.count() == g.colors()) {
          pass.Rows(r + 1, g.height());
          return Err::Ok;
        }
        break;
      case PixelLayout::BlueGreenRed:
        census.colors.AddRow(row, g.width());
        if (census.colors.overflowed()) return Err::Ok;
        break;
      case PixelLayout::MaskedWords:
        census.words.AddRow(row, g.width());
        if (census.words.settled()) return Err::Ok;
        break;
      case PixelLayout::WideWords:
        // Passed over before the first row.
        return Err::Ok;
    }
  }
  return Err::Ok;
}

// The conversion pass, shown as the Convert line under the destination's
// name on `con` (none when it is null): appends the destination row of
// each of the source's rows, bottom row first, to `destination`, as `plan`
// says. The rows go in stretches from one row that takes a star to the
// next, so a stretch that fails part way has shown the stars that a row at
// a time would have.
// Err::SourceChanged when a source row cannot be read or holds what the
// analysis did not count, Err::CantWrite when the destination fails.
Err Convert(std::FILE* con, const ProgressBar& bar, const std::string& destName,
            const Plan& plan, Source& source, Destination& destination) {
  Pass pass(con, "Convert", destName, bar);
  const SourceGeometry& g = source.geometry();
  if (plan.conversion == Conversion::NoRows) {
    pass.Rows(0, g.height());
    return Err::Ok;
  }
  RowReader& rows = source.rows();
  rows.SeekRow(0, g.height());
  for (uint32_t r = 0; r < g.height();) {
    pass.BeforeRow(r);
    const uint32_t end = Pass::NextStarRow(r, g.height());
    if (const Err err = slim::ConvertRows(plan, rows, end - r, destination);
        err != Err::Ok) {
      return err;
    }
    r = end;
  }
  return Err::Ok;
}

// One source slimmed into one destination: the source, all memory, the
// analysis pass, the plan, the destination's creation and headers, the
// conversion pass, and the destination put in place while the source is as
// it was when opened. The outcome views `names`.
Outcome SlimFile(const Frame& frame, const Names& names) {
  Source source;
  if (Outcome opened =
          OpenSources({{source, names.source}}, SourceUse::Convert);
      opened.err != Err::Ok) {
    return opened;
  }
  std::unique_ptr<Tables> tables;
  // Created after the analysis, so that a refused creation follows the
  // Analyze line.
  Source* const sources[] = {&source};
  WriterStage stage(names.destination, sources, names.options);
  if (HaveMemory(source, names.output, tables, stage) != Err::Ok) {
    return Fail(Err::NoMemory);
  }
  if (source.geometry().colors() != 0) {
    if (const Err err = source.ReadPalette(tables->sourcePalette.data());
        err != Err::Ok) {
      return Fail(err, names.source);
    }
  }

  // Nothing from here on allocates, failures included.
  const ProgressBar bar(source.geometry().height());
  std::FILE* const progress = frame.quiet ? nullptr : frame.con.err;
  if (const Err err =
          Analyse(progress, bar, source, names.output.opaque, tables->census);
      err != Err::Ok) {
    return WritingOutcome(err, names.source, names.destination);
  }
  Plan& plan = tables->plan;
  slim::MakePlan(source.geometry(), tables->sourcePalette.data(),
                 tables->census, plan, names.output.leastBits);
  const DestinationHeaders headers{plan.fileHeader, plan.infoHeader,
                                   plan.format, plan.palette.data(),
                                   ColorCount(plan.bits)};
  return stage.Write(headers, [&](Destination& destination, std::size_t&) {
    return Convert(progress, bar, names.destination, plan, source, destination);
  });
}

// One source of a folder of results, slimmed into `folder` under its file
// name: the probe of that name, then SlimFile with the options of `item`.
// The outcome views `item`.
Outcome SlimIntoFolder(const Frame& frame, std::string_view sourceArgument,
                       std::string_view folder, Names& item,
                       std::string& destinationArgument) {
  destinationArgument = FolderResultName(folder, sourceArgument);
  if (Outcome probed = ProbeDestination(destinationArgument, item.destination,
                                        item.options.replace);
      probed.err != Err::Ok) {
    return probed;
  }
  item.source = ApplySourceNameRule(sourceArgument);
  return SlimFile(frame, item);
}

// pixslim's run: the names and the destination's probe, then SlimFile; for
// a folder of results, each source in turn, a failure reported as the run
// goes on.
Outcome SlimBody(Frame& frame, const std::vector<std::string>& args,
                 Names& names) {
  if (Outcome read = ReadArguments(frame, args, names); read.err != Err::Ok) {
    return read;
  }
  if (!names.roles.folder) return SlimFile(frame, names);
  for (const std::string_view name : names.roles.sources) {
    Names item;
    item.options = names.options;
    item.output = names.output;
    std::string destinationArgument;
    ReportAndGoOn(frame, SlimIntoFolder(frame, name, names.roles.destination,
                                        item, destinationArgument));
  }
  return Outcome{};
}

}  // namespace

int RunPixslim(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Slim, argc, argv, con, SlimBody);
}

}  // namespace pix
