#include "pixtrim.hpp"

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

// The crop: the ladder's checks in order, then the cut-out written row by
// row into a destination that appears only when it is complete.
Outcome TrimBody(Frame&, const std::vector<std::string>& args) {
  TrimArgs targs;
  if (const Err err = getargs(args, targs); err != Err::Ok) return Fail(err);
  const std::string& srcName = targs.SouceFileName;
  const std::string& destName = targs.DestFileName;
  if (srcName.empty()) return Fail(Err::NoSource);
  if (destName.empty()) return Fail(Err::NoDestination);
  if (EntryExists(destName)) return Fail(Err::DestinationExists, destName);

  Source src;
  if (Outcome opened = OpenSources({{src, srcName}}, SourceUse::Crop);
      opened.err != Err::Ok) {
    return opened;
  }
  CropRange& r = targs.range;
  if (const Err err = CheckStaEnd(src.infoHeader(), r); err != Err::Ok) {
    return Fail(err);
  }

  const uint32_t width = r.X_End - r.X_Start + 1;
  const uint32_t height = r.Y_End - r.Y_Start + 1;
  BITMAPFILEHEADER bmFH_D;
  BITMAPINFOHEADER bmIH_D;
  MakeCopiedHeader(src.fileHeader(), src.infoHeader(), width, height, bmFH_D,
                   bmIH_D);

  // One palette; the rows go from the source's read buffer to the
  // destination's write buffer, or from file to file: memory grows with
  // the width only.
  std::vector<uint32_t> bmPL(src.colors());
  if (src.ReadPalette(bmPL.data()) != Err::Ok) {
    return Fail(Err::TooShort, srcName);
  }

  Destination dst;
  if (dst.Prepare(destName, RowStride(width, src.bits()).value_or(0)) !=
      Err::Ok) {
    return Fail(Err::NoMemory);
  }
  if (dst.Create() != Err::Ok) return Fail(Err::CantCreate, destName);
  if (WriteHeaders(dst, bmFH_D, bmIH_D, bmPL.data(), src.colors()) != Err::Ok) {
    return Fail(Err::CantWrite, destName);
  }
  switch (WriteCut(src, r, dst)) {
    case Err::Ok:
      break;
    case Err::TooShort:
      return Fail(Err::TooShort, srcName);
    default:
      return Fail(Err::CantWrite, destName);
  }
  if (const Err err = dst.Commit(); err != Err::Ok) return Fail(err, destName);
  return Outcome{};
}

}  // namespace

int RunPixtrim(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Trim, argc, argv, con, TrimBody);
}

}  // namespace pix
