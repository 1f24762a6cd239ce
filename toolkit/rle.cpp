// SPDX-License-Identifier: MIT
#include "rle.hpp"

#include <algorithm>
#include <cstring>

#include "bmp.hpp"
#include "bytes.hpp"

namespace pix {

namespace {

// Bytes of `count` literal pixels.
template <unsigned kBits>
constexpr std::size_t LiteralBytes(uint8_t count) {
  return kBits == 8 ? count : (count + 1u) / 2;
}

// Bytes of the code that begins with `count`, `value`; a literal ends with
// a pad to an even count of bytes.
template <unsigned kBits>
constexpr std::size_t CodeBytes(uint8_t count, uint8_t value) {
  if (count > 0 || value < 2) return 2;
  if (value == 2) return 4;
  const std::size_t bytes = LiteralBytes<kBits>(value);
  return 2 + bytes + bytes % 2;
}

// Stores `n` bytes (at most 255) at `dst`: those at `src`, or with kRepeat
// the 16 bytes at `src` over and over. 16 at a time, the last 16 overlapping
// the ones before them, and shorter counts the same way: GCC, knowing the
// count that small, turns memcpy and memset into `rep` string instructions,
// whose start-up costs more than such a store.
template <bool kRepeat>
inline void StoreShort(uint8_t* dst, const uint8_t* src, std::size_t n) {
  auto from = [src](std::size_t i) { return kRepeat ? src : src + i; };
  if (n >= 16) {
    for (std::size_t i = 0; i < n - 16; i += 16) {
      std::memcpy(dst + i, from(i), 16);
    }
    std::memcpy(dst + n - 16, from(n - 16), 16);
  } else if (n >= 8) {
    std::memcpy(dst, from(0), 8);
    std::memcpy(dst + n - 8, from(n - 8), 8);
  } else if (n >= 4) {
    std::memcpy(dst, from(0), 4);
    std::memcpy(dst + n - 4, from(n - 4), 4);
  } else if (n > 0) {
    dst[0] = *from(0);
    dst[n / 2] = *from(n / 2);
    dst[n - 1] = *from(n - 1);
  }
}

inline void CopyShort(uint8_t* dst, const uint8_t* src, std::size_t n) {
  StoreShort<false>(dst, src, n);
}

inline void FillShort(uint8_t* dst, uint8_t value, std::size_t n) {
  uint8_t bytes[16];
  std::memset(bytes, value, sizeof bytes);
  StoreShort<true>(dst, bytes, n);
}

// 4 bits: pixel x of the row is the high nibble of its byte for even x, the
// low one for odd x; pixel k of a code likewise in the code's bytes. Where x
// is odd the first pixel fills the low nibble of a byte that holds another
// (the row was zeroed first); a last pixel alone fills a high nibble.

// Stores `n` (at least 1) pixels of a run of `value` from pixel `x` on. The
// pixels alternate its high and low nibble, so from an even x on every row
// byte is `value` itself, or `value` with its nibbles swapped.
inline void StoreNibbleRun(uint8_t* row, uint64_t x, uint64_t n,
                           uint8_t value) {
  uint8_t* out = row + x / 2;
  uint8_t byte = value;
  if (x % 2 == 1) {
    *out++ |= value >> 4;
    --n;
    byte = static_cast<uint8_t>(value << 4 | value >> 4);
  }
  FillShort(out, byte, n / 2);
  if (n % 2 == 1) out[n / 2] = byte & 0xF0;
}

// Stores `n` of the pixels that `literal` holds from pixel `x` on: those
// from its high nibble on, or with `skip` (a literal cut by the left edge
// of a part, which begins there, at an even x) from its low nibble on.
// Where the first pixel goes to a low nibble and comes from a high one, or
// the other way round, each row byte joins the low nibble of one code byte
// with the high nibble of the next; else the code's bytes are the row's.
inline void StoreNibbleLiteral(uint8_t* row, uint64_t x, uint64_t n,
                               const uint8_t* literal, bool skip = false) {
  uint8_t* out = row + x / 2;
  if (x % 2 == 1) {
    *out++ |= literal[0] >> 4;
    skip = true;
    --n;
  }
  if (!skip) {
    CopyShort(out, literal, n / 2);
    if (n % 2 == 1) out[n / 2] = literal[n / 2] & 0xF0;
    return;
  }
  const uint64_t pairs = n / 2;
  uint64_t j = 0;
  // Eight bytes at a time: read most significant byte first, the code's
  // bytes shifted left by a nibble are the row's; literal[j + 8] is at most
  // literal[pairs], a byte of the code.
  for (; j + 8 <= pairs; j += 8) {
    Store64BigEndian(out + j,
                     Load64BigEndian(literal + j) << 4 | literal[j + 8] >> 4);
  }
  for (; j < pairs; ++j) {
    out[j] = static_cast<uint8_t>(literal[j] << 4 | literal[j + 1] >> 4);
  }
  if (n % 2 == 1) out[pairs] = static_cast<uint8_t>(literal[pairs] << 4);
}

// The escape at `p` whose second byte is `value` (below 3): end of row
// (0, 0), end of bitmap (0, 1) or delta (0, 2, dx, dy). Moves `p` past it
// and the cursor (x, y) as it says; true when the picture is complete with
// it: at the end of bitmap, or once y passes the top row `top`.
inline bool Escape(const uint8_t*& p, uint8_t value, uint64_t& x, uint64_t& y,
                   uint64_t top) {
  if (value == 1) {
    p += 2;
    return true;
  }
  if (value == 0) {
    x = 0;
    ++y;
    p += 2;
  } else {
    x += p[2];
    y += p[3];
    p += 4;
  }
  return y > top;
}

// Stores the pixels of a code that lie inside the row's `width`, from
// pixel `from` on, `pixels` of them: those that `literal` holds, or
// without one a run of `value`.
template <unsigned kBits>
inline void StorePixels(uint8_t* row, uint64_t from, uint64_t pixels,
                        uint64_t width, const uint8_t* literal, uint8_t value) {
  if (from >= width) return;
  const uint64_t n = std::min(pixels, width - from);
  if constexpr (kBits == 8) {
    if (literal != nullptr) {
      CopyShort(row + from, literal, n);
    } else {
      FillShort(row + from, value, n);
    }
  } else if (literal != nullptr) {
    StoreNibbleLiteral(row, from, n, literal);
  } else {
    StoreNibbleRun(row, from, n, value);
  }
}

// Stores the pixels of a code from pixel `from` on, `pixels` of them, that
// lie in the row's pixels [lo, hi) (hi at most the width) into `part`,
// which holds the row's pixels from lo on (lo starts a byte: for 4 bits an
// even pixel). Of a code that begins left of lo the pixels before lo are
// passed over: a literal's bytes from the first one kept on, a run's value
// with its nibbles swapped where an odd count of them lies before.
template <unsigned kBits>
inline void StorePartPixels(uint8_t* part, uint64_t from, uint64_t pixels,
                            uint64_t lo, uint64_t hi, const uint8_t* literal,
                            uint8_t value) {
  const uint64_t first = std::max(from, lo);
  const uint64_t last = std::min(from + pixels, hi);
  if (first >= last) return;
  const uint64_t skipped = first - from;
  const uint64_t n = last - first;
  const uint64_t at = first - lo;
  if constexpr (kBits == 8) {
    if (literal != nullptr) {
      CopyShort(part + at, literal + skipped, n);
    } else {
      FillShort(part + at, value, n);
    }
  } else if (literal != nullptr) {
    StoreNibbleLiteral(part, at, n, literal + skipped / 2, skipped % 2 == 1);
  } else {
    StoreNibbleRun(part, at, n,
                   skipped % 2 == 0
                       ? value
                       : static_cast<uint8_t>(value << 4 | value >> 4));
  }
}

}  // namespace

void RleDecoder::Start(const BitmapFile& file, uint64_t offset, uint32_t width,
                       uint32_t height, BitCount bits, uint8_t* buffer,
                       std::size_t capacity) {
  file_ = &file;
  width_ = width;
  height_ = height;
  bits_ = bits;
  lineBytes_ = width == 0 ? 0 : LineBytes(width, bits);
  buffer_ = buffer;
  capacity_ = capacity;
  bufferPos_ = offset;
  next_ = buffer;
  end_ = buffer;
  x_ = 0;
  y_ = 0;
  rowsDone_ = 0;
  complete_ = height == 0;
}

// Kept out of the decoding loops, which call it once in thousands of codes:
// inlined, its calls would make them save and restore their registers.
[[gnu::noinline]] const uint8_t* RleDecoder::Refill(const uint8_t* next) {
  const std::size_t kept = static_cast<std::size_t>(end_ - next);
  const uint64_t from = bufferPos_ + static_cast<std::size_t>(end_ - buffer_);
  const uint64_t size = file_->size();
  const std::size_t want = static_cast<std::size_t>(
      std::min<uint64_t>(capacity_ - kept, from < size ? size - from : 0));
  if (want == 0) return next;
  std::memmove(buffer_, next, kept);
  bufferPos_ += static_cast<std::size_t>(next - buffer_);
  end_ = buffer_ + kept;
  if (file_->ReadAt(from, buffer_ + kept, want) == Err::Ok) end_ += want;
  return buffer_;
}

template <unsigned kBits>
inline bool RleDecoder::CodeHeld(const uint8_t*& p, const uint8_t*& end) {
  // The rare step is kept out of the decoding loop's straight line.
  if (static_cast<std::size_t>(end - p) < kLongestCode) [[unlikely]] {
    p = Refill(p);
    end = end_;
    const auto held = static_cast<std::size_t>(end - p);
    return held >= 2 && held >= CodeBytes<kBits>(p[0], p[1]);
  }
  return true;
}

// A function of its own for each bit count and kind: inlined into
// DecodeAs, the loops of both bit counts shared one body, and decoded the
// 8-bit data measurably slower.
template <unsigned kBits, bool kStore, bool kPart>
[[gnu::noinline]] Err RleDecoder::Decode(uint8_t* row, uint64_t untilRow,
                                         Err ended) {
  // The cursor and the read position are kept in locals: the stores into
  // the row could otherwise change any member, as far as the compiler knows.
  const uint8_t* p = next_;
  const uint8_t* end = end_;
  uint64_t x = x_;
  uint64_t y = y_;
  const uint64_t width = width_;
  const uint64_t top = height_ - 1;
  const uint64_t lo = partFrom_;
  const uint64_t hi = partEnd_;
  // The picture is complete once x reaches `done`, the top row's last pixel
  // stored. x only grows along a row, so a cursor left of the width in the
  // top row gets there by storing that pixel; elsewhere no pixel ends it.
  auto doneAt = [&] { return y == top && x < width ? width : UINT64_MAX; };
  uint64_t done = doneAt();
  Err err = Err::Ok;
  bool complete = false;
  for (;;) {
    if (!CodeHeld<kBits>(p, end)) {
      err = ended;
      break;
    }
    const uint8_t count = p[0];
    const uint8_t value = p[1];
    // A run of `count` pixels of `value`, or `value` literal pixels.
    const uint8_t* literal = nullptr;
    uint64_t pixels = count;
    if (count > 0) {
      p += 2;
    } else if (value >= 3) {
      literal = p + 2;
      pixels = value;
      p += CodeBytes<kBits>(0, value);
    } else {
      complete = Escape(p, value, x, y, top);
      if (complete || y >= untilRow) break;
      done = doneAt();
      continue;
    }
    const uint64_t from = x;
    x += pixels;
    if constexpr (kPart) {
      StorePartPixels<kBits>(row, from, pixels, lo, hi, literal, value);
    } else if constexpr (kStore) {
      StorePixels<kBits>(row, from, pixels, width, literal, value);
    }
    if (x >= done) {
      complete = true;
      break;
    }
  }
  next_ = p;
  x_ = x;
  y_ = y;
  if (complete) complete_ = true;
  return err;
}

template <bool kStore, bool kPart>
Err RleDecoder::DecodeAs(uint8_t* row, uint64_t untilRow, Err ended) {
  switch (bits_) {
    case BitCount::Four:
      return Decode<4, kStore, kPart>(row, untilRow, ended);
    case BitCount::Eight:
      return Decode<8, kStore, kPart>(row, untilRow, ended);
    case BitCount::One:
    case BitCount::Two:
    case BitCount::Sixteen:
    case BitCount::TwentyFour:
    case BitCount::ThirtyTwo:
    case BitCount::SixtyFour:
      // Run lengths code 4- and 8-bit pixels only.
      break;
  }
  return ended;
}

Err RleDecoder::Verify(Err ended, Resume* marks, std::size_t room,
                       uint64_t every, std::size_t* marked) {
  auto decodeUntil = [&](uint64_t untilRow) {
    return DecodeAs<false>(nullptr, untilRow, ended);
  };
  Err err = Err::Ok;
  std::size_t noted = 0;
  // A stretch of rows at a time; where one ends, the cursor has just left
  // the rows before the mark, as decoding them one by one leaves it.
  while (!complete_ && err == Err::Ok && noted < room && every > 0) {
    const uint64_t mark = (noted + 1) * every;
    if (y_ < mark) err = decodeUntil(mark);
    if (complete_ || err != Err::Ok) break;
    marks[noted++] = {
        mark, bufferPos_ + static_cast<std::size_t>(next_ - buffer_), x_, y_};
  }
  if (!complete_ && err == Err::Ok) err = decodeUntil(UINT64_MAX);
  if (marked != nullptr) *marked = noted;
  rowsDone_ = complete_ ? height_ : y_;
  return err;
}

void RleDecoder::ResumeAt(const Resume& place) {
  // The buffer starts empty at the place's code.
  bufferPos_ = place.offset;
  next_ = buffer_;
  end_ = buffer_;
  x_ = place.x;
  y_ = place.y;
  rowsDone_ = place.rows;
  complete_ = false;
}

Err RleDecoder::NextRow(uint8_t* row, Err ended) {
  const uint64_t r = rowsDone_++;
  if (row != nullptr && lineBytes_ > 0) std::memset(row, 0, lineBytes_);
  // Rows that the codes pass over by a delta, and those after the end of
  // the picture, hold no pixel.
  if (complete_ || y_ != r) return Err::Ok;
  return row != nullptr ? DecodeAs<true>(row, r + 1, ended)
                        : DecodeAs<false>(nullptr, r + 1, ended);
}

Err RleDecoder::NextRowPart(uint8_t* part, uint32_t from, uint32_t n,
                            Err ended) {
  // A part from the row's start over all its bytes is the whole row and
  // the pad bytes after it.
  if (from == 0 && n >= lineBytes_) {
    if (n > lineBytes_) std::memset(part + lineBytes_, 0, n - lineBytes_);
    return NextRow(part, ended);
  }
  if (n > 0) std::memset(part, 0, n);
  const uint64_t r = rowsDone_++;
  if (complete_ || y_ != r) return Err::Ok;
  // The part's pixels: 8-bit pixel k is byte k, 4-bit pixels 2k and 2k + 1
  // are byte k.
  const uint64_t perByte = bits_ == BitCount::Four ? 2 : 1;
  partFrom_ = uint64_t{from} * perByte;
  partEnd_ = std::min<uint64_t>((uint64_t{from} + n) * perByte, width_);
  return DecodeAs<true, true>(part, r + 1, ended);
}

}  // namespace pix
