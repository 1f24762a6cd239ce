// Destination rows of an attach, built from one or two source rows.
//
// The output is defined by the cell mechanics: each source row is unpacked
// (pixweld's ExpandLineData) into one persistent cell line at its place, and
// the cell line is packed (MKLineData) into the destination row. Cells that
// no unpack writes keep what they held, zero at first, and packing puts
// them into the bits beyond the width of a 1- or 4-bit row. The builder
// gives the same bytes faster where it can prove them equal:
// - 8- and 24-bit destinations: every packed cell is written by every row,
//   so the destination bytes are written straight from per-byte tables;
// - 1- and 4-bit destinations whose sources have that bit count: rows are
//   translated byte by byte and the right-hand row is shifted into place;
// - otherwise: per-byte cell tables into the cell line, then MKLineData.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "bmp.hpp"
#include "cells.hpp"
#include "palette.hpp"

namespace pix::weld {

// Direction codes: where source 2 goes relative to source 1.
enum Attach : uint16_t { kNone = 0, kRight = 1, kLeft = 2, kUp = 4, kDown = 8 };

class RowBuilder {
 public:
  // Sources `ih1` and `ih2` (supported bit counts, paletted ones at least 1
  // pixel wide), the color tables after PaletteMarge (kept by reference:
  // `pl` must outlive the builder), the direction and the destination
  // geometry W x bits. `plain` forces the per-cell path
  // everywhere (the reference the fast paths are tested against).
  RowBuilder(const BITMAPINFOHEADER& ih1, const BITMAPINFOHEADER& ih2,
             const WeldPalettes& pl, Attach attach, uint32_t width,
             uint16_t bits, bool plain = false);
  // The sources point into their own tables.
  RowBuilder(const RowBuilder&) = delete;
  RowBuilder& operator=(const RowBuilder&) = delete;

  // Adds the next row of source `source` (0 or 1) to the destination row
  // being built: at cell 0 when stacked (up, down) or when it is the left
  // source, else at the left source's width. Side by side, the left
  // source's row must come first. `row` holds the source's LineBytes.
  void Put(unsigned source, const uint8_t* row);

  // The finished destination row: LineBytes packed bytes then zero pad
  // bytes, stride() bytes in all; valid until the next Put.
  const uint8_t* Finish();

  uint32_t stride() const { return stride_; }

  // Bytes after a row built by BuildAt that Put may write over: the pixels
  // that the last byte of a 1-bit row adds past the width, 7 pixels of 3
  // bytes at most.
  static constexpr std::size_t kSpill = 24;

  // True when a destination row depends on the source rows put into it
  // alone, never on the rows before, so that it may be built anywhere.
  bool direct() const;

  // Builds the next destination row at `out` instead of in the builder's
  // own row: stride() bytes, then kSpill bytes of scratch. Only when
  // direct(); call it before the row's first Put. Finish then returns
  // `out`.
  void BuildAt(uint8_t* out);

  // True when every stored row of source `source` (LineBytes and pad) is
  // byte for byte the destination row it gives: stacked, the destination's
  // bit count, no pad bytes, a map that changes no byte (or 24 bits), and
  // nothing carried from row to row. Such rows may be copied as they are
  // instead of being put.
  bool Verbatim(unsigned source) const;

 private:
  // Plain: the per-cell reference. Emit: 8- and 24-bit destinations,
  // written from per-byte tables. Packed: 1- and 4-bit destinations, by
  // byte translation where a source qualifies, else through the cell line.
  enum class Path { Plain, Emit, Packed };

  // What the fast paths need to know of one source.
  struct Unpacker {
    BITMAPINFOHEADER ih;
    const uint16_t* map = nullptr;
    uint32_t width = 0;
    uint32_t lineBytes = 0;
    uint16_t bits = 0;
    unsigned perByte = 0;   // pixels in one byte: 8, 2, 1; 0 for 24 bits
    uint32_t first = 0;     // cell of its first pixel in the row
    bool bytePath = false;  // Packed: its rows are translated byte by byte
    // Emit: destination bytes of the perByte pixels of each byte value.
    std::vector<uint8_t> emit;
    // Packed, cell line: the perByte cells of each byte value.
    std::vector<Cell> cells;
    // Packed, byte path: the destination byte of each source byte value.
    std::array<uint8_t, 256> translate{};
    // Packed byte path: translate changes no byte; Emit: each byte becomes
    // itself (one byte a pixel) or the row is copied (24 bits).
    bool identity = false;
    // Emit with one byte a pixel, or a byte path that changes bytes: the
    // map of each byte value, and the same map for byte pairs.
    const uint8_t* byteMap = nullptr;
    const uint16_t* pairs = nullptr;
  };

  void Prepare(Unpacker& u, const WeldPalettes& pl);
  void Emit(const Unpacker& u, const uint8_t* row);
  void Translate(const Unpacker& u, const uint8_t* row);
  void UnpackCells(const Unpacker& u, const uint8_t* row);

  Path path_ = Path::Plain;
  bool sideBySide_ = false;
  BITMAPINFOHEADER ihD_;
  uint32_t lineBytes_ = 0;
  uint32_t stride_ = 0;
  unsigned bytesPerPixel_ = 0;  // Emit: 1 or 3
  const uint32_t* bmPL_D_ = nullptr;
  std::array<Unpacker, 2> src_;
  std::array<std::vector<uint16_t>, 2> pairTables_;
  std::vector<Cell> cells_;     // the cell line: W + 7 cells, zero at first
  std::vector<uint8_t> out_;    // the destination row, with spill room
  uint8_t* row_ = nullptr;      // where this row is built: out_ or BuildAt's
  bool cellsBehind_ = false;    // out_ holds a translated row not in cells_
  bool rowTranslated_ = false;  // this row's bytes are final in out_
};

}  // namespace pix::weld
