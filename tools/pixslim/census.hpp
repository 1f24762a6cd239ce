// SPDX-License-Identifier: MIT
// pixslim's analysis: what the rows of a source hold.
//
// A paletted source's rows mark the palette indices they hold; the reduced
// palette is then the marked entries in palette order. A 24-bit source's
// rows list their distinct colors in the order in which they first occur,
// at most 257 of them: one more than a palette holds tells that the
// destination keeps 24 bits. A 16- or 32-bit source's rows list the channel
// bits of their pixel words in the same way, and tell whether every pixel
// can be converted without losing a value.
//
// The paletted census walks every byte of a row's pixel bytes (LineBytes),
// so in a 1-, 2- or 4-bit row of a file the positions beyond the width in its
// last byte count too; a decoded run-length row has none (MarkPixels).
#pragma once

#include <array>
#include <cstdint>

#include "bmp.hpp"
#include "byte_map.hpp"
#include "color_cache.hpp"
#include "pixels.hpp"

namespace pix::slim {

// The palette indices that the rows of a paletted source hold.
class IndexCensus {
 public:
  // An empty census; its search for byte values not met yet runs in the
  // fastest way of the processor (see ByteSet).
  IndexCensus() = default;

  // Marks every palette index that the `bytes` pixel bytes at `row` of a
  // source of `bits` bits per pixel hold; rows of 16, 24 and 32 bits hold
  // no indices and mark nothing.
  void MarkRow(BitCount bits, const uint8_t* row, uint32_t bytes);
  // Marks the palette indices of the first `pixels` pixel positions of the
  // row at `row` alone: where they end inside a byte, the rest of that byte
  // is no pixel and marks nothing.
  void MarkPixels(BitCount bits, const uint8_t* row, uint32_t pixels);

  // True once index `index` (below 256) has been marked.
  bool Marked(uint32_t index) const { return marked_[index] != 0; }
  // How many indices are marked: once it reaches the palette's size, no
  // later row can mark another.
  uint32_t count() const { return count_; }

 private:
  friend struct pix::VectorWayForcing;

  // Marks `index` (below 256), counting it the first time.
  void Mark(uint32_t index) {
    count_ += marked_[index] == 0 ? 1 : 0;
    marked_[index] = 1;
  }
  // Marks the indices of the byte value `b` of a paletted row of `bits`.
  void MarkByte(BitCount bits, uint8_t b);

  std::array<uint16_t, 256> marked_{};
  uint32_t count_ = 0;
  // Row byte values whose indices are marked already: a byte value marks
  // the same indices every time, so each value is decoded once.
  ByteSet valueDone_;
};

// The distinct colors of the rows of a 24-bit source, in the order in which
// they first occur.
class ColorCensus {
 public:
  // One more than the most colors a palette holds: the census stops there.
  static constexpr uint32_t kLimit = 257;

  // Adds the colors of the `width` pixels of a stored 24-bit row `row` that
  // the census does not hold yet, in pixel order, until it holds kLimit.
  // Reads no byte after the row's pixels. In a vector way of the processor
  // groups of colors held already are passed over (ColorCache).
  void AddRow(const uint8_t* row, uint32_t width);

  // The colors, count() of them.
  const uint32_t* colors() const { return colors_.data(); }
  uint32_t count() const { return count_; }
  // True when the rows hold more colors than a palette does.
  bool overflowed() const { return count_ >= kLimit; }

 private:
  friend struct pix::VectorWayForcing;

  // AddRow in a vector way, through the colors of the row's runs.
  void AddRuns(const uint8_t* row, uint32_t width);

  std::array<uint32_t, kLimit> colors_{};
  uint32_t count_ = 0;
  ColorPositions positions_;
  // Colors of the census (each with value 0), for the vector ways.
  ColorCache known_;
};

// The pixel words of the rows of a 16- or 32-bit source: whether the
// source is convertible (every pixel opaque, or no alpha mask, and the bits
// outside the masks the same in every pixel; for 32 bits without bit
// fields, the fourth bytes all 0 or all 255) and, while it is, the distinct
// channel bits of its words (each one color) in the order in which they
// first occur, at most 257 of them.
class WordCensus {
 public:
  static constexpr uint32_t kLimit = ColorCensus::kLimit;

  // Empties the census and sets it up for pixels of `format` (16 or 32
  // bits); with `opaque` (--opaque) every alpha counts as 255, so its bits
  // are no part of the rule.
  void Start(const PixelFormat& format, bool opaque = false);

  // Adds the `width` pixels of the stored row `row`. A pixel that is not
  // convertible ends the census's work; past kLimit words a 32-bit row's
  // pixels are only checked, and a 16-bit one's no longer looked at. Reads
  // no byte after the row's pixels.
  void AddRow(const uint8_t* row, uint32_t width);

  // False once a pixel showed that the source is not convertible.
  bool convertible() const { return convertible_; }
  // True when the rows hold more colors than a palette does.
  bool overflowed() const { return count_ >= kLimit; }
  // True when no later row can change the destination: the source is not
  // convertible, or it is a 16-bit one with more colors than a palette
  // holds.
  bool settled() const {
    return !convertible_ || (overflowed() && rule_.bits == BitCount::Sixteen);
  }

  // The channel bits of the distinct words (count() of them), and the rule
  // that each pixel passed; the rule's value comes from the first pixel.
  const uint32_t* keys() const { return keys_.data(); }
  uint32_t count() const { return count_; }
  const WordRule& rule() const { return rule_; }

 private:
  friend struct pix::VectorWayForcing;

  template <unsigned kBytes>
  void AddWords(const uint8_t* row, uint32_t width);
  // AddRow in a vector way for 32-bit words whose channels are their low
  // three bytes, once the first pixel has set the rule's value: adds the
  // colors of the row's runs while none of its words breaks the rule and
  // fewer than kLimit are held. False where the row is left to AddWords: a
  // stretch of it holds a word that breaks the rule (its colors are not
  // added), or kLimit was reached (the words after it are not checked).
  bool AddKeyRuns(const uint8_t* row, uint32_t width);

  WordRule rule_;
  // Bits outside every mask, which the first pixel's word sets in
  // rule_.value.
  uint32_t outside_ = 0;
  // 32 bits without bit fields: the fourth byte of one value must also be
  // one that holds nothing (EmptyFourthByte).
  bool emptyFourth_ = false;
  bool started_ = false;
  bool convertible_ = true;
  std::array<uint32_t, kLimit> keys_{};
  uint32_t count_ = 0;
  WordPositions positions_;
  // Keys of the census (each with value 0), for AddKeyRuns.
  ColorCache known_;
};

// What the analysis pass found: the census of the source's kind.
struct Census {
  IndexCensus indices;  // paletted sources
  ColorCensus colors;   // 24-bit sources
  WordCensus words;     // 16- and 32-bit sources
};

}  // namespace pix::slim
