// SPDX-License-Identifier: MIT
#include "pixweld.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bmp.hpp"
#include "destination.hpp"
#include "palette.hpp"
#include "source.hpp"
#include "weld_rows.hpp"

namespace pix {

namespace weld {

Err ParseArguments(const std::vector<std::string>& args, WeldArgs& a) {
  for (const std::string& arg : args) {
    if (a.attach != kNone && !IsOptionArgument(arg)) {
      // An empty argument fills no slot.
      if (!arg.empty()) {
        FillNameSlot({&a.source1Name, &a.source2Name, &a.destinationArgument},
                     arg);
      }
      continue;
    }
    switch (OptionLetter(arg)) {
      case 'u':
        a.attach = kUp;
        break;
      case 'd':
        a.attach = kDown;
        break;
      case 'r':
        a.attach = kRight;
        break;
      case 'l':
        a.attach = kLeft;
        break;
      default:
        return Err::InvalidOption;
    }
  }
  for (std::string* name : {&a.source1Name, &a.source2Name}) {
    if (!name->empty()) *name = ApplyFileNameRule(*name);
  }
  return Err::Ok;
}

PixelFormat DestinationFormat(const SourceGeometry& first,
                              const SourceGeometry& second,
                              BitCount mergedBits) {
  const bool words1 = first.layout() == PixelLayout::MaskedWords;
  const bool words2 = second.layout() == PixelLayout::MaskedWords;
  if (!words1 && !words2) return PlainFormat(mergedBits);
  if (words1 && words2 && first.bits() == second.bits() &&
      first.format().masks == second.format().masks) {
    return first.format();
  }
  if (first.format().masks.alpha != 0 || second.format().masks.alpha != 0) {
    return PixelFormat{BitCount::ThirtyTwo,
                       true,
                       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
  }
  return PlainFormat(BitCount::TwentyFour);
}

bool DestinationFits(uint64_t width, uint64_t height,
                     const PixelFormat& format) {
  if (width > kMaxWidth || height > uint64_t{INT32_MAX}) return false;
  uint8_t tail[kV4HeaderBytes];
  const uint64_t rowsAt = kHeadersBytes + EncodeHeaderTail(format, tail) +
                          4u * ColorCount(format.bits);
  return CheckedFileBytes(rowsAt, static_cast<uint32_t>(width),
                          static_cast<uint32_t>(height), format.bits)
      .has_value();
}

}  // namespace weld

namespace {

using weld::Attach;
using weld::WeldArgs;

static_assert(weld::RowBuilder::kSpill <= Destination::kRoomSlack,
              "rows built in place may write past their end");

// The destination's size in pixels, before it is known to fit the format.
struct DestinationSize {
  uint64_t width = 0;
  uint64_t height = 0;
};

// A failure that names `name`, which the run no longer needs: the name is
// moved into the outcome, so that reporting it allocates nothing.
Outcome FailNaming(Err err, std::string& name) {
  return Fail(err, std::move(name));
}

// The arguments: the direction and the three names, in this order, then
// the destination's probe (a name that no directory entry has yet and
// that the file system can hold).
Outcome ReadArguments(const std::vector<std::string>& args, WeldArgs& a) {
  if (const Err err = weld::ParseArguments(args, a); err != Err::Ok) {
    return Fail(err);
  }
  if (a.source1Name.empty()) return Fail(Err::NoSource);
  if (a.source2Name.empty()) return Fail(Err::NoSecondSource);
  if (a.destinationArgument.empty()) return Fail(Err::NoDestination);
  return ProbeDestination(a.destinationArgument, a.destinationName);
}

// The size rules: the dimension along the seam must agree, compared as
// unsigned numbers, and the larger source is named first. On agreement,
// `size` is the destination's: the seam's length by the sum of the other
// dimension.
Outcome ApplySizeRules(WeldArgs& a, const Source& source1,
                       const Source& source2, DestinationSize& size) {
  const SourceGeometry& g1 = source1.geometry();
  const SourceGeometry& g2 = source2.geometry();
  std::string& name1 = a.source1Name;
  std::string& name2 = a.source2Name;
  if (weld::Stacked(a.attach)) {
    if (g1.width() > g2.width()) {
      return Fail(Err::WidthFirstLarger, std::move(name1), std::move(name2));
    }
    if (g1.width() < g2.width()) {
      return Fail(Err::WidthSecondLarger, std::move(name2), std::move(name1));
    }
    size.width = g1.width();
    size.height = uint64_t{g1.height()} + g2.height();
  } else {
    if (g1.height() > g2.height()) {
      return Fail(Err::HeightFirstLarger, std::move(name1), std::move(name2));
    }
    if (g1.height() < g2.height()) {
      return Fail(Err::HeightSecondLarger, std::move(name2), std::move(name1));
    }
    size.width = uint64_t{g1.width()} + g2.width();
    size.height = g1.height();
  }
  return Outcome{};
}

// Reads the palettes of source 1, then source 2 (none for 16, 24 and 32
// bits), into `pl`; a read that fails names its source with the reader's
// error.
Outcome ReadPalettes(WeldArgs& a, const Source& source1, const Source& source2,
                     weld::WeldPalettes& pl) {
  pl.source[0].entries = source1.geometry().colors();
  pl.source[1].entries = source2.geometry().colors();
  if (const Err err = source1.ReadPalette(pl.source[0].colors.data());
      err != Err::Ok) {
    return FailNaming(err, a.source1Name);
  }
  if (const Err err = source2.ReadPalette(pl.source[1].colors.data());
      err != Err::Ok) {
    return FailNaming(err, a.source2Name);
  }
  return Outcome{};
}

// The destination of `width` x `height` pixels in `format` with the merged
// palette, written row by row into a file that appears only when it is
// complete and both sources are unchanged: memory, creation, headers,
// rows, completion, each failure in turn.
Outcome WriteDestination(WeldArgs& a, Source& source1, Source& source2,
                         const weld::WeldPalettes& pl, uint32_t width,
                         uint32_t height, const PixelFormat& format) {
  std::string& name = a.destinationName;
  BITMAPFILEHEADER fileHeader;
  BITMAPINFOHEADER infoHeader;
  MakeFreshHeader(width, height, format, fileHeader, infoHeader);
  weld::RowBuilder rows(source1.geometry(), source2.geometry(), pl, a.attach,
                        width, format);

  Destination destination;
  if (destination.Prepare(name, rows.stride()) != Err::Ok) {
    return Fail(Err::NoMemory);
  }
  if (destination.Create() != Err::Ok) return FailNaming(Err::CantCreate, name);
  if (WriteHeaders(destination, fileHeader, infoHeader, format,
                   pl.merged.data(), ColorCount(format.bits)) != Err::Ok) {
    return FailNaming(Err::CantWrite, name);
  }
  RowReader* const sources[2] = {&source1.rows(), &source2.rows()};
  unsigned failed = 0;
  const Err err = weld::WriteRows(a.attach, sources, rows, destination, failed);
  if (err == Err::CantWrite) return FailNaming(err, name);
  // Any other failure is a source's.
  if (err != Err::Ok) {
    return FailNaming(err, failed == 0 ? a.source1Name : a.source2Name);
  }
  return CompleteDestination(destination, name, {&source1, &source2});
}

// The attach, as its steps: arguments, both sources through the source
// pipeline, the size rules, the palette union, the destination's format
// and whether it fits, then the rows.
Outcome WeldBody(Frame&, const std::vector<std::string>& args) {
  WeldArgs a;
  if (Outcome o = ReadArguments(args, a); o.err != Err::Ok) return o;

  Source source1, source2;
  if (Outcome o =
          OpenSources({{source1, a.source1Name}, {source2, a.source2Name}},
                      SourceUse::Convert);
      o.err != Err::Ok) {
    return o;
  }

  DestinationSize size;
  if (Outcome o = ApplySizeRules(a, source1, source2, size); o.err != Err::Ok) {
    return o;
  }

  weld::WeldPalettes pl;
  if (Outcome o = ReadPalettes(a, source1, source2, pl); o.err != Err::Ok) {
    return o;
  }
  const PixelFormat format = weld::DestinationFormat(
      source1.geometry(), source2.geometry(), weld::MergePalettes(pl));

  if (!weld::DestinationFits(size.width, size.height, format)) {
    return Outcome{Err::Unsupported,
                   std::move(a.destinationName),
                   {},
                   "destination too large"};
  }
  return WriteDestination(a, source1, source2, pl,
                          static_cast<uint32_t>(size.width),
                          static_cast<uint32_t>(size.height), format);
}

}  // namespace

int RunPixweld(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Weld, argc, argv, con, WeldBody);
}

}  // namespace pix
