// SPDX-License-Identifier: MIT
// pixslim's conversion of a source row into a destination row.
//
// A paletted source's row goes through a table per source byte value, a
// 24-bit source's row through a lookup per color, a 16- or 32-bit source's
// row through a lookup per pixel word (or, for a 24-bit destination, each
// word's color). Each writes the destination row's pixel bytes
// (LineBytes); the pad is the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "byte_map.hpp"
#include "census.hpp"
#include "color_cache.hpp"
#include "errors.hpp"
#include "masked_colors.hpp"
#include "pixels.hpp"

namespace pix::slim {

// Rows of a paletted source to rows of a paletted destination, through an
// index map: of at most as many bits per pixel, or of 2 bits to 4.
class IndexRowConverter {
 public:
  // Has the memory that Build needs for equal bit counts; Err::NoMemory
  // when it cannot be had. Nothing else here allocates.
  Err Reserve();

  // Sets the converter up for sources of `srcBits` and destinations of
  // `destBits` (1, 4 or 8, at most `srcBits`; IndexWidener widens) with the map
  // `indexMap` (256 entries, source index to destination index; the bits above
  // `destBits` are dropped). Where `counted` is given, a row that holds an
  // index it has not marked is reported; with equal bit counts that needs a
  // reduced palette shorter than the source's, so that no index counted maps to
  // all ones (as then). Equal bit counts require Reserve().
  void Build(const uint16_t* indexMap, BitCount srcBits, BitCount destBits,
             const IndexCensus* counted);

  // Writes the `destBytes` bytes of a destination row from the `srcBytes`
  // pixel bytes of a source row: every pixel position of the source bytes,
  // also those beyond the width in the last byte, becomes its index's map
  // entry, packed leftmost pixel highest; positions after the source bytes
  // become 0 (with equal bit counts the byte counts are equal). Returns
  // false when the row holds an index that the census given to Build did
  // not mark (the row's bytes are then of no use). `dst` may be `src`
  // itself, but for a destination of more bits per pixel.
  bool Convert(const uint8_t* src, uint32_t srcBytes, uint8_t* dst,
               uint32_t destBytes) const;
  // The same for the first `pixels` pixel positions of the source row
  // alone: where they end inside a byte, the rest of that byte is no pixel,
  // is never reported and becomes 0. Positions that fill whole bytes give
  // Convert's row of those bytes.
  bool ConvertPixels(const uint8_t* src, uint32_t pixels, uint8_t* dst,
                     uint32_t destBytes) const;

 private:
  // Destination bits of every source byte value: its pixels' mapped
  // indices, cut to the destination bit count, leftmost pixel highest; bit
  // 8 is set where the byte holds an index not counted.
  std::array<uint16_t, 256> byteBits_{};
  // Where the bit counts are equal, byteBits_ is a whole byte map, applied
  // through the pair table; an index not counted maps to all ones.
  std::unique_ptr<PairTable> pairs_;
  // Source bytes per destination byte (1, 2, 4 or 8) and the destination
  // bits that each gives.
  uint32_t ratio_ = 1;
  uint32_t bitsPerSourceByte_ = 8;
  // Bits of a source pixel, and the destination's count.
  uint32_t srcBitsPerPixel_ = 8;
  BitCount destBits_ = BitCount::Eight;
  bool counting_ = false;  // Build was given a census
};

// Rows of a 24-bit source to rows of a paletted destination, through the
// positions of their colors in a palette.
class ColorRowConverter {
 public:
  // Sets the converter up for the `n` entries (at most 256) of `palette`:
  // a color takes the position of the first entry that matches it.
  void Build(const uint32_t* palette, uint32_t n);

  // Writes the LineBytes(width, destBits) bytes of a destination row of
  // `destBits` (1, 4 or 8) from the stored 24-bit row `row` of `width`
  // pixels: each pixel becomes the position of its color, cut to
  // `destBits`, packed leftmost pixel highest; the bits after the last
  // pixel are 0. Returns false when the palette lacks a pixel's color (that
  // pixel becomes 0). `dst` may be `row` itself. Reads no byte after the
  // row's pixels. Other bit counts write nothing and return true.
  // In a vector way of the processor the colors of the row's runs are
  // looked up in a cache of the palette (ColorCache) first.
  bool Convert(const uint8_t* row, uint32_t width, BitCount destBits,
               uint8_t* dst) const;

 private:
  friend struct pix::VectorWayForcing;

  ColorPositions positions_;
  // The palette's colors with their positions, for the vector ways.
  ColorCache cache_;
};

// Rows of a convertible 16- or 32-bit source to rows of a paletted
// destination, through the positions of their words' channel bits.
class WordRowConverter {
 public:
  // Sets the converter up for pixels that keep `rule`, whose `n` distinct
  // channel bits `keys` take the positions `positions` (below 256).
  void Build(const WordRule& rule, const uint32_t* keys,
             const uint32_t* positions, uint32_t n);

  // Writes the LineBytes(width, destBits) bytes of a destination row of
  // `destBits` (1, 4 or 8) from the stored row `row` of `width` pixels of
  // rule.bits: each pixel becomes the position of its channel bits, packed
  // leftmost pixel highest; the bits after the last pixel are 0. Returns
  // false when a pixel breaks the rule or its channel bits are not among
  // the keys (that pixel becomes 0). Reads no byte after the row's pixels.
  // Other bit counts write nothing and return true.
  // In a vector way of the processor, 32-bit words whose channels are
  // their low three bytes are looked up by runs as ColorRowConverter does.
  bool Convert(const uint8_t* row, uint32_t width, BitCount destBits,
               uint8_t* dst) const;

 private:
  friend struct pix::VectorWayForcing;

  WordRule rule_;
  WordPositions positions_;
  // The keys with their positions, where the vector way runs (cached_).
  ColorCache cache_;
  bool cached_ = false;
};

// Rows of a paletted source to rows of more bits per pixel (--bits): a
// paletted destination of 4 or 8 bits through an index map, or a 24-bit
// one of the colors of the mapped indices.
class IndexWidener {
 public:
  // Sets the widener up for sources of `srcBits` and destinations of
  // `destBits` (4, 8 or 24, more than `srcBits`): source index i becomes
  // `indexMap[i]`, or in 24 bits the color `palette[indexMap[i]]`. Where
  // `counted` is given, a row that holds an index it has not marked is
  // reported.
  void Build(const uint16_t* indexMap, const uint32_t* palette,
             BitCount srcBits, BitCount destBits, const IndexCensus* counted);

  // Writes the destination row of the first `pixels` pixel positions of
  // the source row `src`: each position its index's destination pixel,
  // packed leftmost pixel highest. The bytes of the positions of the last
  // source byte may go up to 23 bytes past `destBytes`, which must be
  // room of the caller's; the bytes of `destBytes` are written. Returns
  // false when a position holds an index that the census given to Build
  // did not mark.
  bool Convert(const uint8_t* src, uint32_t pixels, uint8_t* dst,
               uint32_t destBytes) const;

 private:
  // The `chunk_` destination bytes of the pixels of each source byte
  // value.
  std::array<uint8_t, 256 * 24> bytes_{};
  uint32_t chunk_ = 1;
  uint32_t srcBitsPerPixel_ = 1;
  // The source indices that no counted pixel holds, and the byte values
  // that hold one of them.
  std::array<bool, 256> uncountedIndex_{};
  std::array<bool, 256> uncountedByte_{};
};

// Rows of a convertible 16- or 32-bit source to 24-bit rows: each pixel's
// color, its channels scaled to 8 bits (MaskedColors).
class WordExpander {
 public:
  // Sets the expander up for pixels of `format` (16 or 32 bits) that keep
  // `rule`.
  void Build(const PixelFormat& format, const WordRule& rule);

  // Writes the 3 * width bytes of the 24-bit row of the stored row `row` of
  // `width` pixels to `dst` (blue, green, red), and nothing after them.
  // Returns false when a pixel breaks the rule; every pixel is written
  // either way.
  bool Convert(const uint8_t* row, uint32_t width, uint8_t* dst) const;

 private:
  WordRule rule_;
  // The masks of 32-bit pixels without bit fields: a color is then the
  // word's three low bytes as they are.
  bool lowBytes_ = false;
  bool halfWords_ = false;  // 16-bit pixels
  MaskedColors colors_{ChannelMasks{}};
};

}  // namespace pix::slim
