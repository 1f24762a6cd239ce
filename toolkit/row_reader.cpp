// SPDX-License-Identifier: MIT
#include "row_reader.hpp"

#include <algorithm>
#include <cstring>

#include "built_ways.hpp"

namespace pix {

namespace {
// Bytes of a row left out of a part above which reading the part alone, a
// call per row, costs less than reading the whole row with the others (in
// paired crops on an AMD EPYC: 4000 of 8000-byte rows alone 0.9 times the
// time of whole rows, 2000 of 4000-byte rows the same either way).
constexpr std::size_t kSkipBytes = 2 * 1024;
// Parts of rows come from mapped windows where a window holds many rows:
// a window costs a mapping and a fault per page touched, a read per part
// costs a call, which is the cheaper where few rows share a window.
constexpr std::size_t kMappedStride = 16 * 1024;
// Parts of many rows come in one read, which copies the bytes between them
// too, where those are at most the part's own bytes or this many: a call
// per row costs about what copying that many bytes costs (on an AMD EPYC,
// Linux 7.3: a third of a microsecond, 8 KB at 22 GB/s), and a read of
// the part alone copies a part that starts inside a page slower. Where
// fewer than kSkipBytes lie between the parts, whole rows are read through
// the buffer instead: the kernel's cost for each piece of such a read is
// more than the copy of a short part out of the buffer.
constexpr std::size_t kGatherSkipBytes = 8 * 1024;
}  // namespace

RowReader::RowReader(const BitmapFile& file, const SourceGeometry& geometry,
                     const ResumeMarks& marks)
    : file_(file),
      geometry_(geometry),
      stride_(geometry.stride()),
      marks_(marks) {}

Err RowReader::Reserve(std::size_t chunk) {
  if constexpr (built_ways::kRowsMapped) {
    view_.Attach(file_.descriptor(), file_.size());
  }
  if (const Err err = buffer_.Reserve(std::max<std::size_t>(chunk, stride_));
      err != Err::Ok) {
    return err;
  }
  if (geometry_.encoding() == RowEncoding::None) return Err::Ok;
  if (const Err err = decoded_.Reserve(stride_); err != Err::Ok) return err;
  std::memset(decoded_.data(), 0, stride_);
  return Err::Ok;
}

void RowReader::SeekEncodedRow(uint64_t row) {
  // Encoded rows come one after the other from the bottom: a row below
  // the decoder's starts the data again, from the nearest place at or
  // below it that the check noted; so does a row for which such a place
  // lies beyond where the decoder is.
  const RleDecoder::Resume* nearest = nullptr;
  for (std::size_t i = 0; i < marks_.count && marks_.at[i].rows <= row; ++i) {
    nearest = &marks_.at[i];
  }
  const bool behind = !rleStarted_ || row < rle_.rowsDone();
  if (behind || (nearest != nullptr && nearest->rows > rle_.rowsDone())) {
    rle_.Start(file_, geometry_.rowsOffset(), geometry_.width(),
               geometry_.height(), geometry_.bits(), buffer_.data(),
               buffer_.size());
    if (nearest != nullptr) rle_.ResumeAt(*nearest);
    rleStarted_ = true;
  }
  rleNext_ = row;
}

void RowReader::SeekRow(uint64_t row, uint64_t rows) {
  if (geometry_.encoding() != RowEncoding::None) {
    SeekEncodedRow(row);
    return;
  }
  const uint64_t stride = stride_;
  const uint64_t height = geometry_.height();
  const uint64_t first = geometry_.rowsOffset();
  if (!geometry_.topDown()) {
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

void RowReader::Step() {
  if (geometry_.topDown()) {
    pos_ -= stride_;
  } else {
    pos_ += stride_;
  }
}

bool RowReader::NextStretch(uint64_t rows, FileStretch& out) {
  if (geometry_.topDown() || geometry_.encoding() != RowEncoding::None) {
    return false;
  }
  out.file = &file_;
  out.offset = pos_;
  out.bytes = rows * stride_;
  pos_ += out.bytes;
  return true;
}

Err RowReader::Fill(std::size_t n) {
  if (pos_ >= bufferPos_ && pos_ + n <= bufferPos_ + bufferLen_) {
    return Err::Ok;
  }
  const std::size_t room = buffer_.size();
  if (geometry_.topDown()) {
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

Err RowReader::PassToEncodedRow() {
  // The data was decoded to its end when the source was checked: ending
  // early now means that the file changed.
  while (rle_.rowsDone() < rleNext_) {
    if (const Err err = rle_.NextRow(nullptr, Err::SourceChanged);
        err != Err::Ok) {
      return err;
    }
  }
  ++rleNext_;
  return Err::Ok;
}

Err RowReader::DecodeRow() {
  if (const Err err = PassToEncodedRow(); err != Err::Ok) return err;
  return rle_.NextRow(decoded_.data(), Err::SourceChanged);
}

Err RowReader::DecodeRowPart(uint32_t from, uint32_t n, uint8_t* dst) {
  if (const Err err = PassToEncodedRow(); err != Err::Ok) return err;
  return rle_.NextRowPart(dst, from, n, Err::SourceChanged);
}

Err RowReader::NextRow(const uint8_t*& row) {
  static constexpr uint8_t kNoBytes = 0;
  const std::size_t n = stride_;
  row = &kNoBytes;
  if (n == 0) return Err::Ok;  // a 24-bit row 0 pixels wide holds no bytes
  if (geometry_.encoding() != RowEncoding::None) {
    row = decoded_.data();
    return DecodeRow();
  }
  // Rows are read by default (built_ways.hpp); mapped, they are used where
  // they lie in the page cache, read only where they cannot be.
  if constexpr (built_ways::kRowsMapped) {
    if (MappedPart(0, static_cast<uint32_t>(n), row)) {
      // The next row is on its way while this one is used.
      view_.Prefetch(pos_, n);
      return view_.broken() ? Err::SourceChanged : Err::Ok;
    }
  }
  return ReadRow(row);
}

Err RowReader::ReadRow(const uint8_t*& row) {
  if (const Err err = Fill(stride_); err != Err::Ok) return err;
  row = buffer_.data() + (pos_ - bufferPos_);
  Step();
  return Err::Ok;
}

bool RowReader::PartsAreMapped(uint32_t n) const {
  return built_ways::kRowsMapped && n < stride_ && stride_ <= kMappedStride &&
         geometry_.encoding() == RowEncoding::None;
}

bool RowReader::MappedPart(uint32_t from, uint32_t n, const uint8_t*& part) {
  // A build that reads rows holds no call that maps them.
  if constexpr (!built_ways::kRowsMapped) {
    return false;
  } else {
    if (!view_.Span(pos_ + from, n, part, geometry_.topDown(), n == stride_)) {
      return false;
    }
    Step();
    return true;
  }
}

Err RowReader::NextRowPart(uint32_t from, uint32_t n, const uint8_t*& part) {
  if (geometry_.encoding() != RowEncoding::None) {
    // Only the part's bytes of decoded_ are written; the rest of it is
    // stale until a whole row is decoded again.
    part = decoded_.data() + from;
    return DecodeRowPart(from, n, decoded_.data() + from);
  }
  // A part of a row is taken where it lies in the page cache: neither the
  // bytes around it nor a read call per part are paid for.
  if (PartsAreMapped(n) && MappedPart(from, n, part)) {
    return view_.broken() ? Err::SourceChanged : Err::Ok;
  }
  if (stride_ - n < kSkipBytes) {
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

Err RowReader::NextRowPartRead(uint32_t from, uint32_t n,
                               const uint8_t*& part) {
  if (stride_ == 0 || stride_ - n >= kSkipBytes ||
      geometry_.encoding() != RowEncoding::None) {
    return NextRowPart(from, n, part);
  }
  const uint8_t* row = nullptr;
  if (const Err err = ReadRow(row); err != Err::Ok) return err;
  part = row + from;
  return Err::Ok;
}

Err RowReader::ReadRowParts(uint32_t from, uint32_t n, uint32_t rows,
                            uint8_t* dst, std::size_t dstStride) {
  const uint64_t stride = stride_;
  const uint64_t skip = stride - n;
  const uint64_t before = uint64_t{rows > 0 ? rows - 1 : 0} * stride;
  // Rows stored top row first lie before this one in the file.
  const bool topDown = geometry_.topDown();
  const uint64_t firstRow = topDown ? pos_ - before : pos_;
  const bool gathered =
      geometry_.encoding() == RowEncoding::None && n > 0 && rows > 1 &&
      rows <= kMostRowsAtOnce && !PartsAreMapped(n) && skip >= kSkipBytes &&
      skip <= std::max<uint64_t>(n, kGatherSkipBytes) &&
      skip <= buffer_.size() && (!topDown || pos_ >= before) &&
      firstRow + from + before + n <= file_.size();
  // Row by row otherwise: encoded rows each decoded straight into place.
  if (!gathered) {
    for (uint32_t i = 0; i < rows; ++i) {
      if (const Err err = ReadRowPart(from, n, dst + i * dstStride);
          err != Err::Ok) {
        return err;
      }
    }
    return Err::Ok;
  }
  // In the order of the file: the part of each row, then the bytes up to
  // the next row's part.
  std::array<platform::ReadPiece, platform::kMostReadPieces> pieces;
  std::size_t count = 0;
  for (uint32_t j = 0; j < rows; ++j) {
    const uint32_t i = topDown ? rows - 1 - j : j;
    pieces[count++] = {dst + i * dstStride, n};
    if (j + 1 < rows)
      pieces[count++] = {nullptr, static_cast<std::size_t>(skip)};
  }
  for (uint32_t i = 0; i < rows; ++i) Step();
  // The buffer holds the bytes left out now.
  bufferLen_ = 0;
  return file_.ReadPiecesAt(firstRow + from, before + n, pieces.data(), count,
                            buffer_.data());
}

Err RowReader::ReadRowPart(uint32_t from, uint32_t n, uint8_t* dst) {
  // Encoded rows: the part is decoded straight into dst.
  if (geometry_.encoding() != RowEncoding::None) {
    return DecodeRowPart(from, n, dst);
  }
  const uint8_t* mapped = nullptr;
  if (PartsAreMapped(n) && MappedPart(from, n, mapped)) {
    std::memcpy(dst, mapped, n);
    // A file that shrank under the copy has left zeros and a mark.
    return view_.broken() ? Err::SourceChanged : Err::Ok;
  }
  if (stride_ - n < kSkipBytes) {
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
