#include "pixtrim.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp.hpp"
#include "cut.hpp"
#include "destination.hpp"
#include "ranges.hpp"
#include "source.hpp"

namespace pix {

namespace {

// The command line: the ranges and both names, and a destination name that
// no entry holds yet.
Outcome ReadCommandLine(const std::vector<std::string>& args, TrimArgs& targs) {
  if (const Err err = ParseTrimArgs(args, targs); err != Err::Ok) {
    return Fail(err);
  }
  if (targs.sourceName.empty()) return Fail(Err::NoSource);
  if (targs.destinationName.empty()) return Fail(Err::NoDestination);
  if (EntryExists(targs.destinationName)) {
    return Fail(Err::DestinationExists, targs.destinationName);
  }
  return Outcome{};
}

// Writes the cut-out `range` (fitted) of `src` as the file `destName`: the
// source's headers with the cut's width and height, the source's whole
// palette, then the cut rows. The file appears under its name only when it
// is complete. The rows go from the source's read buffer to the
// destination's write buffer, or from file to file: memory grows with the
// width only.
Outcome WriteCutOut(Source& src, const CropRange& range,
                    const std::string& destName) {
  BITMAPFILEHEADER fh;
  BITMAPINFOHEADER ih;
  MakeCopiedHeader(src.fileHeader(), src.infoHeader(), range.width(),
                   range.height(), fh, ih);
  // A checked source has at most 256 palette entries.
  std::array<uint32_t, 256> palette{};
  if (src.ReadPalette(palette.data()) != Err::Ok) {
    return Fail(Err::TooShort, src.name());
  }

  Destination dst;
  if (dst.Prepare(destName, RowStride(range.width(), src.bits()).value_or(0)) !=
      Err::Ok) {
    return Fail(Err::NoMemory);
  }
  if (dst.Create() != Err::Ok) return Fail(Err::CantCreate, destName);
  if (WriteHeaders(dst, fh, ih, palette.data(), src.colors()) != Err::Ok) {
    return Fail(Err::CantWrite, destName);
  }
  switch (WriteCut(src, range, dst)) {
    case Err::Ok:
      break;
    case Err::TooShort:
      return Fail(Err::TooShort, src.name());
    default:
      return Fail(Err::CantWrite, destName);
  }
  if (const Err err = dst.Commit(); err != Err::Ok) return Fail(err, destName);
  return Outcome{};
}

// The crop: the command line, the source's checks, the range fitted to
// the source, then the cut-out.
Outcome TrimBody(Frame&, const std::vector<std::string>& args) {
  TrimArgs targs;
  if (Outcome read = ReadCommandLine(args, targs); read.err != Err::Ok) {
    return read;
  }
  Source src;
  if (Outcome opened = OpenSources({{src, targs.sourceName}}, SourceUse::Crop);
      opened.err != Err::Ok) {
    return opened;
  }
  if (const Err err = FitRange(src.geometry(), targs.range); err != Err::Ok) {
    return Fail(err);
  }
  return WriteCutOut(src, targs.range, targs.destinationName);
}

}  // namespace

int RunPixtrim(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Trim, argc, argv, con, TrimBody);
}

}  // namespace pix
