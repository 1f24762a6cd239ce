// SPDX-License-Identifier: MIT
#include "rle.hpp"

#include <algorithm>
#include <cstring>

#include "bmp.hpp"

namespace pix {

void RleDecoder::Start(const BitmapFile& file, uint64_t offset, uint32_t width,
                       uint32_t height, uint16_t bits, uint8_t* buffer,
                       std::size_t capacity) {
  file_ = &file;
  width_ = width;
  height_ = height;
  bits_ = bits;
  lineBytes_ = width == 0 ? 0 : LineBytes(width, bits);
  buffer_ = buffer;
  capacity_ = capacity;
  bufferPos_ = offset;
  bufferLen_ = 0;
  pos_ = offset;
  x_ = 0;
  y_ = 0;
  rowsDone_ = 0;
  complete_ = height == 0;
}

const uint8_t* RleDecoder::Take(std::size_t n) {
  if (pos_ + n > bufferPos_ + bufferLen_) {
    // Keep the bytes not yet taken and read on behind them.
    const std::size_t kept =
        static_cast<std::size_t>(bufferPos_ + bufferLen_ - pos_);
    std::memmove(buffer_, buffer_ + (pos_ - bufferPos_), kept);
    bufferPos_ = pos_;
    bufferLen_ = kept;
    const uint64_t size = file_->size();
    const uint64_t end = bufferPos_ + bufferLen_;
    const std::size_t want = static_cast<std::size_t>(
        std::min<uint64_t>(capacity_ - kept, end < size ? size - end : 0));
    if (want > 0 && file_->ReadAt(end, buffer_ + kept, want) == Err::Ok) {
      bufferLen_ += want;
    }
    if (pos_ + n > bufferPos_ + bufferLen_) return nullptr;
  }
  const uint8_t* p = buffer_ + (pos_ - bufferPos_);
  pos_ += n;
  return p;
}

void RleDecoder::Store(uint8_t* row, uint64_t count, uint8_t value,
                       const uint8_t* literal) {
  const uint64_t x = x_;
  x_ += count;
  if (y_ >= height_ || x >= width_) return;
  const uint64_t n = std::min<uint64_t>(count, width_ - x);
  if (y_ + 1 == height_ && x + n == width_) complete_ = true;
  if (row == nullptr) return;
  if (bits_ == 8) {
    if (literal) {
      std::memcpy(row + x, literal, n);
    } else {
      std::memset(row + x, value, n);
    }
    return;
  }
  // 4 bits: pixel k of the code is the high nibble of its byte for even k;
  // pixel x of the row is the high nibble of its byte for even x. Where
  // the two agree (x even) the code's bytes are the row's bytes; else each
  // row byte joins the low nibble of one code byte with the high nibble of
  // the next. A run's bytes are all b (or b with its nibbles swapped).
  uint8_t* out = row + x / 2;
  uint64_t k = 0;
  if (x % 2 == 1) {
    // The first pixel fills the low nibble of a byte that holds another.
    const uint8_t first = literal ? literal[0] : value;
    *out++ |= first >> 4;
    k = 1;
  }
  // Pixels k, k + 1 of the code make one row byte from here on.
  const uint64_t pairs = (n - k) / 2;
  if (literal == nullptr) {
    // Pixel k is the high nibble of b for even k, the low one for odd k.
    const uint8_t byte =
        k == 0 ? value : static_cast<uint8_t>(value << 4 | value >> 4);
    std::memset(out, byte, pairs);
  } else if (k == 0) {
    std::memcpy(out, literal, pairs);
  } else {
    for (uint64_t j = 0; j < pairs; ++j) {
      out[j] = static_cast<uint8_t>(literal[j] << 4 | literal[j + 1] >> 4);
    }
  }
  k += 2 * pairs;
  if (k < n) {
    // The last pixel: the high nibble of the next row byte.
    const uint8_t byte = literal ? literal[k / 2] : value;
    const unsigned nibble = k % 2 == 0 ? byte >> 4 : byte & 15u;
    out[pairs] = static_cast<uint8_t>(nibble << 4);
  }
}

Err RleDecoder::Verify(Err ended) {
  while (!complete_) {
    // Rows that the codes pass over by a delta take no time.
    rowsDone_ = y_;
    if (const Err err = NextRow(nullptr, ended); err != Err::Ok) return err;
  }
  return Err::Ok;
}

Err RleDecoder::NextRow(uint8_t* row, Err ended) {
  const uint64_t r = rowsDone_++;
  if (row != nullptr && lineBytes_ > 0) std::memset(row, 0, lineBytes_);
  while (!complete_ && y_ == r) {
    const uint8_t* code = Take(2);
    if (code == nullptr) return ended;
    const uint8_t count = code[0];
    const uint8_t value = code[1];
    if (count > 0) {
      Store(row, count, value, nullptr);
      continue;
    }
    switch (value) {
      case 0:  // end of row
        x_ = 0;
        ++y_;
        break;
      case 1:  // end of bitmap
        complete_ = true;
        break;
      case 2: {  // delta
        const uint8_t* d = Take(2);
        if (d == nullptr) return ended;
        x_ += d[0];
        y_ += d[1];
        break;
      }
      default: {  // literal pixels, then a pad to an even count of bytes
        const std::size_t bytes = bits_ == 8 ? value : (value + 1u) / 2;
        const uint8_t* literal = Take(bytes + bytes % 2);
        if (literal == nullptr) return ended;
        Store(row, value, 0, literal);
        break;
      }
    }
    if (y_ >= height_) complete_ = true;
  }
  return Err::Ok;
}

}  // namespace pix
