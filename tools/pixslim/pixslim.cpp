#include "pixslim.hpp"

#include <array>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "census.hpp"
#include "destination.hpp"
#include "plan.hpp"
#include "progress.hpp"
#include "source.hpp"

namespace pix {

namespace {

using slim::Census;
using slim::Conversion;
using slim::Pass;
using slim::Plan;
using slim::ProgressBar;

// The file names of a run.
struct Names {
  std::string source;
  std::string destination;
};

// The tables of a run, had in one piece before the progress begins.
struct Tables {
  std::array<uint32_t, 256> sourcePalette{};
  Census census;
  Plan plan;
};

// Takes the names from the arguments: pixslim has no options, so every
// argument is a file name (the file-name rule applied), the first the
// source, the last the destination. Err::NoSource, Err::NoDestination, or
// Err::DestinationExists when the destination's name is taken.
Outcome TakeNames(const std::vector<std::string>& args, Names& names) {
  for (const std::string& arg : args) {
    FillNameSlot({&names.source, &names.destination}, ApplyFileNameRule(arg));
  }
  if (names.source.empty()) return Fail(Err::NoSource);
  if (names.destination.empty()) return Fail(Err::NoDestination);
  if (EntryExists(names.destination)) {
    return Fail(Err::DestinationExists, names.destination);
  }
  return Outcome{};
}

// Has every byte of memory that the run needs after its first byte of
// progress: the tables (the index conversion's pair table for a paletted
// source only) and the destination's names and write buffer. The
// destination's rows are written in place in its write buffer, and no
// destination row is longer than its source row. Err::NoMemory when any
// of it cannot be had.
Err HaveMemory(const Source& source, const std::string& destName,
               std::unique_ptr<Tables>& tables, Destination& destination) {
  try {
    tables = std::make_unique<Tables>();
  } catch (const std::bad_alloc&) {
    return Err::NoMemory;
  }
  if (source.colors() != 0 && tables->plan.indexRows.Reserve() != Err::Ok) {
    return Err::NoMemory;
  }
  return destination.Prepare(destName, source.stride());
}

// The analysis pass, shown as the Analyze line: reads the source's rows in
// file order into `census`. A paletted source's rows mark their indices
// until every index of the palette is marked (the stars of the rows left
// are then shown at once); a 24-bit source's rows add their colors until a
// 257th color shows that the destination keeps 24 bits (the pass then ends
// without the stars of the rows left). Err::TooShort when a row cannot be
// read.
Err Analyse(std::FILE* con, const ProgressBar& bar, Source& source,
            Census& census) {
  Pass pass(con, "Analyze", source.name(), bar);
  const SourceGeometry& g = source.geometry();
  if (g.height == 0 || g.stride == 0) {
    pass.Rows(0, g.height);
    return Err::Ok;
  }
  source.SeekRow(0, g.height);
  for (uint32_t r = 0; r < g.height; ++r) {
    pass.BeforeRow(r);
    const uint8_t* row = nullptr;
    if (source.NextRow(row) != Err::Ok) return Err::TooShort;
    if (g.layout == PixelLayout::Indexed) {
      census.indices.MarkRow(g.bits, row, g.lineBytes);
      if (census.indices.count() == g.colors) {
        pass.Rows(r + 1, g.height);
        break;
      }
    } else {
      census.colors.AddRow(row, g.width);
      if (census.colors.overflowed()) break;
    }
  }
  return Err::Ok;
}

// The conversion pass, shown as the Convert line under the destination's
// name: appends the destination row of each of the source's rows, in file
// order, to `destination`, as `plan` says. The rows go in stretches from
// one row that takes a star to the next, so a stretch that fails part way
// has shown the stars that a row at a time would have. Err::TooShort when
// a source row cannot be read, Err::CantWrite when the destination fails.
Err Convert(std::FILE* con, const ProgressBar& bar, const std::string& destName,
            const Plan& plan, Source& source, Destination& destination) {
  Pass pass(con, "Convert", destName, bar);
  const SourceGeometry& g = source.geometry();
  if (plan.conversion == Conversion::NoRows) {
    pass.Rows(0, g.height);
    return Err::Ok;
  }
  source.SeekRow(0, g.height);
  for (uint32_t r = 0; r < g.height;) {
    pass.BeforeRow(r);
    const uint32_t end = Pass::NextStarRow(r, g.height);
    if (plan.conversion == Conversion::CopyStored) {
      if (const Err err = destination.CopyRows(source, end - r);
          err != Err::Ok) {
        return err == Err::TooShort ? err : Err::CantWrite;
      }
      r = end;
      continue;
    }
    for (; r < end; ++r) {
      const uint8_t* row = nullptr;
      if (source.NextRow(row) != Err::Ok) return Err::TooShort;
      // Converted in place in the write buffer.
      uint8_t* out = destination.Room(plan.stride);
      if (out == nullptr) return Err::CantWrite;
      slim::ConvertRow(plan, g, row, out);
    }
  }
  return Err::Ok;
}

// The outcome of a failure once the progress has begun, which allocates
// nothing: the name it shows (the source's for Err::TooShort, else the
// destination's) is moved out of `names`, whose buffer the outcome takes
// over, since the run ends with it.
Outcome FailAfterProgress(Err err, Names& names) {
  return Fail(err, err == Err::TooShort ? std::move(names.source)
                                        : std::move(names.destination));
}

// pixslim's run: the names, the source, all memory, the analysis pass, the
// plan, the destination's creation and headers, the conversion pass.
Outcome SlimBody(Frame& frame, const std::vector<std::string>& args) {
  Names names;
  if (Outcome named = TakeNames(args, names); named.err != Err::Ok) {
    return named;
  }
  Source source;
  if (Outcome opened =
          OpenSources({{source, names.source}}, SourceUse::Convert);
      opened.err != Err::Ok) {
    return opened;
  }
  std::unique_ptr<Tables> tables;
  // Created after the analysis, so that a refused creation follows the
  // Analyze line.
  Destination destination;
  if (HaveMemory(source, names.destination, tables, destination) != Err::Ok) {
    return Fail(Err::NoMemory);
  }
  if (source.colors() != 0 &&
      source.ReadPalette(tables->sourcePalette.data()) != Err::Ok) {
    return Fail(Err::TooShort, names.source);
  }

  // Nothing from here on allocates, failures included.
  const ProgressBar bar(source.height());
  if (const Err err = Analyse(frame.con.err, bar, source, tables->census);
      err != Err::Ok) {
    return FailAfterProgress(err, names);
  }
  Plan& plan = tables->plan;
  slim::MakePlan(source.geometry(), tables->sourcePalette.data(),
                 tables->census, plan);
  Err err = destination.Create();
  if (err == Err::Ok) {
    err = WriteHeaders(destination, plan.fileHeader, plan.infoHeader,
                       plan.palette.data(), ColorCount(plan.bits));
  }
  if (err == Err::Ok) {
    err = Convert(frame.con.err, bar, names.destination, plan, source,
                  destination);
  }
  if (err == Err::Ok) err = destination.Commit();
  return err == Err::Ok ? Outcome{} : FailAfterProgress(err, names);
}

}  // namespace

int RunPixslim(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Slim, argc, argv, con, SlimBody);
}

}  // namespace pix
