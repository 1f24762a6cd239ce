#include "pixweld.hpp"

#include <cstdint>
#include <string>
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
      FillNameSlot({&a.source1Name, &a.source2Name, &a.destinationName},
                   ApplyFileNameRule(arg));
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
  return Err::Ok;
}

bool DestinationFits(uint64_t width, uint64_t height, uint16_t bits) {
  if (width > kMaxWidth || height > uint64_t{INT32_MAX}) return false;
  return CheckedFileBytes(kHeadersBytes + 4u * ColorCount(bits),
                          static_cast<uint32_t>(width),
                          static_cast<uint32_t>(height), bits)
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

// The arguments: the direction and the three names, in this order, then a
// destination name that no directory entry has yet.
Outcome ReadArguments(const std::vector<std::string>& args, WeldArgs& a) {
  if (const Err err = weld::ParseArguments(args, a); err != Err::Ok) {
    return Fail(err);
  }
  if (a.source1Name.empty()) return Fail(Err::NoSource);
  if (a.source2Name.empty()) return Fail(Err::NoSecondSource);
  if (a.destinationName.empty()) return Fail(Err::NoDestination);
  if (EntryExists(a.destinationName)) {
    return Fail(Err::DestinationExists, a.destinationName);
  }
  return Outcome{};
}

// The size rules: the dimension along the seam must agree, compared as
// unsigned numbers, and the larger source is named first. On agreement,
// `size` is the destination's: the seam's length by the sum of the other
// dimension.
Outcome ApplySizeRules(const WeldArgs& a, const Source& source1,
                       const Source& source2, DestinationSize& size) {
  const std::string& name1 = a.source1Name;
  const std::string& name2 = a.source2Name;
  if (weld::Stacked(a.attach)) {
    if (source1.width() > source2.width()) {
      return Fail(Err::WidthFirstLarger, name1, name2);
    }
    if (source1.width() < source2.width()) {
      return Fail(Err::WidthSecondLarger, name2, name1);
    }
    size.width = source1.width();
    size.height = uint64_t{source1.height()} + source2.height();
  } else {
    if (source1.height() > source2.height()) {
      return Fail(Err::HeightFirstLarger, name1, name2);
    }
    if (source1.height() < source2.height()) {
      return Fail(Err::HeightSecondLarger, name2, name1);
    }
    size.width = uint64_t{source1.width()} + source2.width();
    size.height = source1.height();
  }
  return Outcome{};
}

// Reads the palettes of source 1, then source 2, into `pl`: "Too Short"
// for the first whose file no longer holds its palette.
Outcome ReadPalettes(const WeldArgs& a, const Source& source1,
                     const Source& source2, weld::WeldPalettes& pl) {
  pl.source[0].entries = source1.colors();
  pl.source[1].entries = source2.colors();
  if (source1.ReadPalette(pl.source[0].colors.data()) != Err::Ok) {
    return Fail(Err::TooShort, a.source1Name);
  }
  if (source2.ReadPalette(pl.source[1].colors.data()) != Err::Ok) {
    return Fail(Err::TooShort, a.source2Name);
  }
  return Outcome{};
}

// The destination of `width` x `height` pixels at `bits` with the merged
// palette, written row by row into a file that appears only when it is
// complete: memory, creation, headers, rows, commit, each failure in turn.
Outcome WriteDestination(const WeldArgs& a, Source& source1, Source& source2,
                         const weld::WeldPalettes& pl, uint32_t width,
                         uint32_t height, uint16_t bits) {
  const std::string& name = a.destinationName;
  BITMAPFILEHEADER fileHeader;
  BITMAPINFOHEADER infoHeader;
  MakeFreshHeader(width, height, bits, fileHeader, infoHeader);
  weld::RowBuilder rows(source1.geometry(), source2.geometry(), pl, a.attach,
                        width, bits);

  Destination destination;
  if (destination.Prepare(name, rows.stride()) != Err::Ok) {
    return Fail(Err::NoMemory);
  }
  if (destination.Create() != Err::Ok) return Fail(Err::CantCreate, name);
  if (WriteHeaders(destination, fileHeader, infoHeader, pl.merged.data(),
                   ColorCount(bits)) != Err::Ok) {
    return Fail(Err::CantWrite, name);
  }
  Source* const sources[2] = {&source1, &source2};
  if (Outcome written =
          weld::WriteRows(a.attach, sources, rows, destination, name);
      written.err != Err::Ok) {
    return written;
  }
  if (const Err err = destination.Commit(); err != Err::Ok) {
    return Fail(err, name);
  }
  return Outcome{};
}

// The attach, as its steps: arguments, both sources through the source
// pipeline, the size rules, the palette union, the destination's geometry
// and whether it fits the format, then the rows.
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
  const uint16_t bits = weld::MergePalettes(pl);

  if (!weld::DestinationFits(size.width, size.height, bits)) {
    return Outcome{
        Err::Unsupported, a.destinationName, {}, "destination too large"};
  }
  return WriteDestination(a, source1, source2, pl,
                          static_cast<uint32_t>(size.width),
                          static_cast<uint32_t>(size.height), bits);
}

}  // namespace

int RunPixweld(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Weld, argc, argv, con, WeldBody);
}

}  // namespace pix
