// pixslim's analysis: what the rows of a source hold.
//
// A paletted source's rows mark the palette indices they hold; the reduced
// palette is then the marked entries in palette order. A 24-bit source's
// rows list their distinct colors in the order in which they first occur,
// at most 257 of them: one more than a palette holds tells that the
// destination keeps 24 bits.
//
// Both walk every byte of a row's pixel bytes (LineBytes), so in a 1- or
// 4-bit row the positions beyond the width in its last byte count too.
#pragma once

#include <array>
#include <cstdint>

#include "pixels.hpp"

namespace pix::slim {

// The palette indices that the rows of a paletted source hold.
class IndexCensus {
 public:
  // Marks every palette index that the `bytes` pixel bytes at `row` of a
  // source of `bits` (1, 4 or 8) bits per pixel hold; any other bit count
  // marks nothing.
  void MarkRow(uint16_t bits, const uint8_t* row, uint32_t bytes);

  // True once index `index` (below 256) has been marked.
  bool Marked(uint32_t index) const { return marked_[index] != 0; }
  // How many indices are marked: once it reaches the palette's size, no
  // later row can mark another.
  uint32_t count() const { return count_; }

 private:
  void MarkByte(uint16_t bits, uint8_t b);

  std::array<uint16_t, 256> marked_{};
  uint32_t count_ = 0;
  // Row byte values whose indices are marked already: a byte value marks
  // the same indices every time, so each value is decoded once.
  std::array<uint8_t, 256> valueDone_{};
};

// The distinct colors of the rows of a 24-bit source, in the order in which
// they first occur.
class ColorCensus {
 public:
  // One more than the most colors a palette holds: the census stops there.
  static constexpr uint32_t kLimit = 257;

  // Adds the colors of the `width` pixels of a stored 24-bit row `row` that
  // the census does not hold yet, in pixel order, until it holds kLimit.
  // Reads no byte after the row's pixels.
  void AddRow(const uint8_t* row, uint32_t width);

  // The colors, count() of them.
  const uint32_t* colors() const { return colors_.data(); }
  uint32_t count() const { return count_; }
  // True when the rows hold more colors than a palette does.
  bool overflowed() const { return count_ >= kLimit; }

 private:
  std::array<uint32_t, kLimit> colors_{};
  uint32_t count_ = 0;
  ColorPositions positions_;
};

// What the analysis pass found: the census of the source's kind.
struct Census {
  IndexCensus indices;  // paletted sources
  ColorCensus colors;   // 24-bit sources
};

}  // namespace pix::slim
