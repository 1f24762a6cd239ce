// SPDX-License-Identifier: MIT
#include "pixweld_reference.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <set>

#include "bits.hpp"
#include "bytes.hpp"
#include "colors.hpp"

namespace pixref::weld {

using pix::Cell;

uint32_t LiteralColor(uint32_t w, const pix::ChannelMasks& masks) {
  auto channel = [w](uint32_t mask, uint32_t missing) -> uint32_t {
    if (mask == 0) return missing;
    const int n = std::popcount(mask);
    // The shift needs n below 32, and v stays within top only when the mask's bits are contiguous.
    // A 6-bit 32 gives (8160 + 31) / 63 = 130.
    const uint32_t top = (1u << n) - 1;
    const uint32_t v = (w & mask) >> std::countr_zero(mask);
    return (v * 255 + top / 2) / top;
  };
  return channel(masks.blue, 0) | channel(masks.green, 0) << 8 |
         channel(masks.red, 0) << 16 | channel(masks.alpha, 255) << 24;
}

// Walks the row byte by byte as the plain unpack does; each paletted cell
// is converted to its color right after its byte is unpacked.
void UnpackMergedRow(const PlainSource& s, const uint8_t* row, Cell* first,
                     const pix::PixelFormat& dest, const uint32_t* merged) {
  const uint16_t bits = s.bits;
  const uint16_t destBits = pix::BitsOf(dest.bits);
  const uint16_t* mergedIndex = s.mergedIndex;
  if (bits == 16 || bits == 32) {
    // The masks must agree as well as the bit count: a 5-6-5 word kept as it is in a 5-5-5
    // destination would show other colors.
    const bool kept = destBits == bits && dest.masks == s.masks;
    for (uint32_t x = 0; x < s.width; ++x) {
      const uint32_t w = bits == 16 ? pix::Load16(row + 2 * std::size_t{x})
                                    : pix::Load32(row + 4 * std::size_t{x});
      first[x] = kept ? w : LiteralColor(w, s.masks);
    }
    return;
  }
  const Cell alpha = destBits == 32 ? 0xFF000000u : 0;
  // A paletted row's last byte is unpacked whole, so a 1-bit row of 3 pixels writes cells 0 to 7,
  // five of them past its width.
  const uint32_t lineBytes = pix::LineBytes(s.width, pixtest::Bits(bits));
  for (uint32_t i = 0; i < lineBytes; ++i) {
    const uint8_t v = row[i];
    Cell* cells = nullptr;
    unsigned count = 0;
    switch (bits) {
      case 1:
        cells = first + std::size_t{8} * i;
        count = 8;
        for (unsigned k = 0; k < 8; ++k) {
          cells[k] = mergedIndex[(v >> (7 - k)) & 1];
        }
        break;
      case 2:
        cells = first + std::size_t{4} * i;
        count = 4;
        for (unsigned k = 0; k < 4; ++k) {
          cells[k] = mergedIndex[(v >> (6 - 2 * k)) & 3];
        }
        break;
      case 4:
        cells = first + std::size_t{2} * i;
        count = 2;
        cells[0] = mergedIndex[v >> 4];
        cells[1] = mergedIndex[v & 15];
        break;
      case 8:
        cells = first + i;
        count = 1;
        cells[0] = mergedIndex[v];
        break;
      case 24:  // one pixel per three bytes
        // All three bytes are taken at the pixel's first one; the other two steps do nothing.
        // count stays 0, which also keeps these cells out of the palette lookup below.
        if (i % 3 == 0) {
          Cell& c = first[i / 3];
          const Cell byte3 = destBits == 32 ? alpha : c & 0xFF000000u;
          c = byte3 | Cell{row[i]} | Cell{row[i + 1]} << 8 |
              Cell{row[i + 2]} << 16;
        }
        break;
      default:
        return;
    }
    // The cells hold merged indices at this point. Below 24 bits they stay so, ready for the pack;
    // otherwise each is replaced by its color in place.
    if (destBits >= 24) {
      // Merged indices are below 512, so the low 16 bits of a cell always
      // index `merged`.
      for (unsigned k = 0; k < count; ++k) {
        cells[k] = (merged[cells[k] & 0xFFFF] & pix::kColorBytes) | alpha;
      }
    }
  }
}

PlainUnion UnionOfTwo(std::span<const uint32_t> first,
                      std::span<const uint32_t> second) {
  // The set sorts the values and drops repeats, comparing all 32 bits; two palettes of 256 entries
  // give at most 512, the size of merged.
  std::set<uint32_t> values(first.begin(), first.end());
  values.insert(second.begin(), second.end());
  PlainUnion u;
  for (const uint32_t v : values) u.merged[u.count++] = v;
  const std::span<const uint32_t> palettes[2] = {first, second};
  for (unsigned k = 0; k < 2; ++k) {
    for (std::size_t e = 0; e < palettes[k].size(); ++e) {
      // d is tested before it is lowered, so the body sees count - 1 down to 0 and the first hit
      // is the highest match.
      for (uint32_t d = u.count; d-- > 0;) {
        if (pix::ColorMatch(u.merged[d], palettes[k][e])) {
          u.index[k][e] = static_cast<uint16_t>(d);
          break;
        }
      }
    }
  }
  return u;
}

PlainRowBuilder::PlainRowBuilder(const PlainSource& first,
                                 const PlainSource& second,
                                 const uint32_t* merged, uint32_t width,
                                 const pix::PixelFormat& dest)
    : sources_{first, second}, merged_(merged), width_(width), dest_(dest) {
  const uint32_t lineBytes = pix::LineBytes(width, dest.bits);
  stride_ = lineBytes + pix::LinePad(lineBytes);
  // The last byte of a 1-bit row reaches 7 cells past its width.
  cells_.assign(std::size_t{width} + 7, 0);
  row_.assign(stride_, 0);
}

void PlainRowBuilder::Put(unsigned source, const uint8_t* row) {
  const PlainSource& s = sources_[source];
  // With sources side by side, the left row must be put before the right one: a 1-bit left row of
  // 3 pixels also writes cells 3 to 7, which belong to the right source and are corrected only
  // when its row follows.
  UnpackMergedRow(s, row, cells_.data() + s.firstCell, dest_, merged_);
}

const uint8_t* PlainRowBuilder::Finish() {
  // Only the packed row is cleared, which zeroes its pad; cells_ is left alone, so a cell that the
  // next Put calls don't write carries over into the next row.
  std::fill(row_.begin(), row_.end(), uint8_t{0});
  for (uint32_t x = 0; x < width_; ++x) {
    if (dest_.bits == pix::BitCount::Sixteen) {
      pix::Store16(row_.data() + 2 * std::size_t{x},
                   static_cast<uint16_t>(cells_[x]));
    } else if (dest_.bits == pix::BitCount::ThirtyTwo) {
      pix::Store32(row_.data() + 4 * std::size_t{x}, cells_[x]);
    }
  }
  pix::PackRow(width_, dest_.bits, cells_.data(), row_.data());
  return row_.data();
}

}  // namespace pixref::weld
