// SPDX-License-Identifier: MIT
// The acceptance rules of the writing tools' sources: header forms, bit
// counts, masks, compression, sizes and truncation.
#include "source.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

namespace pix {

namespace {

// Offsets of the mask words: right after a 40-byte info header, which is
// also where the mask fields of the longer headers lie.
constexpr uint64_t kMasksAt = kHeadersBytes;

// True when every mask is one run of consecutive bits inside a pixel of
// `bits` (or zero), and no two masks share a bit. A run wider than 8 bits
// makes the pixels wide words (LayoutOf).
bool UsableMasks(const ChannelMasks& m, BitCount bits) {
  // In 64 bits, so that a 32-bit pixel's ones do not overflow.
  const auto inside = static_cast<uint32_t>((uint64_t{1} << BitsOf(bits)) - 1);
  uint32_t taken = 0;
  for (const uint32_t mask : {m.red, m.green, m.blue, m.alpha}) {
    if (mask == 0) continue;
    // Shifted down to bit 0, one run of ones is one less than a power of
    // two: adding 1 then clears every bit it had.
    const uint32_t run = mask >> std::countr_zero(mask);
    if ((run & (run + 1)) != 0 || (mask & ~inside) != 0 ||
        (mask & taken) != 0) {
      return false;
    }
    taken |= mask;
  }
  return true;
}

// The picture's size as the acceptance rules take it.
struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool topDown = false;  // a negative height
};

}  // namespace

// The steps of OpenSources, with access to the sources they check.
struct SourcePipeline {
  // Every refusal of a source: `err`, the name it shows and the reason.
  static Outcome Refuse(Err err, std::string_view name = {},
                        const Reason& reason = {}) {
    return Outcome{err, name, {}, reason};
  }

  // The info header's size: a core header, a short one or one of 40 bytes
  // and more (else Err::Unsupported), all inside the file (else
  // Err::TooShort: the file was cut inside it). Sets the writer's view of
  // the header and where the palette lies.
  static Outcome CheckInfoHeader(Source& s) {
    InfoHeaderBytes b{};
    if (s.file_.ReadAt(kFileHeaderBytes, b.data(), b.size()) != Err::Ok) {
      b.fill(0);
    }
    const uint32_t size = Load32(b.data());
    if (size < kShortHeaderBytes && size != kCoreHeaderBytes) {
      return Refuse(Err::Unsupported, s.name(),
                    {"info header of ", size, " bytes"});
    }
    if (kFileHeaderBytes + uint64_t{size} > s.file_.size()) {
      return Refuse(Err::TooShort, s.name());
    }
    s.header_ = DecodeSizedInfoHeader(b);
    s.paletteOffset_ = kFileHeaderBytes + uint64_t{size};
    s.paletteEntryBytes_ = size == kCoreHeaderBytes ? kTripleBytes : kQuadBytes;
    return Outcome{};
  }

  // The compression field: none, run lengths of 8-bit pixels (1) or 4-bit
  // ones (2), or bit fields of 16- or 32-bit pixels, which are a layout.
  // The bit count is the header's field, not checked yet.
  static Outcome CheckCompression(Source& s) {
    const BITMAPINFOHEADER& ih = s.header_;
    const uint16_t bits = ih.biBitCount;
    switch (ih.biCompression) {
      case kCompressionNone:
        s.encoding_ = RowEncoding::None;
        return Outcome{};
      case kCompressionRle8:
        if (bits != 8) break;
        s.encoding_ = RowEncoding::RunLength8;
        return Outcome{};
      case kCompressionRle4:
        if (bits != 4) break;
        s.encoding_ = RowEncoding::RunLength4;
        return Outcome{};
      case kCompressionBitFields:
        // In an OS/2 header the value 3 is its Huffman compression.
        if (ih.biSize < kInfoHeaderBytes) break;
        [[fallthrough]];
      case kCompressionAlphaBitFields:
        if (bits != 16 && bits != 32) break;
        s.encoding_ = RowEncoding::None;
        return Outcome{};
      default:
        break;
    }
    return Refuse(Err::Compressed, s.name());
  }

  // The bit count and, for bit fields, the masks: sets `format`.
  static Outcome AcceptFormat(const Source& s, PixelFormat& format) {
    const BITMAPINFOHEADER& ih = s.header_;
    const std::optional<BitCount> bits = CheckedBitCount(ih.biBitCount);
    // OS/2 headers know no 16-, 32- and 64-bit pixels.
    if (!bits || (ih.biSize < kInfoHeaderBytes &&
                  (LayoutOf(*bits) == PixelLayout::MaskedWords ||
                   LayoutOf(*bits) == PixelLayout::WideWords))) {
      return Refuse(Err::Unsupported, s.name(),
                    {"", ih.biBitCount, " bits per pixel"});
    }
    format = PlainFormat(*bits);
    if (!ReadsBitFields(ih)) return Outcome{};
    format.bitFields = true;
    format.masks = ReadBitFieldMasks(s.file_, ih);
    if (!UsableMasks(format.masks, *bits)) {
      return Refuse(Err::Unsupported, s.name(), "bit fields");
    }
    return Outcome{};
  }

  // The width, the height and the sizes of the source and of every
  // destination made from it: sets `size`.
  static Outcome AcceptSize(const Source& s, SourceUse use,
                            const PixelFormat& format, PictureSize& size) {
    const BITMAPINFOHEADER& ih = s.header_;
    const bool cropping = use == SourceUse::Crop;
    // Pixels of whole bytes (16, 24 and 32 bits) make a row of 0 bytes from
    // a width of 0; a paletted row has no size then.
    if (ih.biWidth < 0 ||
        (ih.biWidth == 0 &&
         (LayoutOf(format.bits) == PixelLayout::Indexed || cropping))) {
      return Refuse(Err::Unsupported, s.name(), {"width ", ih.biWidth});
    }
    // A negative height stores the rows top row first, which run-length
    // data cannot do; its magnitude has no 32-bit form for the most
    // negative value.
    if (ih.biHeight == INT32_MIN || (ih.biHeight == 0 && cropping) ||
        (ih.biHeight < 0 && s.encoding_ != RowEncoding::None)) {
      return Refuse(Err::Unsupported, s.name(), {"height ", ih.biHeight});
    }
    size.width = static_cast<uint32_t>(ih.biWidth);
    size.topDown = ih.biHeight < 0;
    size.height =
        static_cast<uint32_t>(size.topDown ? -ih.biHeight : ih.biHeight);
    // Both the source and every destination made from it must fit the
    // format's 32-bit sizes, wherever their rows begin.
    uint8_t tail[kV4HeaderBytes];
    const uint64_t rowsAt =
        std::max<uint64_t>(s.fileHeader().bfOffBits,
                           kHeadersBytes + EncodeHeaderTail(format, tail) +
                               4ull * ColorCount(format.bits));
    if (!CheckedFileBytes(rowsAt, size.width, size.height, format.bits)) {
      return Refuse(Err::Unsupported, s.name(), "too large");
    }
    return Outcome{};
  }

  // The truncation check: the file holds every row of `g` but the last
  // stored row's pad. Run-length data is decoded to its end for it, and
  // `marks` get where rows along the picture begin.
  static Outcome CheckTruncation(const Source& s, const SourceGeometry& g,
                                 ResumeMarks& marks) {
    if (g.encoding() != RowEncoding::None) {
      // Through a buffer of its own: nothing is kept but the verdict and
      // the marks. (Mapping the data costs more than reading it: each byte
      // is decoded once, quickly.)
      uint8_t chunk[64 * 1024];
      RleDecoder check;
      check.Start(s.file_, g.rowsOffset(), g.width(), g.height(), g.bits(),
                  chunk, sizeof chunk);
      const uint64_t every = g.height() / (marks.at.size() + 1) + 1;
      if (check.Verify(Err::TooShort, marks.at.data(), marks.at.size(), every,
                       &marks.count) != Err::Ok) {
        return Refuse(Err::TooShort, s.name());
      }
      return Outcome{};
    }
    // The last stored row's pad bytes may be missing; every other byte
    // must be there.
    if (g.height() > 0 &&
        s.file_.size() < g.rowsOffset() +
                             uint64_t{g.height() - 1} * g.stride() +
                             g.lineBytes()) {
      return Refuse(Err::TooShort, s.name());
    }
    return Outcome{};
  }

  // The acceptance rules of a writing tool in their order, then the
  // truncation check; a source that passes gets its geometry and its row
  // reader (whose buffers ReserveReader has).
  static Outcome Accept(Source& s, SourceUse use) {
    PixelFormat format;
    if (Outcome o = AcceptFormat(s, format); o.err != Err::Ok) return o;
    PictureSize size;
    if (Outcome o = AcceptSize(s, use, format, size); o.err != Err::Ok) {
      return o;
    }
    const SourceGeometry g(size.width, size.height, format, size.topDown,
                           s.encoding_, s.fileHeader().bfOffBits);
    ResumeMarks marks;
    if (Outcome o = CheckTruncation(s, g, marks); o.err != Err::Ok) return o;
    s.reader_.emplace(s.file_, g, marks);
    return Outcome{};
  }

  static Outcome Run(std::span<const SourceSlot> slots, SourceUse use,
                     std::size_t readChunk);
};

Outcome SourcePipeline::Run(std::span<const SourceSlot> slots, SourceUse use,
                            std::size_t readChunk) {
  for (const SourceSlot& slot : slots) {
    BitmapFile& file = slot.source.file_;
    const Err err = slot.opened != nullptr ? file.OpenAgain(*slot.opened)
                                           : file.Open(*slot.path);
    if (err != Err::Ok) return OpenFailure(err, slot.name);
  }
  for (const SourceSlot& slot : slots) slot.source.file_.ReadHeaders();
  for (const SourceSlot& slot : slots) {
    if (!slot.source.file_.IsBmp()) return Refuse(Err::NotBmp, slot.name);
  }
  using Step = Outcome (*)(Source&);
  for (const Step step : {&CheckInfoHeader, &CheckCompression}) {
    for (const SourceSlot& slot : slots) {
      if (Outcome o = step(slot.source); o.err != Err::Ok) return o;
    }
  }
  for (const SourceSlot& slot : slots) {
    if (Outcome o = Accept(slot.source, use); o.err != Err::Ok) return o;
  }
  // Had only once every file is known to hold its rows.
  for (const SourceSlot& slot : slots) {
    if (slot.source.reader_->Reserve(readChunk) != Err::Ok) {
      return Refuse(Err::NoMemory);
    }
  }
  return Outcome{};
}

Outcome OpenSources(std::initializer_list<SourceSlot> slots, SourceUse use) {
  return SourcePipeline::Run(std::span(slots.begin(), slots.size()), use,
                             RowReader::kReadChunk);
}

Outcome OpenSources(std::span<const SourceSlot> slots, SourceUse use,
                    std::size_t readChunk) {
  return SourcePipeline::Run(slots, use, readChunk);
}

bool ReadsBitFields(const BITMAPINFOHEADER& held) {
  return held.biCompression == kCompressionAlphaBitFields ||
         (held.biCompression == kCompressionBitFields &&
          held.biSize >= kInfoHeaderBytes);
}

ChannelMasks ReadBitFieldMasks(const BitmapFile& file,
                               const BITMAPINFOHEADER& held) {
  uint8_t words[16] = {};
  if (file.ReadAt(kMasksAt, words, sizeof words) != Err::Ok) {
    std::memset(words, 0, sizeof words);
  }
  ChannelMasks masks{Load32(words), Load32(words + 4), Load32(words + 8), 0};
  // An alpha mask is read where the header holds one or the compression
  // says so.
  if (held.biSize >= kAlphaMaskHeaderBytes ||
      held.biCompression == kCompressionAlphaBitFields) {
    masks.alpha = Load32(words + 12);
  }
  return masks;
}

Err Source::ReadPalette(uint32_t* palette) const {
  return file_.ReadPaletteAt(paletteOffset_, paletteEntryBytes_, palette,
                             geometry().colors());
}

}  // namespace pix
