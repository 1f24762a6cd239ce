// SPDX-License-Identifier: MIT
#include "pixweld.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "bmp.hpp"
#include "destination_probe.hpp"
#include "fourth_bytes.hpp"
#include "palette.hpp"
#include "platform.hpp"
#include "source.hpp"
#include "weld_rows.hpp"
#include "writer_stage.hpp"

namespace pix {

namespace weld {

namespace {

// The number of a "--columns" value: decimal digits, at least one, read up
// to the largest 32-bit count; 0 when it is none.
uint32_t ColumnsOf(const Argument& arg) {
  if (!arg.hasValue || arg.value.empty()) return 0;
  uint64_t n = 0;
  for (const char c : arg.value) {
    if (c < '0' || c > '9') return 0;
    n = std::min<uint64_t>(n * 10 + static_cast<unsigned>(c - '0'), UINT32_MAX);
  }
  return static_cast<uint32_t>(n);
}

}  // namespace

Err ParseWeldArgs(const std::vector<std::string>& args, WeldArgs& a) {
  std::vector<std::string_view> names;
  // After "--columns", every argument is a name.
  bool namesOnly = false;
  ArgumentWalker walker(args);
  for (Argument arg; walker.Next(arg);) {
    if (Err err = Err::Ok;
        TakeOutputOption(arg, kRunLengthsOption | kBitsOption | kOpaqueOption,
                         a.output, err) ||
        TakeWriteOption(arg, a.options, err)) {
      if (err != Err::Ok) return err;
      continue;
    }
    const bool laidOut = a.attach != kNone || a.columns != 0;
    if (namesOnly || (laidOut && arg.kind == ArgumentKind::Name)) {
      // An empty argument fills no slot.
      if (!arg.text.empty()) names.push_back(arg.text);
      continue;
    }
    if (arg.kind == ArgumentKind::LongOption) {
      if (arg.name != "columns") return RefuseLongOption(arg);
      a.columns = a.attach == kNone ? ColumnsOf(arg) : 0;
      if (a.columns == 0) return Err::InvalidOption;
      namesOnly = true;
      continue;
    }
    if (arg.kind == ArgumentKind::EndOfOptions) {
      // The direction comes first, before any "--".
      if (a.attach == kNone) return Err::InvalidOption;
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
  // Up to two names are the sources'; of more, the last is the
  // destination's.
  std::size_t sources = names.size();
  if (sources > 2) a.destinationArgument = names[--sources];
  // The standard input can be read only once.
  std::size_t streams = 0;
  for (std::size_t i = 0; i < sources; ++i) {
    streams += names[i] == kStandardStream ? 1 : 0;
  }
  if (streams > 1) return Err::InvalidOption;
  a.sourceNames.reserve(sources);
  for (std::size_t i = 0; i < sources; ++i) {
    a.sourceNames.push_back(ApplySourceNameRule(names[i]));
  }
  return Err::Ok;
}

PixelFormat DestinationFormat(std::span<const PixelFormat> sources,
                              BitCount mergedBits,
                              std::span<const bool> fourthBytes) {
  bool anyWords = false, allWords = true, oneLayout = true, alpha = false;
  for (const PixelFormat& f : sources) {
    // Wide words reach here only where every source shares their format.
    if (LayoutOf(f) == PixelLayout::WideWords) return sources[0];
    const bool words = LayoutOf(f) == PixelLayout::MaskedWords;
    anyWords = anyWords || words;
    allWords = allWords && words;
    oneLayout =
        oneLayout && f.bits == sources[0].bits && f.masks == sources[0].masks;
    alpha = alpha || f.masks.alpha != 0;
  }
  if (!anyWords) return PlainFormat(mergedBits);
  if (allWords && oneLayout) return sources[0];
  if (alpha) {
    return PixelFormat{BitCount::ThirtyTwo,
                       true,
                       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
  }
  if (std::find(fourthBytes.begin(), fourthBytes.end(), true) !=
      fourthBytes.end()) {
    return PlainFormat(BitCount::ThirtyTwo);
  }
  return PlainFormat(BitCount::TwentyFour);
}

std::size_t UnjoinedWideSource(std::span<const PixelFormat> sources) {
  const bool oneFormat =
      std::all_of(sources.begin(), sources.end(),
                  [&](const PixelFormat& f) { return f == sources[0]; });
  if (oneFormat) return sources.size();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (LayoutOf(sources[i]) == PixelLayout::WideWords) return i;
  }
  return sources.size();
}

std::size_t ReadChunkFor(std::size_t sources) {
  constexpr std::size_t kAllChunks = 512 * 1024;
  constexpr std::size_t kSmallest = 8 * 1024;
  if (sources <= 2) return RowReader::kReadChunk;
  return std::clamp(kAllChunks / sources, kSmallest, RowReader::kReadChunk);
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

// Files a run holds open besides its sources: the standard streams, the
// destination and its temporary, and a few to spare.
constexpr uint64_t kOtherFiles = 16;

// The arguments: the direction and the names, in this order, then the
// destination's probe (a name that no directory entry has yet and that the
// file system can hold).
Outcome ReadArguments(const std::vector<std::string>& args, WeldArgs& a) {
  if (const Err err = weld::ParseWeldArgs(args, a); err != Err::Ok) {
    return Fail(err);
  }
  if (a.sourceNames.empty()) return Fail(Err::NoSource);
  if (a.sourceNames.size() < 2) return Fail(Err::NoSecondSource);
  if (a.destinationArgument.empty()) return Fail(Err::NoDestination);
  return ProbeDestination(a.destinationArgument, a.destinationName,
                          a.options.replace);
}

// The width rule of two sources stacked: equal widths, compared as
// unsigned numbers, the larger source named first.
Outcome SameWidth(const Source& first, const Source& other) {
  const uint32_t w1 = first.geometry().width(), w2 = other.geometry().width();
  if (w1 > w2) return Fail(Err::WidthFirstLarger, first.name(), other.name());
  if (w1 < w2) return Fail(Err::WidthSecondLarger, other.name(), first.name());
  return Outcome{};
}

// The height rule of two sources side by side, as SameWidth.
Outcome SameHeight(const Source& first, const Source& other) {
  const uint32_t h1 = first.geometry().height();
  const uint32_t h2 = other.geometry().height();
  if (h1 > h2) return Fail(Err::HeightFirstLarger, first.name(), other.name());
  if (h1 < h2) {
    return Fail(Err::HeightSecondLarger, other.name(), first.name());
  }
  return Outcome{};
}

// The size rules, every source against the first in order: stacked, the
// widths agree; side by side, the heights; in a grid, both, the width
// first. On agreement, `size` is the destination's.
Outcome ApplySizeRules(const WeldArgs& a, std::span<const Source> sources,
                       DestinationSize& size) {
  const Source& first = sources[0];
  const bool grid = a.columns != 0;
  for (const Source& s : sources.subspan(1)) {
    if (grid || weld::Stacked(a.attach)) {
      if (Outcome o = SameWidth(first, s); o.err != Err::Ok) return o;
    }
    if (grid || !weld::Stacked(a.attach)) {
      if (Outcome o = SameHeight(first, s); o.err != Err::Ok) return o;
    }
  }
  const uint64_t w = first.geometry().width(), h = first.geometry().height();
  if (grid) {
    const uint64_t columns = std::min<uint64_t>(a.columns, sources.size());
    size.width = w * columns;
    size.height = h * ((sources.size() + columns - 1) / columns);
  } else if (weld::Stacked(a.attach)) {
    size.width = w;
    for (const Source& s : sources) size.height += s.geometry().height();
  } else {
    size.height = h;
    for (const Source& s : sources) size.width += s.geometry().width();
  }
  return Outcome{};
}

// The wide words rule: a 64-bit source, or one with a channel wider than 8
// bits, is joined only where every source shares its layout, byte for
// byte; otherwise Err::Unsupported names the first such source in order.
// `formats` are those of `sources`.
Outcome CheckWideSources(std::span<const Source> sources,
                         std::span<const PixelFormat> formats) {
  const std::size_t wide = weld::UnjoinedWideSource(formats);
  if (wide == sources.size()) return Outcome{};
  const Source& s = sources[wide];
  return Outcome{Err::Unsupported,
                 s.name(),
                 {},
                 s.geometry().bits() == BitCount::SixtyFour
                     ? "64-bit pixels with another layout"
                     : "wide channels with another layout"};
}

// Which of the sources is a 32-bit one without bit fields whose fourth
// bytes hold something (ReadFourthBytes), into `held` (one entry a
// source): only asked where the sources are not all of one layout, as
// sources of one layout are copied as they are. The sources are read in
// order; a read that fails names its source with the reader's error.
Outcome FindFourthBytes(std::span<Source> sources, std::span<bool> held) {
  std::fill(held.begin(), held.end(), false);
  const PixelFormat& first = sources[0].geometry().format();
  const bool oneLayout =
      std::all_of(sources.begin(), sources.end(), [&](const Source& s) {
        const PixelFormat& f = s.geometry().format();
        return f.bits == first.bits && f.masks == first.masks;
      });
  if (oneLayout) return Outcome{};
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const PixelFormat& f = sources[k].geometry().format();
    if (f.bits != BitCount::ThirtyTwo || f.bitFields) continue;
    if (const Err err = ReadFourthBytes(sources[k].rows(), held[k]);
        err != Err::Ok) {
      return Fail(err, sources[k].name());
    }
  }
  return Outcome{};
}

// Reads the palettes of the sources in order (none for 16, 24 and 32
// bits) into `palettes`; a read that fails names its source with the
// reader's error.
Outcome ReadPalettes(std::span<const Source> sources,
                     std::span<weld::SourcePalette> palettes) {
  for (std::size_t i = 0; i < sources.size(); ++i) {
    palettes[i].entries = sources[i].geometry().colors();
    if (const Err err = sources[i].ReadPalette(palettes[i].colors.data());
        err != Err::Ok) {
      return Fail(err, sources[i].name());
    }
  }
  return Outcome{};
}

// The filler of a grid's short last row: black pixels of the
// destination's own format, a row of them at a time.
struct Filler {
  weld::SourcePalette palette;
  PixelFormat format;
  std::vector<uint8_t> row;

  // Black of `format` in a source as wide as `width`: paletted, of the
  // destination's bit count, every entry the merged palette's black
  // (`merged` holds it); 24 bits, zero bytes; pixel words, the black with
  // the alpha bits set (opaque), or the fourth byte of a plain 32-bit
  // pixel set as a converted color has it (kept fourth bytes too: 255,
  // opaque).
  void Make(const PixelFormat& destination, uint32_t width,
            const std::vector<uint32_t>& merged, uint32_t count) {
    format = destination;
    const uint32_t lineBytes = LineBytes(width, format.bits);
    row.assign(std::size_t{lineBytes} + LinePad(lineBytes) + 4, 0);
    if (LayoutOf(format.bits) == PixelLayout::Indexed) {
      // The union is sorted and holds each value once.
      const auto black = std::find(merged.begin(), merged.begin() + count, 0u);
      palette.entries = ColorCount(format.bits);
      palette.colors.fill(0);
      palette.mergedIndex.fill(static_cast<uint16_t>(black - merged.begin()));
      return;
    }
    if (LayoutOf(format.bits) != PixelLayout::MaskedWords) return;
    const ChannelMasks& m = format.masks;
    uint32_t word = m.alpha;
    if (word == 0 && format.bits == BitCount::ThirtyTwo &&
        ((m.red | m.green | m.blue) & 0xFF000000u) == 0) {
      word = 0xFF000000u;
    }
    const unsigned bytes = BitsOf(format.bits) / 8;
    for (uint32_t x = 0; x < width; ++x) {
      for (unsigned b = 0; b < bytes; ++b) {
        row[std::size_t{x} * bytes + b] = static_cast<uint8_t>(word >> 8 * b);
      }
    }
  }
};

// The bits of a destination row's last byte that a join of `sources` to
// the left of each other keeps, two at a time: each step places the
// picture so far, the first sources, to the right of the next one, and
// keeps of its pixel places past the width only those that the bytes of
// that picture reach, clearing the rest. Rows of 8 bits and more have no
// such places.
uint8_t KeptLeftward(std::span<const Source> sources, BitCount bits) {
  const uint64_t b = BitsOf(bits);
  uint64_t total = 0;
  for (const Source& s : sources) total += s.geometry().width();
  const uint64_t rowBits = (total * b + 7) / 8 * 8;
  if (b >= 8 || rowBits == 0) return 0xFF;
  uint8_t keep = 0xFF;
  uint64_t part = 0;  // pixels of the picture so far
  for (const Source& s : sources.first(sources.size() - 1)) {
    part += s.geometry().width();
    // The picture so far starts at this bit of the destination row and
    // reaches this far with its bytes.
    const uint64_t start = (total - part) * b;
    const uint64_t reach = start + (part * b + 7) / 8 * 8;
    for (uint64_t p = std::max(total * b, reach); p < rowBits; ++p) {
      // Pixels fill a byte from its most significant bit.
      keep &= static_cast<uint8_t>(~(0x80u >> (p % 8)));
    }
  }
  return keep;
}

// Where each source goes: the builder's inputs (a grid's filler last) and
// the order in which the rows are written.
struct Plan {
  std::vector<weld::WeldInput> inputs;
  std::vector<uint32_t> order;
  uint32_t columns = 0;
  uint32_t height = 0;
  bool stacked = false;
};

// The plan of `a` for checked `sources` with `palettes` and the kept
// `fourthBytes` (FindFourthBytes'): stacked, the bottom source first; side
// by side, one band from left to right; a grid, its bands from the bottom
// up, each from the left, the places past the last source taken by the
// filler, an input for each.
void MakePlan(const WeldArgs& a, std::span<const Source> sources,
              std::span<const weld::SourcePalette> palettes,
              std::span<const bool> fourthBytes, const Filler* filler,
              Plan& plan) {
  const auto k = static_cast<uint32_t>(sources.size());
  for (uint32_t i = 0; i < k; ++i) {
    const SourceGeometry& g = sources[i].geometry();
    plan.inputs.push_back(
        {g.width(), g.format(), &palettes[i], 0, fourthBytes[i]});
  }
  plan.height = sources[0].geometry().height();
  if (a.columns != 0) {
    const uint32_t columns = std::min(a.columns, k);
    const uint32_t bands = (k + columns - 1) / columns;
    const uint32_t w = sources[0].geometry().width();
    for (uint32_t band = bands; band-- > 0;) {
      for (uint32_t c = 0; c < columns; ++c) {
        const uint32_t i = band * columns + c;
        // Each place of the filler is an input of its own, at its pixel.
        if (i >= k && filler != nullptr) {
          plan.inputs.push_back({w, filler->format, &filler->palette, 0});
        }
        plan.order.push_back(i);
        plan.inputs[i].firstPixel = c * w;
      }
    }
    plan.columns = columns;
    return;
  }
  const bool forward = a.attach == weld::kUp || a.attach == weld::kRight;
  for (uint32_t i = 0; i < k; ++i)
    plan.order.push_back(forward ? i : k - 1 - i);
  plan.stacked = weld::Stacked(a.attach);
  plan.columns = k;
  if (plan.stacked) return;
  uint32_t x = 0;
  for (const uint32_t i : plan.order) {
    plan.inputs[i].firstPixel = x;
    x += plan.inputs[i].width;
  }
}

// The destination of `width` x `height` pixels in `format` with the merged
// palette `merged`, written row by row into a file that appears only when
// it is complete and every source is unchanged: memory, creation, headers,
// rows, completion, each failure in turn.
Outcome WriteDestination(const WeldArgs& a, std::span<Source> sources,
                         const Plan& plan, const Filler* filler,
                         const std::vector<uint32_t>& merged, uint32_t width,
                         uint32_t height, const PixelFormat& format) {
  BITMAPFILEHEADER fileHeader;
  BITMAPINFOHEADER infoHeader;
  MakeFreshHeader(width, height, format, fileHeader, infoHeader);
  weld::RowBuilder rows(plan.inputs, !plan.stacked, width, format);
  if (a.columns == 0 && a.attach == weld::kLeft) {
    rows.KeepInLastByte(KeptLeftward(sources, format.bits));
  }

  std::vector<Source*> named;
  std::vector<RowReader*> readers;
  named.reserve(sources.size());
  readers.reserve(sources.size());
  for (Source& s : sources) {
    named.push_back(&s);
    readers.push_back(&s.rows());
  }
  WriterStage stage(a.destinationName, named, a.options);
  if (Outcome prepared =
          stage.Prepare(rows.stride(), a.output.runLengths ? width : 0);
      prepared.err != Err::Ok) {
    return prepared;
  }
  const DestinationHeaders headers{fileHeader, infoHeader, format,
                                   merged.data(), ColorCount(format.bits)};
  const weld::WeldLayout layout{
      plan.stacked, plan.columns, plan.order, plan.height,
      filler != nullptr ? filler->row.data() : nullptr};
  return stage.Write(headers, [&](Destination& dst, std::size_t& failed) {
    return weld::WeldLaidRows(layout, readers, rows, dst, failed);
  });
}

// The attach, as its steps: arguments, every source through the source
// pipeline, the size rules, the wide words rule, the palette union, the
// fourth bytes, the destination's format and whether it fits, then the
// rows.
Outcome WeldBody(Frame&, const std::vector<std::string>& args, WeldArgs& a) {
  if (Outcome o = ReadArguments(args, a); o.err != Err::Ok) return o;

  const std::size_t k = a.sourceNames.size();
  platform::RaiseOpenFileLimit(k + kOtherFiles);
  const auto sources = std::make_unique<Source[]>(k);
  const std::span<Source> all(sources.get(), k);
  {
    std::vector<SourceSlot> slots;
    slots.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
      slots.emplace_back(sources[i], a.sourceNames[i]);
    }
    if (Outcome o =
            OpenSources(slots, SourceUse::Convert, weld::ReadChunkFor(k));
        o.err != Err::Ok) {
      return o;
    }
  }

  // All that the steps up to the destination's size check need is had
  // before them, so that a refusal there allocates nothing. A grid's short
  // last row is filled with black, a color of the union.
  const bool filled = a.columns != 0 && a.columns < k && k % a.columns != 0;
  std::vector<weld::SourcePalette> palettes(k + (filled ? 1 : 0));
  std::vector<uint32_t> merged;
  merged.reserve(weld::kSourceEntries * palettes.size());
  std::vector<PixelFormat> formats;
  formats.reserve(k);
  const auto held = std::make_unique<bool[]>(k);
  const std::span<bool> fourthBytes(held.get(), k);

  DestinationSize size;
  if (Outcome o = ApplySizeRules(a, all, size); o.err != Err::Ok) return o;

  for (const Source& s : all) formats.push_back(s.geometry().format());
  if (Outcome o = CheckWideSources(all, formats); o.err != Err::Ok) return o;

  if (Outcome o = ReadPalettes(all, palettes); o.err != Err::Ok) return o;
  if (filled) palettes.back().entries = 1;
  uint32_t count = 0;
  const BitCount mergedBits = weld::MergeManyPalettes(palettes, merged, count);
  // Fourth bytes of 32-bit sources without bit fields that hold something
  // are kept; with --opaque they are an alpha read as 255, which holds
  // nothing.
  if (!a.output.opaque) {
    if (Outcome o = FindFourthBytes(all, fourthBytes); o.err != Err::Ok) {
      return o;
    }
  }
  // --bits raises a paletted or 24-bit destination's bit count; with
  // --opaque a destination that would hold alpha holds colors alone.
  PixelFormat format = weld::DestinationFormat(
      formats, RaisedBits(mergedBits, a.output.leastBits), fourthBytes);
  if (a.output.opaque && format.masks.alpha != 0) {
    format = PlainFormat(BitCount::TwentyFour);
  }

  if (!weld::DestinationFits(size.width, size.height, format)) {
    return Outcome{
        Err::Unsupported, a.destinationName, {}, "destination too large"};
  }
  Filler filler;
  if (filled) {
    filler.Make(format, all[0].geometry().width(), merged, count);
  }
  Plan plan;
  MakePlan(a, all, palettes, fourthBytes, filled ? &filler : nullptr, plan);
  return WriteDestination(a, all, plan, filled ? &filler : nullptr, merged,
                          static_cast<uint32_t>(size.width),
                          static_cast<uint32_t>(size.height), format);
}

}  // namespace

int RunPixweld(int argc, const char* const* argv, Console con) {
  return RunFrame(Tool::Weld, argc, argv, con, WeldBody);
}

}  // namespace pix
