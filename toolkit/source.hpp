// SPDX-License-Identifier: MIT
// The writing tools' sources: the pipeline that opens and checks them, and
// the row reader of a checked source.
//
// A source goes through the stages open; headers and magic; compression;
// acceptance and truncation. Each stage gives the outcome to report or lets
// the source on to the next; what passes them all is a checked source whose
// geometry the row reader works from.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "bitmap_file.hpp"
#include "bmp.hpp"
#include "buffer.hpp"
#include "file_view.hpp"
#include "frame.hpp"
#include "rle.hpp"

namespace pix {

// What a tool makes of its source. A crop refuses a width or height of 0,
// which has nothing to cut; a conversion takes a 24-bit width of 0 and a
// height of 0.
enum class SourceUse { Crop, Convert };

// How a stored row holds its pixels: palette indices of 1, 4 or 8 bits
// (the leftmost pixel in the most significant bits of a byte), blue, green
// and red bytes, or little-endian 16- or 32-bit words whose channels the
// format's masks give.
enum class PixelLayout { Indexed, BlueGreenRed, MaskedWords };

// The layout of rows of `bits`.
inline PixelLayout LayoutOf(BitCount bits) {
  switch (bits) {
    case BitCount::One:
    case BitCount::Four:
    case BitCount::Eight:
      return PixelLayout::Indexed;
    case BitCount::TwentyFour:
      return PixelLayout::BlueGreenRed;
    case BitCount::Sixteen:
    case BitCount::ThirtyTwo:
      return PixelLayout::MaskedWords;
  }
  return PixelLayout::Indexed;
}

// How the file holds the rows: as they are, or run-length encoded (8- or
// 4-bit pixels), which the row reader decodes.
enum class RowEncoding { None, RunLength8, RunLength4 };

// The row geometry of a checked source. Every value passed the acceptance
// rules: the sizes fit the format's 32-bit fields, the masks are usable,
// and the file holds every row but the last stored row's pad.
struct SourceGeometry {
  uint32_t width = 0;
  uint32_t height = 0;  // rows of the picture, whichever way they are stored
  BitCount bits = BitCount::TwentyFour;
  PixelLayout layout = PixelLayout::Indexed;
  PixelFormat format;    // bit count, bit fields and masks
  bool topDown = false;  // rows stored top row first
  RowEncoding encoding = RowEncoding::None;
  uint16_t colors = 0;      // palette entries, ColorCount(bits)
  uint32_t lineBytes = 0;   // pixel bytes of a row
  uint32_t stride = 0;      // bytes of a stored row, pad included
  uint64_t rowsOffset = 0;  // file offset of the first stored row (or of
                            // the encoded data)
};

class Source {
 public:
  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const std::string& name() const { return file_.name(); }
  const BITMAPFILEHEADER& fileHeader() const { return file_.fileHeader(); }
  // The info header as the writing tools read it: the fields that a core
  // (12-byte) or short header holds in their places in the 40-byte layout,
  // every field it lacks 0.
  const BITMAPINFOHEADER& infoHeader() const { return header_; }
  const BitmapFile& file() const { return file_; }
  const SourceGeometry& geometry() const { return geometry_; }
  uint32_t width() const { return geometry_.width; }
  uint32_t height() const { return geometry_.height; }
  BitCount bits() const { return geometry_.bits; }
  uint16_t colors() const { return geometry_.colors; }
  uint32_t lineBytes() const { return geometry_.lineBytes; }
  uint32_t stride() const { return geometry_.stride; }

  // Reads the geometry's `colors` palette entries (color values) into
  // `palette`: 4-byte entries right after the info header, or the 3-byte
  // ones of a core header (blue, green, red; the fourth byte 0). Entries
  // past the end of the file read as 0; Err::SourceChanged when the file
  // delivers less than it held. Allocates nothing.
  Err ReadPalette(uint32_t* palette) const;

  // The row reader. Rows are counted from the bottom of the picture, the
  // order in which a destination stores them: row 0 is the bottom row,
  // which is the first stored row of a bottom-up file and the last of a
  // top-down one (whose rows the reader then takes from the file a block at
  // a time, backwards). Bytes past the end of the file (only the last
  // stored row's pad can lie there) read as 0, and a file that delivers
  // less than it held when it was opened gives Err::SourceChanged. Nothing
  // here allocates.

  // Positions the reader on row `row` (0 = the bottom row). `rows` is how
  // many rows will be read from there on, upwards: the reader reads no
  // further than they reach (a row read past them still works).
  void SeekRow(uint64_t row, uint64_t rows = UINT64_MAX);
  // The next stored row, without copying it: `row` points at its stride()
  // bytes inside the reader's buffer and stays valid until the next call
  // that reads or seeks. Never null, even for a row of 0 bytes.
  Err NextRow(const uint8_t*& row);
  // Bytes `from` to `from + n` of the next stored row (n at most stride() -
  // from), in `part`: a pointer into the reader's buffer as NextRow gives.
  // Where the rest of the row is long, only those bytes are read.
  Err NextRowPart(uint32_t from, uint32_t n, const uint8_t*& part);
  // The same bytes copied to `dst`; where the rest of the row is long, they
  // are read straight into it.
  Err ReadRowPart(uint32_t from, uint32_t n, uint8_t* dst);

  // True when the rows from the reader's position upwards lie in the file
  // one after the other, as in a bottom-up file: they may then be copied as
  // one stretch of it.
  bool rowsAreOneStretch() const {
    return !geometry_.topDown && geometry_.encoding == RowEncoding::None;
  }
  // File offset of the next row the reader delivers.
  uint64_t position() const { return pos_; }
  // Moves the reader `rows` rows up, past rows that were taken from the
  // file another way (a file-to-file copy).
  void SkipRows(uint64_t rows);

 private:
  friend struct SourcePipeline;

  // Makes buffer_ hold the `n` bytes from pos_ on (n at most the buffer's
  // size), and as many of the announced rows around them as it can.
  Err Fill(std::size_t n);
  // Moves pos_ to the next row up.
  void Step();

  // Decodes the next run-length encoded row into decoded_.
  Err DecodeRow();
  // Points `part` at the `n` bytes from `from` on of the row at pos_, in
  // a mapped window of the file, and moves pos_ on; false (pos_ unmoved)
  // where the window cannot be had.
  bool MappedPart(uint32_t from, uint32_t n, const uint8_t*& part);
  // Whether parts of `n` bytes are taken from mapped windows.
  bool PartsAreMapped(uint32_t n) const;

  BitmapFile file_;
  // Windows of the file for rows and parts of rows.
  FileView view_;
  BITMAPINFOHEADER header_;
  uint64_t paletteOffset_ = 0;
  uint32_t paletteEntryBytes_ = kQuadBytes;
  SourceGeometry geometry_;
  // Run-length encoded rows: the decoder, which reads through buffer_,
  // and the row it decoded last (stride bytes, the pad 0).
  RleDecoder rle_;
  Buffer decoded_;
  // Where rows along the picture begin in the data, noted by the
  // truncation check: markCount_ of them, in rising order.
  std::array<RleDecoder::Resume, 32> marks_{};
  std::size_t markCount_ = 0;
  bool rleStarted_ = false;
  uint64_t rleNext_ = 0;  // the row the next DecodeRow gives
  // Row reader: buffer_ holds the file bytes from bufferPos_ on,
  // bufferLen_ of them; pos_ is the offset of the next row to deliver;
  // low_ and end_ bound the bytes of the rows announced to SeekRow.
  Buffer buffer_;
  uint64_t pos_ = 0;
  uint64_t low_ = 0;
  uint64_t end_ = UINT64_MAX;
  uint64_t bufferPos_ = 0;
  std::size_t bufferLen_ = 0;
};

// One source of a run and the name it is opened by.
struct SourceSlot {
  Source& source;
  const std::string& name;
};

// Runs the pipeline on the sources in order, a stage at a time: every
// source passes a stage before any enters the next, so a run with two
// sources reports source 1's failure of a stage before source 2's, and
// either before any failure of a later stage. The stages and their
// outcomes: open (Err::CantOpen); headers and magic (Err::NotBmp); the
// info header's size (Err::Unsupported: 0 to 11 and 13 to 15 bytes, or
// more than the file holds); compression (Err::Compressed: any but none,
// run lengths of 8 bits (1) or 4 bits (2), bit fields of 16 or 32 bits; a
// core header has none); acceptance (Err::Unsupported with its reason: bit
// count, bit fields, width, height, too large) and truncation
// (Err::TooShort: for run-length data, which is decoded to its end here, a
// file that ends before the picture is complete), source by source; then
// the row readers' buffers (Err::NoMemory). Ok leaves every source checked,
// its geometry set.
Outcome OpenSources(std::initializer_list<SourceSlot> slots, SourceUse use);

}  // namespace pix
