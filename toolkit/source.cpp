#include "source.hpp"

#include <algorithm>
#include <cstring>

namespace pix {

namespace {
// Large enough that a row copy costs about what a file copy costs, small
// enough to keep a run's memory to a few MB.
constexpr std::size_t kReadChunk = 256 * 1024;
// Bytes of a row left out of a part above which reading the part alone, a
// call per row, costs less than reading the whole row with the others.
constexpr std::size_t kSkipBytes = 8 * 1024;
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
    if (ih.biWidth < 0 || (ih.biWidth == 0 && (bits != 24 || cropping))) {
      return refuse("width " + std::to_string(ih.biWidth));
    }
    if (ih.biHeight < 0 || (ih.biHeight == 0 && cropping)) {
      return refuse("height " + std::to_string(ih.biHeight));
    }
    const auto width = static_cast<uint32_t>(ih.biWidth);
    const auto height = static_cast<uint32_t>(ih.biHeight);
    // Both the source and every destination made from it must fit the
    // format's 32-bit sizes, wherever their rows begin.
    const uint64_t rowsAt = std::max<uint64_t>(
        fh.bfOffBits, kHeadersBytes + 4ull * ColorCount(bits));
    if (!CheckedFileBytes(rowsAt, width, height, bits)) {
      return refuse("too large");
    }
    SourceGeometry g;
    g.width = width;
    g.height = height;
    g.bits = bits;
    g.layout = bits == 24 ? PixelLayout::BlueGreenRed : PixelLayout::Indexed;
    g.colors = ColorCount(bits);
    g.lineBytes = LineBytes(width, bits);
    g.stride = g.lineBytes + LinePad(g.lineBytes);
    g.rowsOffset = fh.bfOffBits;
    // The last row's pad bytes may be missing; every other byte must be
    // there.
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
    if (slot.source.infoHeader().biCompression != 0) {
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
  pos_ = geometry_.rowsOffset + row * stride;
  // Rows all the way to the largest offset mean no limit at all.
  end_ = stride == 0 || rows > (UINT64_MAX - pos_) / stride
             ? UINT64_MAX
             : pos_ + rows * stride;
}

Err Source::Fill(std::size_t n) {
  if (pos_ >= bufferPos_ && pos_ + n <= bufferPos_ + bufferLen_) {
    return Err::Ok;
  }
  // Never ask for bytes past the end of the file (ReadAt would only fill
  // zeros) or past the announced rows, but always for the whole n.
  const uint64_t stop = std::min(end_, file_.size());
  const uint64_t ahead = stop > pos_ ? stop - pos_ : 0;
  bufferPos_ = pos_;
  bufferLen_ = static_cast<std::size_t>(
      std::max<uint64_t>(n, std::min<uint64_t>(buffer_.size(), ahead)));
  const Err err = file_.ReadAt(pos_, buffer_.data(), bufferLen_);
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
  pos_ += n;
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
  pos_ += stride;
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
  pos_ += stride;
  return file_.ReadAt(at, dst, n);
}

}  // namespace pix
