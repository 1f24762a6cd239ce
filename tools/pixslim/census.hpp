// pixslim's per-row work: the color census of the analysis pass, the
// reduced palette, and the conversion of rows against it.
//
// A paletted source marks the palette indices that its rows hold in
// PAL_USE; the reduced palette is the marked entries in palette order. A
// 24-bit source lists its distinct colors in bmPL_D in the order in which
// they first occur, at most 257 of them. Colors are matched and copied on
// their blue, green and red bytes only.
//
// The routines take rows that the driver has already read (one stored row,
// LineBytes plus LinePad bytes) and walk their LineBytes bytes, so every
// bit position of a row's last byte counts, also beyond the width.
#pragma once

#include <array>
#include <cstdint>

#include "bmp.hpp"
#include "cells.hpp"

namespace pix::slim {

// Colors by their blue, green and red bytes, each with the position at
// which it was added first: an open-addressing table with room for twice
// the most colors the tool ever indexes, so probes stay short.
class ColorIndex {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  ColorIndex() { Clear(); }
  void Clear();

  // Position of the color of `color` (its byte 3 ignored), or kNone.
  uint32_t Find(uint32_t color) const;

  // Adds the color of `color` at `position` unless it is there already;
  // true when added. At most kCapacity colors may be added.
  bool Insert(uint32_t color, uint32_t position);

  static constexpr uint32_t kCapacity = 512;

 private:
  static constexpr uint32_t kSlots = 2 * kCapacity;
  static uint32_t SlotOf(uint32_t key);

  // kNone marks a free slot; keys are 24-bit, so kNone is never a key.
  std::array<uint32_t, kSlots> keys_;
  std::array<uint16_t, kSlots> positions_;
};

// The tables that pixslim's passes share. Value-initialised, every table is
// cleared as the analysis pass requires.
struct Tables {
  // The source palette, the rest 0.
  std::array<uint32_t, 256> bmPL_S{};
  // The census of a 24-bit source while it is analysed; the reduced
  // palette afterwards.
  std::array<uint32_t, 512> bmPL_D{};
  // Source palette index -> reduced palette index (0 where none matched).
  std::array<uint16_t, 256> P_Entry{};
  // 1 once a source palette index has occurred in a row.
  std::array<uint16_t, 256> PAL_USE{};
  // How many PAL_USE flags are set: once it reaches the palette's
  // ColorCount, no later row can set another.
  uint32_t used = 0;

  // Row byte values whose indices are marked in PAL_USE already: a byte
  // marks the same indices every time, so each value is decoded once.
  std::array<uint8_t, 256> byteSeen{};
  // bmPL_D[0..n) of the census, by color.
  ColorIndex census;
  // bmPL_D[0..n) of the reduced palette, by color, lowest position first
  // (IndexColors).
  ColorIndex palette;
};

// Marks in PAL_USE every palette index that the bytes of one stored row
// `row` of the paletted source `ih` hold.
void MarkRow(Tables& t, const BITMAPINFOHEADER& ih, const uint8_t* row);

// Analysis of one stored row `row` of the source `ih`. Paletted: marks in
// PAL_USE every index that the row's bytes hold; the cells are not touched.
// 24-bit: unpacks the row into cells 0..width-1 (byte 3 of each cell kept).
void ExpandLineData(Tables& t, const BITMAPINFOHEADER& ih, const uint8_t* row,
                    Cell* cells);

// Adds the colors of cells 0..width-1 not yet in the census to bmPL_D, in
// cell order, and returns the grown count. `n` is the count that the last
// call returned (0 for fresh tables). Returns 257 at once when the 257th
// color is added.
uint32_t MergeColor(Tables& t, const Cell* cells, const BITMAPINFOHEADER& ih,
                    uint32_t n);

// The analysis of one stored 24-bit row of `width` pixels straight from its
// bytes: equal to ExpandLineData followed by MergeColor.
uint32_t CensusRow(Tables& t, const uint8_t* row, uint32_t width, uint32_t n);

// The first pixel from x on (x from 1 to `width`) of a stored 24-bit row of
// `width` pixels whose blue, green or red byte differs from the pixel
// before it; `width` when there is none. Reads no byte beyond the pixels.
uint32_t RunEnd(const uint8_t* row, uint32_t x, uint32_t width);

// RunEnd on every host, eight bytes per compare (RunEnd's rest where the
// host compares more at once).
uint32_t RunEndWords(const uint8_t* row, uint32_t x, uint32_t width);

// Copies the source palette entries whose PAL_USE flag is set, in palette
// order, to bmPL_D and returns how many.
uint32_t MergePalette(Tables& t, const BITMAPINFOHEADER& ih);

// True when P_Entry maps every source palette index whose PAL_USE flag is
// set onto itself, for a source of `bits` (1, 4 or 8): with a destination
// of the same bit count, each row then converts to its own bytes.
bool MapsOntoItself(const Tables& t, uint16_t bits);

// Indexes bmPL_D[0..n) for ConvLineData, so that each color finds the
// first entry that matches it.
void IndexColors(Tables& t, uint32_t n);

// Conversion of one stored row `row` of the source `ih` into the cells that
// the destination row of bit count `destBits` packs from. Paletted: every
// position of the row's bytes gets P_Entry of its index. 24-bit: each cell
// gets the pixel's blue, green and red bytes (byte 3 kept); unless the
// destination is 24-bit, a cell whose color is among bmPL_D[0..n) becomes
// the position of the first entry that matches. Requires IndexColors(t, n)
// for a 24-bit source with a paletted destination.
void ConvLineData(const Tables& t, const BITMAPINFOHEADER& ih,
                  const uint8_t* row, Cell* cells, uint32_t n,
                  uint16_t destBits);

// The conversion of one stored 24-bit row of `width` pixels to the
// LineBytes(width, destBits) bytes of a destination row of `destBits` (1, 4
// or 8), straight from its bytes: equal to ConvLineData followed by
// MKLineData on a cell line whose cells beyond the width are 0. `dst` may be
// `row` itself. Requires IndexColors(t, n).
void ConvColorRow(const Tables& t, const uint8_t* row, uint32_t width,
                  uint32_t n, uint16_t destBits, uint8_t* dst);

// The conversion of a paletted source straight from source row bytes to
// destination row bytes, equal to ConvLineData followed by MKLineData on a
// cell line whose cells beyond the source row's positions are 0.
class PalettedRowTable {
 public:
  // Sets the table up for sources of `srcBits` and destinations of
  // `destBits` (1, 4 or 8 and at most `srcBits`), with the map t.P_Entry.
  void Build(const Tables& t, uint16_t srcBits, uint16_t destBits);

  // Writes the `destBytes` bytes of a destination row from the `srcBytes`
  // bytes of a source row; `dst` may be `src` itself.
  void Convert(const uint8_t* src, uint32_t srcBytes, uint8_t* dst,
               uint32_t destBytes) const;

 private:
  // Destination bits of every source byte value: its pixels' mapped
  // indices, cut to the destination bit count, leftmost pixel highest.
  std::array<uint8_t, 256> chunk_{};
  // Where source and destination bit counts are equal: the two destination
  // bytes of every pair of source bytes, indexed and valued first byte
  // lowest, so a row goes eight bytes at a time through four lookups.
  std::array<uint16_t, 65536> pairs_{};
  // Source bytes per destination byte (1, 2, 4 or 8) and the bits that
  // each contributes.
  uint32_t ratio_ = 1;
  uint32_t chunkBits_ = 8;
};

}  // namespace pix::slim
