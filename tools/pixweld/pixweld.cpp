// SPDX-License-Identifier: MIT
#include "pixweld.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "bmp.hpp"
#include "destination_probe.hpp"
#include "fourth_bytes.hpp"
#include "palette.hpp"
#include "source.hpp"
#include "weld_rows.hpp"
#include "writer_stage.hpp"

namespace pix {

namespace weld {

Err ParseWeldArgs(const std::vector<std::string>& args, WeldArgs& a) {
  std::string_view source1, source2;
  ArgumentWalker walker(args);
  for (Argument arg; walker.Next(arg);) {
    if (Err err = Err::Ok;
        TakeOutputOption(arg, kRunLengthsOption | kBitsOption | kOpaqueOption,
                         a.output, err) ||
        TakeWriteOption(arg, a.options, err)) {
      if (err != Err::Ok) return err;
      continue;
    }
    if (arg.kind == ArgumentKind::LongOption) return RefuseLongOption(arg);
    if (arg.kind == ArgumentKind::EndOfOptions) {
      // The direction comes first, before any "--".
      if (a.attach == kNone) return Err::InvalidOption;
      continue;
    }
    if (a.attach != kNone && arg.kind == ArgumentKind::Name) {
      // An empty argument fills no slot.
      if (!arg.text.empty()) {
        FillNameSlot({&source1, &source2, &a.destinationArgument}, arg.text);
      }
      continue;
    }
    switch (OptionLetter(arg.text)) {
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
  // The standard input can be read only once.
  if (source1 == kStandardStream && source2 == kStandardStream) {
    return Err::InvalidOption;
  }
  if (!source1.empty()) a.source1Name = ApplySourceNameRule(source1);
  if (!source2.empty()) a.source2Name = ApplySourceNameRule(source2);
  return Err::Ok;
}

PixelFormat DestinationFormat(const SourceGeometry& first,
                              const SourceGeometry& second, BitCount mergedBits,
                              const std::array<bool, 2>& fourthBytes) {
  // Wide words reach here only with their own layout on both sides.
  if (first.layout() == PixelLayout::WideWords) return first.format();
  const bool words1 = first.layout() == PixelLayout::MaskedWords;
  const bool words2 = second.layout() == PixelLayout::MaskedWords;
  if (!words1 && !words2) return PlainFormat(mergedBits);
  if (words1 && words2 && first.bits() == second.bits() &&
      first.format().masks == second.format().masks) {
    return first.format();
  }
  const bool alpha =
      first.format().masks.alpha != 0 || second.format().masks.alpha != 0;
  if (alpha) {
    return PixelFormat{BitCount::ThirtyTwo,
                       true,
                       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
  }
  if (fourthBytes[0] || fourthBytes[1]) {
    return PlainFormat(BitCount::ThirtyTwo);
  }
  return PlainFormat(BitCount::TwentyFour);
}

const SourceGeometry* UnjoinedWideSource(const SourceGeometry& first,
                                         const SourceGeometry& second) {
  if (first.format() == second.format()) return nullptr;
  if (first.layout() == PixelLayout::WideWords) return &first;
  if (second.layout() == PixelLayout::WideWords) return &second;
  return nullptr;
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

// The arguments: the direction and the three names, in this order, then
// the destination's probe (a name that no directory entry has yet and
// that the file system can hold).
Outcome ReadArguments(const std::vector<std::string>& args, WeldArgs& a) {
  if (const Err err = weld::ParseWeldArgs(args, a); err != Err::Ok) {
    return Fail(err);
  }
  if (a.source1Name.empty()) return Fail(Err::NoSource);
  if (a.source2Name.empty()) return Fail(Err::NoSecondSource);
  if (a.destinationArgument.empty()) return Fail(Err::NoDestination);
  return ProbeDestination(a.destinationArgument, a.destinationName,
                          a.options.replace);
}

// The size rules: the dimension along the seam must agree, compared as
// unsigned numbers, and the larger source is named first. On agreement,
// `size` is the destination's: the seam's length by the sum of the other
// dimension.
Outcome ApplySizeRules(const WeldArgs& a, const Source& source1,
                       const Source& source2, DestinationSize& size) {
  const SourceGeometry& g1 = source1.geometry();
  const SourceGeometry& g2 = source2.geometry();
  const std::string& name1 = a.source1Name;
  const std::string& name2 = a.source2Name;
  if (weld::Stacked(a.attach)) {
    if (g1.width() > g2.width()) {
      return Fail(Err::WidthFirstLarger, name1, name2);
    }
    if (g1.width() < g2.width()) {
      return Fail(Err::WidthSecondLarger, name2, name1);
    }
    size.width = g1.width();
    size.height = uint64_t{g1.height()} + g2.height();
  } else {
    if (g1.height() > g2.height()) {
      return Fail(Err::HeightFirstLarger, name1, name2);
    }
    if (g1.height() < g2.height()) {
      return Fail(Err::HeightSecondLarger, name2, name1);
    }
    size.width = uint64_t{g1.width()} + g2.width();
    size.height = g1.height();
  }
  return Outcome{};
}

// The wide words rule: a 64-bit source, or one with a channel wider than 8
// bits, is joined only with a source of its own layout, byte for byte;
// with any other, Err::Unsupported names it (source 1 first).
Outcome CheckWideSources(const Source& source1, const Source& source2) {
  const SourceGeometry* wide =
      weld::UnjoinedWideSource(source1.geometry(), source2.geometry());
  if (wide == nullptr) return Outcome{};
  const Source& s = wide == &source1.geometry() ? source1 : source2;
  return Outcome{Err::Unsupported,
                 s.name(),
                 {},
                 s.geometry().bits() == BitCount::SixtyFour
                     ? "64-bit pixels with another layout"
                     : "wide channels with another layout"};
}

// Which of the sources is a 32-bit one without bit fields whose fourth
// bytes hold something (ReadFourthBytes), into `held`: only asked where
// the other source has another layout, as two sources of one layout are
// copied as they are. A read that fails names its source with the reader's
// error.
Outcome FindFourthBytes(Source& source1, Source& source2,
                        std::array<bool, 2>& held) {
  Source* const sources[2] = {&source1, &source2};
  held = {false, false};
  const PixelFormat& f1 = source1.geometry().format();
  const PixelFormat& f2 = source2.geometry().format();
  if (f1.bits == f2.bits && f1.masks == f2.masks) return Outcome{};
  for (unsigned k = 0; k < 2; ++k) {
    const PixelFormat& f = sources[k]->geometry().format();
    if (f.bits != BitCount::ThirtyTwo || f.bitFields) continue;
    if (const Err err = ReadFourthBytes(sources[k]->rows(), held[k]);
        err != Err::Ok) {
      return Fail(err, sources[k]->name());
    }
  }
  return Outcome{};
}

// Reads the palettes of source 1, then source 2 (none for 16, 24 and 32
// bits), into `pl`; a read that fails names its source with the reader's
// error.
Outcome ReadPalettes(const Source& source1, const Source& source2,
                     weld::WeldPalettes& pl) {
  pl.source[0].entries = source1.geometry().colors();
  pl.source[1].entries = source2.geometry().colors();
  if (const Err err = source1.ReadPalette(pl.source[0].colors.data());
      err != Err::Ok) {
    return Fail(err, source1.name());
  }
  if (const Err err = source2.ReadPalette(pl.source[1].colors.data());
      err != Err::Ok) {
    return Fail(err, source2.name());
  }
  return Outcome{};
}

// The destination of `width` x `height` pixels in `format` with the merged
// palette, written row by row into a file that appears only when it is
// complete and both sources are unchanged: memory, creation, headers,
// rows, completion, each failure in turn.
Outcome WriteDestination(const WeldArgs& a, Source& source1, Source& source2,
                         const weld::WeldPalettes& pl, uint32_t width,
                         uint32_t height, const PixelFormat& format,
                         const std::array<bool, 2>& fourthBytes) {
  BITMAPFILEHEADER fileHeader;
  BITMAPINFOHEADER infoHeader;
  MakeFreshHeader(width, height, format, fileHeader, infoHeader);
  weld::RowBuilder rows(source1.geometry(), source2.geometry(), pl, a.attach,
                        width, format, fourthBytes);

  Source* const sources[2] = {&source1, &source2};
  WriterStage stage(a.destinationName, sources, a.options);
  if (Outcome prepared =
          stage.Prepare(rows.stride(), a.output.runLengths ? width : 0);
      prepared.err != Err::Ok) {
    return prepared;
  }
  const DestinationHeaders headers{fileHeader, infoHeader, format,
                                   pl.merged.data(), ColorCount(format.bits)};
  return stage.Write(headers, [&](Destination& dst, std::size_t& failed) {
    RowReader* const readers[2] = {&source1.rows(), &source2.rows()};
    unsigned failedSource = 0;
    const Err err = weld::WeldRows(a.attach, readers, rows, dst, failedSource);
    failed = failedSource;
    return err;
  });
}

// The attach, as its steps: arguments, both sources through the source
// pipeline, the size rules, the wide words rule, the palette union, the
// fourth bytes, the destination's format and whether it fits, then the
// rows.
Outcome WeldBody(Frame&, const std::vector<std::string>& args, WeldArgs& a) {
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

  if (Outcome o = CheckWideSources(source1, source2); o.err != Err::Ok) {
    return o;
  }

  weld::WeldPalettes pl;
  if (Outcome o = ReadPalettes(source1, source2, pl); o.err != Err::Ok) {
    return o;
  }
  // Fourth bytes of 32-bit sources without bit fields that hold something
  // are kept; with --opaque they are an alpha read as 255, which holds
  // nothing.
  std::array<bool, 2> fourthBytes{};
  if (!a.output.opaque) {
    if (Outcome o = FindFourthBytes(source1, source2, fourthBytes);
        o.err != Err::Ok) {
      return o;
    }
  }
  // --bits raises a paletted or 24-bit destination's bit count; with
  // --opaque a destination that would hold alpha holds colors alone.
  PixelFormat format = weld::DestinationFormat(
      source1.geometry(), source2.geometry(),
      RaisedBits(weld::MergePalettes(pl), a.output.leastBits), fourthBytes);
  if (a.output.opaque && format.masks.alpha != 0) {
    format = PlainFormat(BitCount::TwentyFour);
  }

  if (!weld::DestinationFits(size.width, size.height, format)) {
    return Outcome{
        Err::Unsupported, a.destinationName, {}, "destination too large"};
  }
  return WriteDestination(
      a, source1, source2, pl, static_cast<uint32_t>(size.width),
      static_cast<uint32_t>(size.height), format, fourthBytes);
}

}  // namespace

int RunPixweld(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Weld, argc, argv, con, WeldBody);
}

}  // namespace pix
