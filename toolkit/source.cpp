// SPDX-License-Identifier: MIT
#include "source.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace pix {

namespace {
// Large enough that a row copy costs about what a file copy costs, small
// enough to keep a run's memory to a few MB.
constexpr std::size_t kReadChunk = 256 * 1024;
// Bytes of a row left out of a part above which reading the part alone, a
// call per row, costs less than reading the whole row with the others.
constexpr std::size_t kSkipBytes = 8 * 1024;
// Parts of rows come from mapped windows where a window holds many rows:
// a window costs a mapping and a fault per page touched, a read per part
// costs a call, which is the cheaper where few rows share a window.
constexpr std::size_t kMappedStride = 16 * 1024;
// Offsets of the mask words: right after a 40-byte info header, which is
// also where the mask fields of the longer headers lie.
constexpr uint64_t kMasksAt = kHeadersBytes;

bool BitFields(uint32_t compression) {
  return compression == kCompressionBitFields ||
         compression == kCompressionAlphaBitFields;
}

// True when every mask is one run of at most 8 consecutive bits inside a
// pixel of `bits` (or zero), and no two masks share a bit.
bool UsableMasks(const ChannelMasks& m, BitCount bits) {
  // In 64 bits, so that a 32-bit pixel's ones do not overflow.
  const auto inside = static_cast<uint32_t>((uint64_t{1} << BitsOf(bits)) - 1);
  uint32_t taken = 0;
  for (const uint32_t mask : {m.red, m.green, m.blue, m.alpha}) {
    if (mask == 0) continue;
    // Shifted down to bit 0, one run of ones is one less than a power of
    // two: adding 1 then clears every bit it had.
    const uint32_t run = mask >> std::countr_zero(mask);
    if ((run & (run + 1)) != 0 || std::popcount(mask) > 8 ||
        (mask & ~inside) != 0 || (mask & taken) != 0) {
      return false;
    }
    taken |= mask;
  }
  return true;
}

}  // namespace

// The info header as the writing tools read it, from the 40 bytes after the
// file header and the size those bytes begin with.
BITMAPINFOHEADER WriterHeader(const InfoHeaderBytes& b) {
  BITMAPINFOHEADER ih = DecodeInfoHeader(b);
  if (ih.biSize == kCoreHeaderBytes) {
    BITMAPINFOHEADER core;
    core.biSize = kCoreHeaderBytes;
    core.biWidth = Load16(&b[4]);
    core.biHeight = Load16(&b[6]);
    core.biPlanes = Load16(&b[8]);
    core.biBitCount = Load16(&b[10]);
    return core;
  }
  if (ih.biSize >= kInfoHeaderBytes) return ih;
  // A short header: a field that the header's end cuts, and every field
  // after it, counts as 0.
  const uint32_t held = ih.biSize;
  auto keep = [held](auto& field, uint32_t offset) {
    if (offset + sizeof field > held) field = 0;
  };
  keep(ih.biWidth, 4);
  keep(ih.biHeight, 8);
  keep(ih.biPlanes, 12);
  keep(ih.biBitCount, 14);
  keep(ih.biCompression, 16);
  keep(ih.biSizeImage, 20);
  keep(ih.biXPelsPerMeter, 24);
  keep(ih.biYPelsPerMeter, 28);
  keep(ih.biClrUsed, 32);
  keep(ih.biClrImportant, 36);
  return ih;
}

// The stages of OpenSources, with access to the sources they check.
struct SourcePipeline {
  static Outcome Refuse(const Source& s, std::string reason) {
    return Outcome{Err::Unsupported, s.name(), {}, std::move(reason)};
  }

  // The info header's size: a core header, a short one or one of 40 bytes
  // and more, all inside the file. Sets the writer's view of the header
  // and where the palette lies.
  static Outcome CheckInfoHeader(Source& s) {
    InfoHeaderBytes b{};
    if (s.file_.ReadAt(kFileHeaderBytes, b.data(), b.size()) != Err::Ok) {
      b.fill(0);
    }
    const uint32_t size = Load32(b.data());
    if ((size < kShortHeaderBytes && size != kCoreHeaderBytes) ||
        kFileHeaderBytes + uint64_t{size} > s.file_.size()) {
      return Refuse(s, "info header of " + std::to_string(size) + " bytes");
    }
    s.header_ = WriterHeader(b);
    s.paletteOffset_ = kFileHeaderBytes + uint64_t{size};
    s.paletteEntryBytes_ = size == kCoreHeaderBytes ? kTripleBytes : kQuadBytes;
    return Outcome{};
  }

  // The compression field: none, run lengths of 8-bit pixels (1) or 4-bit
  // ones (2), or bit fields of 16- or 32-bit pixels, which are a layout.
  static Outcome CheckCompression(Source& s) {
    const BITMAPINFOHEADER& ih = s.header_;
    const uint16_t bits = ih.biBitCount;
    switch (ih.biCompression) {
      case kCompressionNone:
        s.geometry_.encoding = RowEncoding::None;
        return Outcome{};
      case kCompressionRle8:
        if (bits != 8) break;
        s.geometry_.encoding = RowEncoding::RunLength8;
        return Outcome{};
      case kCompressionRle4:
        if (bits != 4) break;
        s.geometry_.encoding = RowEncoding::RunLength4;
        return Outcome{};
      case kCompressionBitFields:
        // In an OS/2 header the value 3 is its Huffman compression.
        if (ih.biSize < kInfoHeaderBytes) break;
        [[fallthrough]];
      case kCompressionAlphaBitFields:
        if (bits != 16 && bits != 32) break;
        s.geometry_.encoding = RowEncoding::None;
        return Outcome{};
      default:
        break;
    }
    return Fail(Err::Compressed, s.name());
  }

  // The acceptance rules of a writing tool in their order, then the
  // truncation check; sets the geometry of a source that passes.
  static Outcome Accept(Source& s, SourceUse use) {
    const BITMAPFILEHEADER& fh = s.fileHeader();
    const BITMAPINFOHEADER& ih = s.header_;
    const bool cropping = use == SourceUse::Crop;
    const bool os2 = ih.biSize < kInfoHeaderBytes;
    const RowEncoding encoding = s.geometry_.encoding;
    const std::optional<BitCount> checked = CheckedBitCount(ih.biBitCount);
    // OS/2 headers know no 16- and 32-bit pixels.
    if (!checked || (os2 && LayoutOf(*checked) == PixelLayout::MaskedWords)) {
      return Refuse(s, std::to_string(ih.biBitCount) + " bits per pixel");
    }
    const BitCount bits = *checked;
    PixelFormat format = PlainFormat(bits);
    if (BitFields(ih.biCompression)) {
      uint8_t words[16] = {};
      if (s.file().ReadAt(kMasksAt, words, sizeof words) != Err::Ok) {
        std::memset(words, 0, sizeof words);
      }
      format.bitFields = true;
      format.masks = {Load32(words), Load32(words + 4), Load32(words + 8), 0};
      // An alpha mask is read where the header holds one or the
      // compression says so.
      if (ih.biSize >= kAlphaMaskHeaderBytes ||
          ih.biCompression == kCompressionAlphaBitFields) {
        format.masks.alpha = Load32(words + 12);
      }
      if (!UsableMasks(format.masks, bits)) return Refuse(s, "bit fields");
    }
    // Pixels of whole bytes (16, 24 and 32 bits) make a row of 0 bytes from
    // a width of 0; a paletted row has no size then.
    if (ih.biWidth < 0 ||
        (ih.biWidth == 0 &&
         (LayoutOf(bits) == PixelLayout::Indexed || cropping))) {
      return Refuse(s, "width " + std::to_string(ih.biWidth));
    }
    // A negative height stores the rows top row first, which run-length
    // data cannot do; its magnitude has no 32-bit form for the most
    // negative value.
    if (ih.biHeight == INT32_MIN || (ih.biHeight == 0 && cropping) ||
        (ih.biHeight < 0 && encoding != RowEncoding::None)) {
      return Refuse(s, "height " + std::to_string(ih.biHeight));
    }
    const auto width = static_cast<uint32_t>(ih.biWidth);
    const bool topDown = ih.biHeight < 0;
    const auto height =
        static_cast<uint32_t>(topDown ? -ih.biHeight : ih.biHeight);
    // Both the source and every destination made from it must fit the
    // format's 32-bit sizes, wherever their rows begin.
    uint8_t tail[kV4HeaderBytes];
    const uint64_t rowsAt = std::max<uint64_t>(
        fh.bfOffBits, kHeadersBytes + EncodeHeaderTail(format, tail) +
                          4ull * ColorCount(bits));
    if (!CheckedFileBytes(rowsAt, width, height, bits)) {
      return Refuse(s, "too large");
    }
    SourceGeometry g;
    g.width = width;
    g.height = height;
    g.bits = bits;
    g.layout = LayoutOf(bits);
    g.format = format;
    g.topDown = topDown;
    g.encoding = encoding;
    g.colors = ColorCount(bits);
    g.lineBytes = LineBytes(width, bits);
    g.stride = g.lineBytes + LinePad(g.lineBytes);
    g.rowsOffset = fh.bfOffBits;
    if (encoding != RowEncoding::None) {
      // The truncation check of run-length data is its decoding to the
      // end, through a buffer of its own: nothing is kept but the verdict.
      // (Mapping the data costs more than reading it: each byte is decoded
      // once, quickly.)
      uint8_t chunk[64 * 1024];
      // It notes where rows along the picture begin, so that a reader
      // asked for a row high up decodes on from the nearest one below.
      RleDecoder check;
      check.Start(s.file_, g.rowsOffset, width, height, bits, chunk,
                  sizeof chunk);
      const uint64_t every = height / (s.marks_.size() + 1) + 1;
      if (check.Verify(Err::TooShort, s.marks_.data(), s.marks_.size(), every,
                       &s.markCount_) != Err::Ok) {
        return Fail(Err::TooShort, s.name());
      }
    } else if (height > 0 &&
               s.file().size() < g.rowsOffset +
                                     uint64_t{height - 1} * g.stride +
                                     g.lineBytes) {
      // The last stored row's pad bytes may be missing; every other byte
      // must be there.
      return Fail(Err::TooShort, s.name());
    }
    s.geometry_ = g;
    return Outcome{};
  }

  // The row reader's buffer: a read chunk, or one row where rows are
  // longer; and the decoded row of run-length data. Had only once the file
  // is known to hold the rows. The reader's view of the file (which
  // allocates nothing) starts here too.
  static Err ReserveReader(Source& s) {
    s.view_.Attach(s.file_.descriptor(), s.file_.size());
    if (const Err err =
            s.buffer_.Reserve(std::max<std::size_t>(kReadChunk, s.stride()));
        err != Err::Ok) {
      return err;
    }
    if (s.geometry_.encoding == RowEncoding::None) return Err::Ok;
    if (const Err err = s.decoded_.Reserve(s.stride()); err != Err::Ok) {
      return err;
    }
    std::memset(s.decoded_.data(), 0, s.stride());
    return Err::Ok;
  }

  static Outcome Run(std::initializer_list<SourceSlot> slots, SourceUse use);
};

Outcome SourcePipeline::Run(std::initializer_list<SourceSlot> slots,
                            SourceUse use) {
  for (const SourceSlot& slot : slots) {
    if (slot.source.file_.Open(slot.name) != Err::Ok) {
      return Fail(Err::CantOpen, slot.name);
    }
  }
  for (const SourceSlot& slot : slots) slot.source.file_.ReadHeaders();
  for (const SourceSlot& slot : slots) {
    if (!slot.source.file_.IsBmp()) return Fail(Err::NotBmp, slot.name);
  }
  using Stage = Outcome (*)(Source&);
  for (const Stage stage : {&CheckInfoHeader, &CheckCompression}) {
    for (const SourceSlot& slot : slots) {
      if (Outcome o = stage(slot.source); o.err != Err::Ok) return o;
    }
  }
  for (const SourceSlot& slot : slots) {
    if (Outcome o = Accept(slot.source, use); o.err != Err::Ok) return o;
  }
  for (const SourceSlot& slot : slots) {
    if (ReserveReader(slot.source) != Err::Ok) return Fail(Err::NoMemory);
  }
  return Outcome{};
}

Outcome OpenSources(std::initializer_list<SourceSlot> slots, SourceUse use) {
  return SourcePipeline::Run(slots, use);
}

Err Source::ReadPalette(uint32_t* palette) const {
  constexpr uint32_t kBlock = 64;
  uint8_t bytes[kBlock * kQuadBytes];
  const uint32_t count = geometry_.colors;
  const uint32_t entry = paletteEntryBytes_;
  for (uint32_t first = 0; first < count; first += kBlock) {
    const uint32_t n = std::min(kBlock, count - first);
    if (const Err err = file_.ReadAt(paletteOffset_ + uint64_t{first} * entry,
                                     bytes, std::size_t{n} * entry);
        err != Err::Ok) {
      return err;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = bytes + std::size_t{i} * entry;
      palette[first + i] =
          entry == kQuadBytes
              ? Load32(p)
              : uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    }
  }
  return Err::Ok;
}

void Source::SeekRow(uint64_t row, uint64_t rows) {
  if (geometry_.encoding != RowEncoding::None) {
    // Encoded rows come one after the other from the bottom: a row below
    // the decoder's starts the data again, from the nearest place at or
    // below it that the check noted; so does a row for which such a place
    // lies beyond where the decoder is.
    const RleDecoder::Resume* nearest = nullptr;
    for (std::size_t i = 0; i < markCount_ && marks_[i].rows <= row; ++i) {
      nearest = &marks_[i];
    }
    const bool behind = !rleStarted_ || row < rle_.rowsDone();
    if (behind || (nearest != nullptr && nearest->rows > rle_.rowsDone())) {
      rle_.Start(file_, geometry_.rowsOffset, geometry_.width, geometry_.height,
                 geometry_.bits, buffer_.data(), buffer_.size());
      if (nearest != nullptr) rle_.ResumeAt(*nearest);
      rleStarted_ = true;
    }
    rleNext_ = row;
    return;
  }
  const uint64_t stride = geometry_.stride;
  const uint64_t height = geometry_.height;
  const uint64_t first = geometry_.rowsOffset;
  if (!geometry_.topDown) {
    pos_ = first + row * stride;
    low_ = pos_;
    // Rows all the way to the largest offset mean no limit at all.
    end_ = stride == 0 || rows > (UINT64_MAX - pos_) / stride
               ? UINT64_MAX
               : pos_ + rows * stride;
    return;
  }
  // Row r from the bottom is stored row height - 1 - r; the rows above it
  // lie before it in the file, down to the stored row 0.
  const uint64_t stored = row < height ? height - 1 - row : 0;
  pos_ = first + stored * stride;
  low_ = first + (rows > stored ? 0 : stored - rows + 1) * stride;
  end_ = pos_ + stride;
}

void Source::Step() {
  if (geometry_.topDown) {
    pos_ -= geometry_.stride;
  } else {
    pos_ += geometry_.stride;
  }
}

void Source::SkipRows(uint64_t rows) {
  if (geometry_.topDown) {
    pos_ -= rows * geometry_.stride;
  } else {
    pos_ += rows * geometry_.stride;
  }
}

Err Source::Fill(std::size_t n) {
  if (pos_ >= bufferPos_ && pos_ + n <= bufferPos_ + bufferLen_) {
    return Err::Ok;
  }
  const std::size_t room = buffer_.size();
  if (geometry_.topDown) {
    // Rows go backwards through the file: the buffer ends with this row
    // and holds as many of the announced rows before it as fit.
    const uint64_t stop = pos_ + n;
    const uint64_t start = std::min<uint64_t>(
        pos_, std::max<uint64_t>(low_, stop > room ? stop - room : 0));
    bufferPos_ = start;
    bufferLen_ = static_cast<std::size_t>(stop - start);
  } else {
    // Never ask for bytes past the end of the file (ReadAt would only fill
    // zeros) or past the announced rows, but always for the whole n.
    const uint64_t stop = std::min(end_, file_.size());
    const uint64_t ahead = stop > pos_ ? stop - pos_ : 0;
    bufferPos_ = pos_;
    bufferLen_ = static_cast<std::size_t>(
        std::max<uint64_t>(n, std::min<uint64_t>(room, ahead)));
  }
  const Err err = file_.ReadAt(bufferPos_, buffer_.data(), bufferLen_);
  if (err != Err::Ok) bufferLen_ = 0;
  return err;
}

Err Source::DecodeRow() {
  // The data was decoded to its end when the source was checked: ending
  // early now means that the file changed.
  while (rle_.rowsDone() < rleNext_) {
    if (const Err err = rle_.NextRow(nullptr, Err::SourceChanged);
        err != Err::Ok) {
      return err;
    }
  }
  ++rleNext_;
  return rle_.NextRow(decoded_.data(), Err::SourceChanged);
}

Err Source::NextRow(const uint8_t*& row) {
  static constexpr uint8_t kNoBytes = 0;
  const std::size_t n = geometry_.stride;
  row = &kNoBytes;
  if (n == 0) return Err::Ok;
  if (geometry_.encoding != RowEncoding::None) {
    row = decoded_.data();
    return DecodeRow();
  }  // a 24-bit row 0 pixels wide holds no bytes
  // Rows are used where they lie in the page cache, read only where they
  // cannot be mapped.
  if (MappedPart(0, static_cast<uint32_t>(n), row)) {
    // The next row is on its way while this one is used.
    view_.Prefetch(pos_, n);
    return view_.broken() ? Err::SourceChanged : Err::Ok;
  }
  if (const Err err = Fill(n); err != Err::Ok) return err;
  row = buffer_.data() + (pos_ - bufferPos_);
  Step();
  return Err::Ok;
}

bool Source::PartsAreMapped(uint32_t n) const {
  return n < geometry_.stride && geometry_.stride <= kMappedStride &&
         geometry_.encoding == RowEncoding::None;
}

bool Source::MappedPart(uint32_t from, uint32_t n, const uint8_t*& part) {
  if (!view_.Span(pos_ + from, n, part, geometry_.topDown,
                  n == geometry_.stride)) {
    return false;
  }
  Step();
  return true;
}

Err Source::NextRowPart(uint32_t from, uint32_t n, const uint8_t*& part) {
  const uint32_t stride = geometry_.stride;
  // A part of a row is taken where it lies in the page cache: neither the
  // bytes around it nor a read call per part are paid for.
  if (PartsAreMapped(n) && MappedPart(from, n, part)) {
    return view_.broken() ? Err::SourceChanged : Err::Ok;
  }
  if (stride - n < kSkipBytes || geometry_.encoding != RowEncoding::None) {
    const uint8_t* row = nullptr;
    const Err err = NextRow(row);
    part = row + from;
    return err;
  }
  // The buffer then holds just these bytes of the file.
  bufferPos_ = pos_ + from;
  bufferLen_ = n;
  Step();
  part = buffer_.data();
  const Err err = file_.ReadAt(bufferPos_, buffer_.data(), n);
  if (err != Err::Ok) bufferLen_ = 0;
  return err;
}

Err Source::ReadRowPart(uint32_t from, uint32_t n, uint8_t* dst) {
  const uint32_t stride = geometry_.stride;
  const uint8_t* mapped = nullptr;
  if (PartsAreMapped(n) && MappedPart(from, n, mapped)) {
    std::memcpy(dst, mapped, n);
    // A file that shrank under the copy has left zeros and a mark.
    return view_.broken() ? Err::SourceChanged : Err::Ok;
  }
  if (stride - n < kSkipBytes || geometry_.encoding != RowEncoding::None) {
    const uint8_t* part = nullptr;
    const Err err = NextRowPart(from, n, part);
    if (err == Err::Ok && n > 0) std::memcpy(dst, part, n);
    return err;
  }
  const uint64_t at = pos_ + from;
  Step();
  return file_.ReadAt(at, dst, n);
}

}  // namespace pix
