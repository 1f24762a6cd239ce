// SPDX-License-Identifier: MIT
// The rows of an attach: destination rows built from the rows of two or
// more sources, and the loops that read the sources and write them.
//
// A destination row holds each source row's pixels at its place: stacked,
// from pixel 0; side by side, the left source's from pixel 0 and the right
// one's from the left one's width on. A paletted pixel becomes the merged
// index of its color, or in a 24- or 32-bit destination that color's blue,
// green and red (and an alpha of 255 in 32 bits). A pixel of the
// destination's own layout is kept as it is, and so is one of a 32-bit
// source without bit fields whose fourth bytes the destination keeps; any
// other 16-, 24- or 32-bit pixel becomes its color (MaskedColors), bits
// outside its masks dropped. Wide words (64-bit pixels, channels wider
// than 8 bits) are joined only with their own layout, byte for byte.
// The last byte of a 1- or 4-bit destination row may have pixel places past
// the width. A source row reaches every place that its own bytes hold, past
// its own width too, and each place keeps what the last source row that
// reached it put there, zero while none has. Pad bytes are zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "byte_map.hpp"
#include "cells.hpp"
#include "destination.hpp"
#include "errors.hpp"
#include "index_colors.hpp"
#include "masked_colors.hpp"
#include "palette.hpp"
#include "row_reader.hpp"

namespace pix::weld {

// Direction codes: where source 2 goes relative to source 1 (and each
// further source relative to the one before it).
enum Attach : uint16_t { kNone = 0, kRight = 1, kLeft = 2, kUp = 4, kDown = 8 };

// One source of a RowBuilder: its width, pixel format and palette (after
// the merge), the destination pixel where its rows start (0 stacked), and
// whether it is a 32-bit source without bit fields whose fourth bytes the
// destination keeps (DestinationFormat's `fourthBytes`).
struct WeldInput {
  uint32_t width = 0;
  PixelFormat format;
  const SourcePalette* palette = nullptr;
  uint32_t firstPixel = 0;
  bool fourthBytes = false;
};

// True when source 2 goes above or below source 1.
inline bool Stacked(Attach attach) { return attach == kUp || attach == kDown; }

// Builds the destination rows of one attach, one row at a time, from per
// source tables made once: the destination bytes of each source byte value.
// A 1- or 4-bit destination that a source of another bit count feeds is
// built in a cell line instead, one cell per pixel place, kept from row to
// row and packed into the row's bytes. Pixels of whole bytes are copied,
// widened or converted pixel by pixel, without tables.
class RowBuilder {
 public:
  // Any number of checked sources (paletted ones at least 1 pixel wide),
  // their palettes after MergeManyPalettes, each at its place, side by
  // side or stacked, into a destination of `width` pixels in `format`
  // (DestinationFormat's, given the inputs' `fourthBytes`). Sources of one
  // byte map share its pair table, and at most kPairTables tables are
  // made: the rest map byte by byte.
  RowBuilder(std::span<const WeldInput> inputs, bool sideBySide, uint32_t width,
             const PixelFormat& format);
  // The sources point at pair tables that the builder owns.
  RowBuilder(const RowBuilder&) = delete;
  RowBuilder& operator=(const RowBuilder&) = delete;

  // Puts the next row of source `source` (its index among the inputs), its
  // LineBytes bytes at `row`, into the destination row being built. Side
  // by side, the rows come from left to right.
  void Put(unsigned source, const uint8_t* row);

  // The finished destination row, stride() bytes; valid until the next Put.
  const uint8_t* Finish();

  uint32_t stride() const { return stride_; }

  // Bits of the last byte of each finished row that are kept: the others,
  // pixel places past the width, are cleared. All are kept at first.
  void KeepInLastByte(uint8_t keep) { keep_ = keep; }

  // Bytes after a row built by BuildAt that Put may write over: the pixels
  // that the last byte of a 1-bit row adds past the width, 7 pixels of 4
  // bytes at most (a converted pixel word's 3-byte color is stored as 4
  // bytes, one past the row).
  static constexpr std::size_t kSpill = 28;

  // The most pair tables (128 KB each) that one builder makes.
  static constexpr std::size_t kPairTables = 8;

  // True when a destination row depends on the source rows put into it
  // alone, never on the rows before, so that it may be built anywhere.
  bool direct() const { return direct_; }

  // Builds the next destination row at `out` instead of in the builder's
  // own row: stride() bytes, then kSpill bytes of scratch. Only when
  // direct(); call it before the row's first Put. Finish then returns
  // `out`.
  void BuildAt(uint8_t* out) { row_ = out; }

  // True when every stored row of source `source` (pixels and pad) is byte
  // for byte the destination row it gives: stacked, rows without pad whose
  // bytes already are the destination's, and no cell line that would need
  // them. Such rows may be copied as they are instead of being put.
  bool Verbatim(unsigned source) const;

 private:
  // How a source's row becomes destination bytes. Copy: its bytes already
  // are the destination's. Map: one destination byte per source byte, at a
  // whole byte. MapShifted: the same, starting `shift` bits into a byte (a
  // right-hand 1- or 4-bit row). Expand: `chunk` destination bytes per
  // source byte. Cells: cells of the cell line, packed in Finish. Widen: a
  // 24-bit pixel into 32 bits, alpha 255. Words: each 16- or 32-bit pixel
  // word's color, in 3 or 4 bytes.
  enum class Way { Copy, Map, MapShifted, Expand, Cells, Widen, Words };

  struct SourceRows {
    Way way = Way::Copy;
    uint32_t lineBytes = 0;  // bytes of a source row's pixels
    uint32_t width = 0;      // its pixels
    BitCount bits = BitCount::Eight;
    unsigned pixelsPerByte = 0;  // PixelsPerByte(bits)
    uint32_t firstPixel = 0;     // destination pixel of its first pixel
    std::size_t at = 0;          // destination byte that holds its first pixel
    unsigned shift = 0;          // bits of that byte before its first pixel
    unsigned chunk = 0;          // destination bytes of one source byte
    // Map, MapShifted, Expand: the `chunk` destination bytes of each byte
    // value.
    std::vector<uint8_t> bytes;
    // Map: `bytes` extended to byte pairs (shared by two equal maps).
    const PairTable* pairs = nullptr;
    // Expand: `bytes` set up for the fastest way of writing them.
    const IndexColors* expand = nullptr;
    // Cells: the pixelsPerByte cells of each byte value.
    std::vector<Cell> cells;
    // Words: the color of a pixel word. Where red, green and blue are the
    // word's bytes 2, 1 and 0 (and alpha, if any, byte 3), the color is
    // (word & keep) | set instead, without scaling.
    MaskedColors colors{ChannelMasks{}};
    bool byteChannels = false;
    uint32_t keep = 0;
    uint32_t set = 0;
  };

  // Picks each input's way and builds its tables.
  void Build(std::span<const WeldInput> inputs, const PixelFormat& format);
  // Fills `bytes` and `chunk` of a source that is not built in the cell
  // line and picks its way: Expand, MapShifted, else Copy where its map
  // changes no byte, Map where it does.
  void BuildBytes(SourceRows& s, const SourcePalette& palette);
  // Fills `cells` of a source built in the cell line.
  void BuildCells(SourceRows& s, const SourcePalette& palette);
  // Stores the destination bytes of a palette entry of color `color`,
  // merged index `index`, at `p`: the index of an 8-bit destination, the
  // color's blue, green and red bytes (and an alpha of 255 in 32 bits) of
  // a 24- or 32-bit one.
  void StoreIndexPixel(uint16_t index, uint32_t color, uint8_t* p) const;
  // Picks the way of a 16- or 32-bit source of the masks `masks`: Copy
  // where the destination has its layout or keeps its fourth bytes
  // (`fourthBytes`), else Words.
  void BuildWords(SourceRows& s, const ChannelMasks& masks,
                  const PixelFormat& format, bool fourthBytes);
  // Sets `pairs` of every source whose way is Map, while tables may be
  // made, and `expand` of every one whose way is Expand (sources of one
  // table share one).
  void BuildPairTables();
  // Write the destination bytes of a source row at its place in row_
  // (Copy, Map, Expand; MapShifted), or its cells into the cell line.
  void PutBytes(const SourceRows& s, const uint8_t* row);
  void PutShifted(const SourceRows& s, const uint8_t* row);
  void PutCells(const SourceRows& s, const uint8_t* row);
  void PutWords(const SourceRows& s, const uint8_t* row);

  bool sideBySide_ = false;
  bool direct_ = true;  // no source is built in the cell line
  uint32_t width_ = 0;  // the destination's
  BitCount bits_ = BitCount::Eight;
  uint32_t lineBytes_ = 0;
  uint32_t stride_ = 0;
  std::vector<SourceRows> sources_;
  std::vector<std::unique_ptr<PairTable>> pairTables_;
  std::vector<std::unique_ptr<IndexColors>> expanders_;
  std::vector<Cell> cells_;   // the cell line: width + 7 cells, zero at first
  std::vector<uint8_t> out_;  // the destination row, with spill room
  uint8_t* row_ = nullptr;    // where this row is built: out_ or BuildAt's
  bool cellsBehind_ = false;  // out_ holds a row of bytes not in cells_
  bool packPending_ = false;  // this row's bytes are still in the cells
  uint8_t keep_ = 0xFF;       // KeepInLastByte's
};

// Where the rows of a run's sources go. Stacked: every row of each source
// in `order` in turn, the bottom one first. Otherwise bands of `columns`
// sources side by side, `height` rows each: `order` gives the sources of
// each band from left to right, the bottom band first. An entry at or past
// the count of sources is the filler, whose every row is `fill` (a stored
// row that the builder takes for that entry).
struct WeldLayout {
  bool stacked = false;
  uint32_t columns = 0;
  std::span<const uint32_t> order;
  uint32_t height = 0;
  const uint8_t* fill = nullptr;
};

// Reads every row of `sources` once, from the bottom row up, and writes
// the destination rows that `rows` builds in `layout`'s order; rows of a
// stacked source that RowBuilder::Verbatim names are copied as they are
// stored (as one stretch of its file where they lie so). A failed read
// gives its error as the reader gives it (Err::SourceChanged), with
// `failed` set to the source's index; Err::CantWrite when `dst` fails.
// Allocates nothing.
Err WeldLaidRows(const WeldLayout& layout, std::span<RowReader* const> sources,
                 RowBuilder& rows, Destination& dst, std::size_t& failed);

}  // namespace pix::weld
