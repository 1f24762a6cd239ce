// SPDX-License-Identifier: MIT
// A destination's run-length encoded rows (destination.hpp): the rows
// staged, encoded into the temporary, and appended once the headers are
// written.
#include <algorithm>
#include <cstring>

#include "destination.hpp"
#include "rle.hpp"
#include "rle_encode.hpp"

namespace pix {

namespace {

// The codes are read back through this many bytes, where they are decoded.
constexpr std::size_t kCodeReads = 64 * 1024;

}  // namespace

Err Destination::PrepareEncoding(uint32_t width) {
  const std::optional<uint64_t> row = RowStride(width, BitCount::Eight);
  if (!row || *row > kMaxFileBytes) return Err::NoMemory;
  const auto stride = static_cast<std::size_t>(*row);
  // A plain row goes into the write buffer whole.
  if (stride > capacity_ - block_) {
    capacity_ = block_ + stride;
    if (buffer_.Reserve(capacity_ + kRoomSlack) != Err::Ok) {
      return Err::NoMemory;
    }
  }
  // What is left of a row, the longest Room after it, and the slack.
  Encoding& e = encoding_;
  if (e.stage.Reserve(stride + capacity_ + kRoomSlack) != Err::Ok ||
      e.pixels.Reserve(width) != Err::Ok ||
      e.codeReads.Reserve(kCodeReads) != Err::Ok) {
    return Err::NoMemory;
  }
  return Err::Ok;
}

Err Destination::StartEncoding(uint32_t width, uint32_t height, BitCount bits) {
  Encoding& e = encoding_;
  e.width = width;
  e.height = height;
  e.nibbles = bits == BitCount::Four;
  e.lineBytes = LineBytes(width, bits);
  e.stride = e.lineBytes + LinePad(e.lineBytes);
  e.plainBytes = uint64_t{e.stride} * height;
  e.codes = 0;
  e.rows = 0;
  e.encodedRows = 0;
  e.staged = 0;
  e.pending = 0;
  // A picture without rows is an end of bitmap alone, which is no smaller
  // than none.
  e.plain = height == 0;
  if (height == 0) e.codes = 2;
  if (failed_ || !open() || Flush() != Err::Ok) return Err::CantWrite;
  if (platform::CreateUnnamed(platform::TemporaryDirectory(), e.spool) !=
      platform::Status::Ok) {
    spoolFailed_ = true;
    failed_ = true;
    return Err::CantWrite;
  }
  // The destination itself has no byte yet: from here on written_ counts
  // the temporary's.
  e.on = true;
  return Err::Ok;
}

Err Destination::TakeRowBytes(const uint8_t* p, std::size_t n) {
  Encoding& e = encoding_;
  while (n > 0 && e.stride > 0) {
    // Whole rows are taken where they lie.
    if (e.staged == 0 && n >= e.stride) {
      if (TakeRow(p) != Err::Ok) return Err::CantWrite;
      p += e.stride;
      n -= e.stride;
      continue;
    }
    const std::size_t take = std::min<std::size_t>(n, e.stride - e.staged);
    std::memcpy(e.stage.data() + e.staged, p, take);
    e.staged += take;
    p += take;
    n -= take;
    if (e.staged == e.stride) {
      e.staged = 0;
      if (TakeRow(e.stage.data()) != Err::Ok) return Err::CantWrite;
    }
  }
  return Err::Ok;
}

Err Destination::SettleRoom() {
  Encoding& e = encoding_;
  if (e.pending == 0 || e.stride == 0) return Err::Ok;
  const std::size_t held = e.staged + e.pending;
  e.pending = 0;
  std::size_t at = 0;
  for (; held - at >= e.stride; at += e.stride) {
    if (TakeRow(e.stage.data() + at) != Err::Ok) return Err::CantWrite;
  }
  std::memmove(e.stage.data(), e.stage.data() + at, held - at);
  e.staged = held - at;
  return Err::Ok;
}

Err Destination::TakeRow(const uint8_t* row) {
  Encoding& e = encoding_;
  if (failed_ || e.rows == e.height) {
    failed_ = true;
    return Err::CantWrite;
  }
  const bool last = ++e.rows == e.height;
  if (e.plain) {
    if (used_ + e.stride > capacity_ && MakeRoom(e.stride) != Err::Ok) {
      return Err::CantWrite;
    }
    uint8_t* out = buffer_.data() + used_;
    std::memcpy(out, row, e.lineBytes);
    // The place past an odd width holds 0, as in the decoded rows.
    if (e.nibbles && e.width % 2 == 1) out[e.lineBytes - 1] &= 0xF0;
    std::memset(out + e.lineBytes, 0, e.stride - e.lineBytes);
    used_ += e.stride;
    return Err::Ok;
  }
  const uint8_t* pixels = row;
  if (e.nibbles) {
    UnpackNibbles(row, e.width, e.pixels.data());
    pixels = e.pixels.data();
  }
  uint64_t codes = 2;  // the end of the row or of the bitmap
  for (uint32_t x = 0; x < e.width;) {
    if (used_ + kLongestEncodedStep > capacity_ &&
        MakeRoom(kLongestEncodedStep) != Err::Ok) {
      return Err::CantWrite;
    }
    const std::size_t n =
        EncodeRunLengths(pixels, e.width, e.nibbles, x, buffer_.data() + used_,
                         capacity_ - used_);
    used_ += n;
    codes += n;
  }
  if (used_ + 2 > capacity_ && MakeRoom(2) != Err::Ok) return Err::CantWrite;
  buffer_.data()[used_] = 0;
  buffer_.data()[used_ + 1] = last ? 1 : 0;
  used_ += 2;
  e.codes += codes;
  e.encodedRows = e.rows;
  // The codes only grow: once they are no smaller than the plain rows, the
  // picture is written plain, and the rows after this one need no codes.
  if (e.codes >= e.plainBytes) e.plain = true;
  return Err::Ok;
}

Err Destination::EndEncoding(EncodedSize& size) {
  Encoding& e = encoding_;
  if (!e.on || SettleRoom() != Err::Ok || e.staged != 0 || e.rows != e.height) {
    failed_ = true;
    return Err::CantWrite;
  }
  if (Flush() != Err::Ok) return Err::CantWrite;
  e.spooled = written_;
  written_ = 0;
  e.on = false;
  size.smaller = !e.plain;
  size.bytes = e.codes;
  return Err::Ok;
}

Err Destination::AppendSpooled(uint64_t offset, uint64_t n) {
  uint64_t copied = 0;
  if (n > 0 && kernelCopy_) {
    if (Flush() != Err::Ok) return Err::CantWrite;
    copied = KernelCopy(spooledRows_.descriptor(), offset, n);
    written_ += copied;
  }
  for (uint64_t at = offset + copied; at < offset + n;) {
    const std::size_t chunk = PieceToBoundary(offset + n - at);
    uint8_t* room = Room(chunk);
    if (room == nullptr) return Err::CantWrite;
    if (spooledRows_.ReadAt(at, room, chunk) != Err::Ok) {
      spoolFailed_ = true;
      failed_ = true;
      return Err::CantWrite;
    }
    at += chunk;
  }
  return Err::Ok;
}

Err Destination::AppendEncodedRows() {
  Encoding& e = encoding_;
  if (failed_ || e.on) return Err::CantWrite;
  spooledRows_.Adopt(std::move(e.spool), e.spooled);
  if (!e.plain) return AppendSpooled(0, e.spooled);
  // The codes of the first rows are decoded; the rows after them lie in
  // the temporary plain.
  uint64_t codes = 0;
  if (e.encodedRows > 0) {
    RleDecoder decoder;
    decoder.Start(spooledRows_, 0, e.width,
                  static_cast<uint32_t>(e.encodedRows),
                  e.nibbles ? BitCount::Four : BitCount::Eight,
                  e.codeReads.data(), e.codeReads.size());
    for (uint64_t r = 0; r < e.encodedRows; ++r) {
      uint8_t* out = Room(e.stride);
      if (out == nullptr) return Err::CantWrite;
      if (decoder.NextRow(out, Err::CantWrite) != Err::Ok) {
        spoolFailed_ = true;
        failed_ = true;
        return Err::CantWrite;
      }
      std::memset(out + e.lineBytes, 0, e.stride - e.lineBytes);
    }
    codes = e.codes;
  }
  return AppendSpooled(codes, e.spooled - codes);
}

}  // namespace pix
