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
// Offsets of the mask words: right after a 40-byte info header, which is
// also where the mask fields of the longer headers lie.
constexpr uint64_t kMasksAt = kHeadersBytes;
// An alpha mask is read where the header holds one (56 bytes or more) or
// the compression says so.
constexpr uint32_t kHeaderWithAlphaBytes = 56;

bool BitFields(uint32_t compression) {
  return compression == kCompressionBitFields ||
         compression == kCompressionAlphaBitFields;
}

// True when the compression field names a layout the tools read: none, or
// bit fields of 16- or 32-bit pixels.
bool Uncompressed(const BITMAPINFOHEADER& ih) {
  if (ih.biCompression == kCompressionNone) return true;
  return BitFields(ih.biCompression) &&
         (ih.biBitCount == 16 || ih.biBitCount == 32);
}

// True when every mask is one run of at most 8 consecutive bits inside a
// pixel of `bits` (or zero), and no two masks share a bit.
bool UsableMasks(const ChannelMasks& m, uint16_t bits) {
  const uint32_t inside = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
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

// The stages of OpenSources, with access to the sources they check.
struct SourcePipeline {
  // The acceptance rules of a writing tool in their order, then the
  // truncation check; sets the geometry of a source that passes.
  static Outcome Accept(Source& s, SourceUse use) {
    const BITMAPFILEHEADER& fh = s.fileHeader();
    const BITMAPINFOHEADER& ih = s.infoHeader();
    auto refuse = [&](std::string reason) {
      return Outcome{Err::Unsupported, s.name(), {}, std::move(reason)};
    };
    const bool cropping = use == SourceUse::Crop;
    if (ih.biSize < kInfoHeaderBytes ||
        kFileHeaderBytes + uint64_t{ih.biSize} > s.file().size()) {
      return refuse("info header of " + std::to_string(ih.biSize) + " bytes");
    }
    const uint16_t bits = ih.biBitCount;
    if (!SupportedBits(bits)) {
      return refuse(std::to_string(bits) + " bits per pixel");
    }
    PixelFormat format = PlainFormat(bits);
    if (BitFields(ih.biCompression)) {
      uint8_t words[16] = {};
      if (s.file().ReadAt(kMasksAt, words, sizeof words) != Err::Ok) {
        std::memset(words, 0, sizeof words);
      }
      format.bitFields = true;
      format.masks = {Load32(words), Load32(words + 4), Load32(words + 8), 0};
      if (ih.biSize >= kHeaderWithAlphaBytes ||
          ih.biCompression == kCompressionAlphaBitFields) {
        format.masks.alpha = Load32(words + 12);
      }
      if (!UsableMasks(format.masks, bits)) return refuse("bit fields");
    }
    // Pixels of whole bytes (16, 24 and 32 bits) make a row of 0 bytes from
    // a width of 0; a paletted row has no size then.
    if (ih.biWidth < 0 || (ih.biWidth == 0 && (bits < 16 || cropping))) {
      return refuse("width " + std::to_string(ih.biWidth));
    }
    // A negative height stores the rows top row first; its magnitude has
    // no 32-bit form for the most negative value.
    if (ih.biHeight == INT32_MIN || (ih.biHeight == 0 && cropping)) {
      return refuse("height " + std::to_string(ih.biHeight));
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
      return refuse("too large");
    }
    SourceGeometry g;
    g.width = width;
    g.height = height;
    g.bits = bits;
    g.layout = bits == 24   ? PixelLayout::BlueGreenRed
               : bits >= 16 ? PixelLayout::MaskedWords
                            : PixelLayout::Indexed;
    g.format = format;
    g.topDown = topDown;
    g.colors = ColorCount(bits);
    g.lineBytes = LineBytes(width, bits);
    g.stride = g.lineBytes + LinePad(g.lineBytes);
    g.rowsOffset = fh.bfOffBits;
    // The last stored row's pad bytes may be missing; every other byte
    // must be there.
    if (height > 0 && s.file().size() < g.rowsOffset +
                                            uint64_t{height - 1} * g.stride +
                                            g.lineBytes) {
      return Fail(Err::TooShort, s.name());
    }
    s.geometry_ = g;
    return Outcome{};
  }

  // The row reader's buffer: a read chunk, or one row where rows are
  // longer. Had only once the file is known to hold the rows.
  static Err ReserveReader(Source& s) {
    return s.buffer_.Reserve(std::max<std::size_t>(kReadChunk, s.stride()));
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
  for (const SourceSlot& slot : slots) {
    if (!Uncompressed(slot.source.infoHeader())) {
      return Fail(Err::Compressed, slot.name);
    }
  }
  for (const SourceSlot& slot : slots) {
    if (Outcome accepted = Accept(slot.source, use); accepted.err != Err::Ok) {
      return accepted;
    }
  }
  for (const SourceSlot& slot : slots) {
    if (ReserveReader(slot.source) != Err::Ok) return Fail(Err::NoMemory);
  }
  return Outcome{};
}

Outcome OpenSources(std::initializer_list<SourceSlot> slots, SourceUse use) {
  return SourcePipeline::Run(slots, use);
}

void Source::SeekRow(uint64_t row, uint64_t rows) {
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

Err Source::NextRow(const uint8_t*& row) {
  static constexpr uint8_t kNoBytes = 0;
  const std::size_t n = geometry_.stride;
  row = &kNoBytes;
  if (n == 0) return Err::Ok;  // a 24-bit row 0 pixels wide holds no bytes
  if (const Err err = Fill(n); err != Err::Ok) return err;
  row = buffer_.data() + (pos_ - bufferPos_);
  Step();
  return Err::Ok;
}

Err Source::NextRowPart(uint32_t from, uint32_t n, const uint8_t*& part) {
  const uint32_t stride = geometry_.stride;
  if (stride - n < kSkipBytes) {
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
  if (stride - n < kSkipBytes) {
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
